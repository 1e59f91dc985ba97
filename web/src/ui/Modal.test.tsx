import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { Modal } from './Modal';
import { isModalOpen } from './modalStack';

function Harness({ canClose, onClose }: { canClose?: boolean; onClose?: () => void }) {
  const [open, setOpen] = useState(false);
  return (
    <div>
      <button onClick={() => setOpen(true)}>open</button>
      {open ? (
        <Modal
          label="Test dialog"
          canClose={canClose}
          onClose={() => {
            onClose?.();
            setOpen(false);
          }}
        >
          <input aria-label="first" />
          <button>middle</button>
          <button>last</button>
        </Modal>
      ) : null}
    </div>
  );
}

describe('Modal', () => {
  it('takes focus, keeps Tab inside, closes on Escape and gives focus back', async () => {
    const user = userEvent.setup({ delay: null });
    render(<Harness />);
    const opener = screen.getByRole('button', { name: 'open' });
    await user.click(opener);
    const dialog = screen.getByRole('dialog', { name: 'Test dialog' });
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(isModalOpen()).toBe(true);
    expect(document.activeElement).toBe(screen.getByLabelText('first'));

    await user.tab();
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'last' }));
    await user.tab();
    expect(document.activeElement).toBe(screen.getByLabelText('first'));
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'last' }));

    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(isModalOpen()).toBe(false);
    expect(document.activeElement).toBe(opener);
  });

  it('closes on a backdrop click but not on a click inside the panel', async () => {
    const user = userEvent.setup({ delay: null });
    const onClose = vi.fn();
    render(<Harness onClose={onClose} />);
    await user.click(screen.getByRole('button', { name: 'open' }));
    await user.click(screen.getByRole('button', { name: 'middle' }));
    expect(onClose).not.toHaveBeenCalled();
    const overlay = screen.getByRole('dialog').parentElement!;
    await user.click(overlay);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('neither Escape nor the backdrop closes it while canClose is false', async () => {
    const user = userEvent.setup({ delay: null });
    const onClose = vi.fn();
    render(<Harness canClose={false} onClose={onClose} />);
    await user.click(screen.getByRole('button', { name: 'open' }));
    await user.keyboard('{Escape}');
    await user.click(screen.getByRole('dialog').parentElement!);
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByRole('dialog')).toBeTruthy();
  });

  it('with two open only the top one answers Escape', async () => {
    const outer = vi.fn();
    const inner = vi.fn();
    render(
      <>
        <Modal label="outer" onClose={outer}>
          <button>a</button>
        </Modal>
        <Modal label="inner" onClose={inner}>
          <button>b</button>
        </Modal>
      </>,
    );
    act(() => {
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    });
    expect(inner).toHaveBeenCalledTimes(1);
    expect(outer).not.toHaveBeenCalled();
  });
});
