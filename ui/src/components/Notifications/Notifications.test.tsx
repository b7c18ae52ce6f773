import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { Notifications } from './Notifications';
import { dismissAll, notifyError, notifyPending, notifySuccess, notifyWarning } from './notify';

// Toasts on their way out stay in the document until their exit animation ends.
const shownTexts = () =>
  Array.from(document.querySelectorAll('.Toastify__toast[data-in="true"]')).map((t) => t.textContent);

async function renderArea() {
  render(<Notifications />);
  await act(async () => undefined);
}

describe('notification strip', () => {
  it('shows at most two, the newest replacing the oldest', async () => {
    await renderArea();
    act(() => {
      notifySuccess('first');
      notifyError('second');
    });
    await waitFor(() => expect(shownTexts()).toEqual(['first', 'second']));
    act(() => {
      notifyWarning('third');
    });
    await waitFor(() => expect(shownTexts()).toEqual(['second', 'third']));
    act(() => dismissAll());
  });

  it('a fixed identifier already shown adds nothing and replaces nothing', async () => {
    await renderArea();
    act(() => {
      notifySuccess('older');
      notifyError('Failed to fetch groups', 'onlyOnce');
    });
    await waitFor(() => expect(shownTexts()).toHaveLength(2));
    act(() => {
      notifyError('Failed to fetch groups', 'onlyOnce');
    });
    await act(async () => undefined);
    expect(shownTexts()).toEqual(['older', 'Failed to fetch groups']);
    act(() => dismissAll());
  });

  it('a pending notification counts once as it turns into its outcome', async () => {
    await renderArea();
    let settle!: () => void;
    const request = new Promise<void>((resolve) => (settle = resolve));
    act(() => {
      notifyPending(request, { pending: 'Toggling...', success: 'Toggled', error: 'Failed' });
      notifySuccess('Saved');
    });
    await waitFor(() => expect(shownTexts()).toEqual(['Toggling...', 'Saved']));
    await act(async () => settle());
    await waitFor(() => expect(shownTexts()).toEqual(['Toggled', 'Saved']));
    act(() => dismissAll());
  });

  it('each closes from the keyboard', async () => {
    const user = userEvent.setup();
    await renderArea();
    act(() => {
      notifyError('Failed to save configuration');
    });
    await waitFor(() => expect(shownTexts()).toHaveLength(1));
    const close = screen.getByRole('button', { name: 'close' });
    close.focus();
    await user.keyboard('{Enter}');
    await waitFor(() => expect(shownTexts()).toEqual([]));
  });
});
