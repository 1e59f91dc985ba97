import { describe, expect, it } from 'vitest';
import { unsavedProjectText } from './unsavedText';

const HINT = '\nRetry saves it again; Leave without saving loses the changes made since the last save.';

describe('unsavedProjectText', () => {
  it.each([
    [
      "the core's sentence names the project and the cause",
      '“Ana & Ben” could not be saved: “Ana & Ben.vorn” in “/e” is a folder — move that folder away and it is saved again (io: Is a directory (os error 21))',
      '“Ana & Ben” could not be saved: “Ana & Ben.vorn” in “/e” is a folder — move that folder away and it is saved again (io: Is a directory (os error 21))',
    ],
    [
      'a name too long for the disk',
      'This name is too long for the disk — shorten it: “Ana & Ben” could not be saved in “/e” (io: File name too long (os error 36))',
      'This name is too long for the disk — shorten it: “Ana & Ben” could not be saved in “/e” (io: File name too long (os error 36))',
    ],
    ['a bare technical text', 'io: Is a directory (os error 21)', '“Ana & Ben” could not be saved to “/e/Ana & Ben.vorn” (io: Is a directory (os error 21)).'],
    ['no text at all', null, '“Ana & Ben” could not be saved to “/e/Ana & Ben.vorn”.'],
  ])('%s', (_what, error, first) => {
    const text = unsavedProjectText(error, 'Ana & Ben', '/e/Ana & Ben.vorn');
    expect(text).toBe(first + HINT);
    expect(text.startsWith('io:')).toBe(false);
  });
});
