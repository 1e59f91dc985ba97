import { act, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setHostPort } from '../../host';
import type { MediaImportOutcome } from '../../types';
import { MediaPool } from '../media/MediaPool';
import { FakeCore, importedItem, installFakeCore } from '../test/fakeCore';
import { useImportFlow } from './useImportFlow';

let core: FakeCore;
beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  core = installFakeCore();
});
afterEach(() => {
  vi.useRealTimers();
  setHostPort(null);
});

const ok = (id: string): MediaImportOutcome => ({ Ok: importedItem(id, 'photo') });
const refused = (name: string): MediaImportOutcome => ({ Err: `${name} can't be read: no picture in it`, kind: 'unreadable', name, detail: 'no picture in it' });

function flow() {
  return renderHook(() => useImportFlow({ path: '/proj/p.vorn', addItems: () => undefined, rebuildSettled: async () => undefined }));
}

async function importAndWait(hook: ReturnType<typeof flow>, answer: MediaImportOutcome[]) {
  core.importScript = () => answer;
  await act(async () => {
    hook.result.current.importPaths(answer.map((_, i) => `/src/${i}.jpg`));
    await vi.advanceTimersByTimeAsync(0);
  });
}

describe('the import line', () => {
  // [what, answer, stays after a minute]
  const cases: [string, MediaImportOutcome[], boolean][] = [
    ['every file in', [ok('a'), ok('b')], false],
    ['nothing in', [refused('broken.jpg')], true],
    ['some left out', [ok('a'), refused('broken.jpg')], true],
  ];
  it.each(cases)('%s', async (_what, answer, stays) => {
    const hook = flow();
    await importAndWait(hook, answer);
    expect(hook.result.current.importStatus).not.toBeNull();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(60_000);
    });
    expect(hook.result.current.importStatus !== null).toBe(stays);
  });

  it('a lasting line goes when dismissed, or with the next import', async () => {
    const hook = flow();
    await importAndWait(hook, [refused('broken.jpg')]);
    const line = hook.result.current.importStatus!;
    expect(line.danger).toBe(true);
    render(<MediaPool items={[]} projectPath="/proj/p.vorn" busy={false} status={line} dropActive={false} onImport={() => undefined} run={() => true} onStartDrag={() => undefined} />);
    act(() => fireEvent.click(screen.getByTestId('import-status-dismiss')));
    expect(hook.result.current.importStatus).toBeNull();

    await importAndWait(hook, [refused('junk.mp4')]);
    expect(hook.result.current.importStatus?.text).toContain('junk.mp4');
    await importAndWait(hook, [ok('c')]);
    expect(hook.result.current.importStatus?.text).toBe('✓ 1 file imported');
    expect(hook.result.current.importStatus?.dismiss).toBeUndefined();
  });
});
