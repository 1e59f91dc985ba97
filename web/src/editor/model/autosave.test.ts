import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CoreError } from '../../host';
import { deferred } from '../../test/fakeHost';
import { project } from '../test/fixtures';
import { AutosaveController } from './autosave';
import type { Project } from '../../types';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const named = (name: string): Project => project({ name });

function harness() {
  const saves: { name: string; d: ReturnType<typeof deferred<unknown>> }[] = [];
  const ctl = new AutosaveController((_path, p) => {
    const d = deferred<unknown>();
    saves.push({ name: p.name, d });
    return d.promise;
  });
  return { ctl, saves };
}

describe('AutosaveController', () => {
  it('saves once 500 ms after opening, and not again for the same text', async () => {
    const { ctl, saves } = harness();
    ctl.update(named('a'), '/p.vorn');
    await vi.advanceTimersByTimeAsync(499);
    expect(saves).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(saves.map((s) => s.name)).toEqual(['a']);
    saves[0].d.resolve(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(ctl.state).toMatchObject({ saving: false, error: null });
    ctl.update(named('a'), '/p.vorn'); // a new object with the same text
    await vi.advanceTimersByTimeAsync(1000);
    expect(saves).toHaveLength(1);
  });

  it('a project opened from a file that can’t be written shows no failure until it is changed', async () => {
    const { ctl, saves } = harness();
    ctl.update(named('a'), '/ro/p.vorn');
    await vi.advanceTimersByTimeAsync(500);
    saves[0].d.reject('io: Read-only file system (os error 30)');
    await vi.advanceTimersByTimeAsync(0);
    // Nothing to warn about on leaving, nothing retried.
    expect(ctl.state).toMatchObject({ saving: false, error: null });
    expect(ctl.clean).toBe(true);
    await expect(ctl.flush()).resolves.toBe(true);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(saves).toHaveLength(1);
    // An edit is a change to keep: its failure is told and retried.
    ctl.update(named('b'), '/ro/p.vorn');
    await vi.advanceTimersByTimeAsync(500);
    saves[1].d.reject('io: Read-only file system (os error 30)');
    await vi.advanceTimersByTimeAsync(0);
    expect(ctl.state.error).toBe('io: Read-only file system (os error 30)');
    expect(ctl.clean).toBe(false);
    await vi.advanceTimersByTimeAsync(2000);
    expect(saves).toHaveLength(3);
  });

  it('a held save and two edits give exactly two saves, the second of the latest project', async () => {
    const { ctl, saves } = harness();
    ctl.update(named('a'), '/p.vorn');
    await vi.advanceTimersByTimeAsync(500);
    ctl.update(named('b'), '/p.vorn');
    await vi.advanceTimersByTimeAsync(600);
    ctl.update(named('c'), '/p.vorn');
    await vi.advanceTimersByTimeAsync(600);
    expect(saves.map((s) => s.name)).toEqual(['a']);
    saves[0].d.resolve(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(saves.map((s) => s.name)).toEqual(['a', 'c']);
    saves[1].d.resolve(null);
    await vi.advanceTimersByTimeAsync(5000);
    expect(saves).toHaveLength(2);
    expect(ctl.clean).toBe(true);
  });

  it('a failure retries after 2 s, 5 s, then succeeds', async () => {
    const { ctl, saves } = harness();
    ctl.update(named('a'), '/p.vorn');
    ctl.update(named('a2'), '/p.vorn'); // an edit: a change to keep
    await vi.advanceTimersByTimeAsync(500);
    saves[0].d.reject('disk full');
    await vi.advanceTimersByTimeAsync(0);
    expect(ctl.state.error).toBe('disk full');
    await vi.advanceTimersByTimeAsync(1999);
    expect(saves).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(saves).toHaveLength(2);
    saves[1].d.reject('disk full');
    await vi.advanceTimersByTimeAsync(4999);
    expect(saves).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    saves[2].d.resolve(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(ctl.state.error).toBeNull();
    expect(ctl.state.savedAt).not.toBeNull();
  });

  it("keeps the failure's kind beside its text until the next try", async () => {
    const { ctl, saves } = harness();
    ctl.update(named('a'), '/p.vorn');
    ctl.update(named('a2'), '/p.vorn'); // an edit: a change to keep
    await vi.advanceTimersByTimeAsync(500);
    saves[0].d.reject(new CoreError('“a” could not be saved in “/”', 'project_file'));
    await vi.advanceTimersByTimeAsync(0);
    expect(ctl.state).toMatchObject({ error: '“a” could not be saved in “/”', errorKind: 'project_file' });
    await vi.advanceTimersByTimeAsync(2000);
    expect(ctl.state).toMatchObject({ saving: true, error: null, errorKind: null });
    saves[1].d.reject('disk full');
    await vi.advanceTimersByTimeAsync(0);
    expect(ctl.state).toMatchObject({ error: 'disk full', errorKind: null });
  });

  it('flush writes at once after a save in flight, and answers false when it fails', async () => {
    const { ctl, saves } = harness();
    ctl.update(named('a'), '/p.vorn');
    await vi.advanceTimersByTimeAsync(500);
    ctl.update(named('b'), '/p.vorn');
    const flushed = ctl.flush();
    saves[0].d.resolve(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(saves.map((s) => s.name)).toEqual(['a', 'b']);
    saves[1].d.reject('gone');
    await expect(flushed).resolves.toBe(false);
  });

  it('dispose writes a change still waiting for its timer', async () => {
    const { ctl, saves } = harness();
    ctl.update(named('a'), '/p.vorn');
    await vi.advanceTimersByTimeAsync(500);
    saves[0].d.resolve(null);
    await vi.advanceTimersByTimeAsync(0);
    ctl.update(named('b'), '/p.vorn');
    await vi.advanceTimersByTimeAsync(100);
    ctl.dispose();
    await vi.advanceTimersByTimeAsync(0);
    expect(saves.map((s) => s.name)).toEqual(['a', 'b']);
  });
});
