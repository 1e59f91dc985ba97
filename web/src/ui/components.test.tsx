import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { Button } from './Button';
import { Card } from './Card';
import { formatBytes } from './format';
import { OneTimeCodeInput } from './OneTimeCodeInput';

function Code({ onSubmit, initial = '' }: { onSubmit: (code: string, held: string) => void; initial?: string }) {
  const [value, setValue] = useState(initial);
  // The submit action reads the owner's own state, as a screen does.
  return <OneTimeCodeInput aria-label="code" value={value} onChange={setValue} onSubmit={(c) => onSubmit(c, value)} />;
}

describe('OneTimeCodeInput', () => {
  it.each([
    ['12a3', '123', 0],
    ['1 2-3x4', '1234', 0],
    ['123456', '123456', 1],
    ['1234567', '123456', 1],
  ])('typing %j leaves %j and submits %i time(s)', async (typed, left, submits) => {
    const user = userEvent.setup({ delay: null });
    const onSubmit = vi.fn();
    render(<Code onSubmit={onSubmit} />);
    await user.type(screen.getByLabelText('code'), typed);
    expect((screen.getByLabelText('code') as HTMLInputElement).value).toBe(left);
    expect(onSubmit).toHaveBeenCalledTimes(submits);
    // The owner already holds all six digits when its action runs.
    if (submits) expect(onSubmit).toHaveBeenCalledWith('123456', '123456');
  });

  it('a pasted full code submits once; Enter submits at any length', async () => {
    const user = userEvent.setup({ delay: null });
    const onSubmit = vi.fn();
    render(<Code onSubmit={onSubmit} />);
    const field = screen.getByLabelText('code');
    await user.click(field);
    await user.paste('98-76-54');
    expect(onSubmit).toHaveBeenCalledTimes(1);
    expect(onSubmit).toHaveBeenLastCalledWith('987654', '987654');
    await user.clear(field);
    await user.type(field, '123{Enter}');
    expect(onSubmit).toHaveBeenCalledTimes(2);
    expect(onSubmit).toHaveBeenLastCalledWith('123', '123');
  });
});

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 kB'],
    [1536, '1.5 kB'],
    [1048575, '1024.0 kB'],
    [5 * 1024 ** 2, '5.0 MB'],
    [3 * 1024 ** 3, '3.00 GB'],
  ])('%d → %s', (n, text) => expect(formatBytes(n)).toBe(text));
});

describe('Button and Card', () => {
  it('a disabled button is at half opacity, not-allowed, and ignores clicks', async () => {
    const user = userEvent.setup({ delay: null });
    const onClick = vi.fn();
    render(
      <Button disabled onClick={onClick}>
        Go
      </Button>,
    );
    const b = screen.getByRole('button', { name: 'Go' });
    expect(b.style.opacity).toBe('0.5');
    expect(b.style.cursor).toBe('not-allowed');
    await user.click(b);
    expect(onClick).not.toHaveBeenCalled();
  });

  it('a clickable card is a tab stop and opens on Enter and on Space', async () => {
    const user = userEvent.setup({ delay: null });
    const onClick = vi.fn();
    render(<Card onClick={onClick}>Ana &amp; Ben</Card>);
    await user.tab();
    const card = screen.getByRole('button', { name: 'Ana & Ben' });
    expect(document.activeElement).toBe(card);
    await user.keyboard('{Enter}');
    await user.keyboard(' ');
    expect(onClick).toHaveBeenCalledTimes(2);
  });
});
