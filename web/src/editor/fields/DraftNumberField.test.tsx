import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { commitDraft, DraftNumberField, readMs } from './DraftNumberField';
import { startHistory, step, typed, undoKey } from './fieldUndo';

describe('the millisecond field rule', () => {
  it.each<[string, number | null]>([
    ['1500', 1500], [' 1500 ', 1500], ['1500.6', 1501], ['+20', 20], ['-5', -5], ['0', 0],
    ['', null], ['   ', null], ['12abc', null], ['abc', null], ['1e3', null], ['1 500', null], ['.', null],
  ])('%j reads as %j', (text, want) => expect(readMs(text)).toBe(want));

  it.each<[string | null, boolean, ReturnType<typeof commitDraft>]>([
    [null, false, null],
    ['1200', false, null],
    ['1500', false, { commit: 1500 }],
    ['01200', false, { commit: 1200 }],
    ['', false, { kept: 'Empty: kept 1200' }],
    ['12abc', false, { kept: 'Not a number: kept 1200' }],
    // What a number field gives for text it cannot read.
    ['', true, { kept: 'Not a number: kept 1200' }],
  ])('a draft %j (unreadable %s) against 1200 gives %j', (draft, bad, want) => expect(commitDraft(draft, 1200, bad)).toEqual(want));
});

function Field({ onCommit }: { onCommit: (n: number) => void }) {
  const [v, setV] = useState(1200);
  return <DraftNumberField id="f" ariaLabel="In point (ms)" value={v} onCommit={(n) => (onCommit(n), setV(n))} />;
}

afterEach(() => vi.useRealTimers());

describe('DraftNumberField', () => {
  it('an emptied field, left, keeps the stored value and says so for a moment; a number then commits', async () => {
    const user = userEvent.setup();
    const onCommit = vi.fn();
    render(<><Field onCommit={onCommit} /><button>elsewhere</button></>);
    const f = screen.getByLabelText('In point (ms)') as HTMLInputElement;
    await user.clear(f);
    await user.click(screen.getByText('elsewhere'));
    expect(onCommit).not.toHaveBeenCalled();
    expect(f.value).toBe('1200');
    expect(screen.getByRole('status').textContent).toBe('Empty: kept 1200');
    await user.clear(f);
    await user.type(f, '1500{Enter}');
    expect(onCommit).toHaveBeenCalledWith(1500);
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('text it cannot read commits nothing, and the note goes by itself', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    const onCommit = vi.fn();
    render(<Field onCommit={onCommit} />);
    const f = screen.getByLabelText('In point (ms)') as HTMLInputElement;
    await user.click(f);
    // As the web view has it for "12abc" in a number field: no value, and bad input.
    Object.defineProperty(f, 'validity', { configurable: true, value: { badInput: true } });
    await user.clear(f);
    await user.keyboard('{Enter}');
    expect(onCommit).not.toHaveBeenCalled();
    expect(screen.getByRole('status').textContent).toBe('Not a number: kept 1200');
    act(() => vi.advanceTimersByTime(3000));
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('Ctrl+Z and Ctrl+Shift+Z step through what was typed, and never reach the editor', async () => {
    const user = userEvent.setup();
    const onCommit = vi.fn();
    const editorKeys = vi.fn();
    window.addEventListener('keydown', editorKeys);
    render(<Field onCommit={onCommit} />);
    const f = screen.getByLabelText('In point (ms)') as HTMLInputElement;
    await user.click(f);
    await user.type(f, '{End}5');
    expect(f.value).toBe('12005');
    await user.keyboard('{Control>}z{/Control}');
    expect(f.value).toBe('1200');
    await user.keyboard('{Control>}{Shift>}z{/Shift}{/Control}');
    expect(f.value).toBe('12005');
    expect(editorKeys.mock.calls.filter(([e]) => (e as KeyboardEvent).code === 'KeyZ')).toEqual([]);
    window.removeEventListener('keydown', editorKeys);
  });
});

describe('a field\'s typing history', () => {
  it('undoes and redoes, drops what was undone when typing goes on, and stops at its ends', () => {
    let h = startHistory('');
    for (const t of ['H', 'He', 'Hel']) h = typed(h, t);
    h = step(step(h, -1), -1);
    expect(h.texts[h.at]).toBe('H');
    expect(step(step(step(h, -1), -1), -1).texts[0]).toBe('');
    h = typed(h, 'Hx');
    expect(h.texts).toEqual(['', 'H', 'Hx']);
    expect(step(h, 1)).toBe(h);
  });

  it.each<[Partial<KeyboardEvent>, number]>([
    [{ ctrlKey: true, code: 'KeyZ', key: 'z' }, -1],
    [{ ctrlKey: true, shiftKey: true, code: 'KeyZ', key: 'Z' }, 1],
    [{ metaKey: true, code: 'KeyZ', key: 'z' }, -1],
    [{ ctrlKey: true, code: 'KeyY', key: 'y' }, 1],
    [{ ctrlKey: true, altKey: true, code: 'KeyZ', key: 'z' }, 0],
    [{ code: 'KeyZ', key: 'z' }, 0],
    [{ ctrlKey: true, code: 'KeyA', key: 'a' }, 0],
  ])('%j is %s', (e, want) => expect(undoKey({ ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, code: '', key: '', ...e })).toBe(want));
});
