import { describe, expect, it } from 'vitest';
import { importProgressText } from './progress';

describe('importProgressText', () => {
  it.each([
    [{ current: 12, total: 200, filename: 'IMG_0042.jpg' }, undefined, 'Importing 12 of 200 · IMG_0042.jpg'],
    [{ current: 1, total: 1, filename: '' }, undefined, 'Importing 1 of 1'],
    [{ current: 3, total: 2, filename: 'a.mp4' }, 'Checking', 'Checking 2 of 2 · a.mp4'],
    [{ current: 0, total: 0, filename: 'x' }, undefined, null],
    [null, undefined, null],
    [{ total: 4 }, undefined, null],
  ])('%j → %s', (payload, verb, want) => {
    expect(importProgressText(payload, verb)).toBe(want);
  });
});
