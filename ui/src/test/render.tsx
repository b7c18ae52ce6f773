import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { ReactElement } from 'react';
import { vi } from 'vitest';
import { openCertificateDialog } from '../api/dialog';
import { invoke } from '../api/invoke';
import { HINT_DELAY_MS } from '../components/Hint/Hint';
import { Notifications } from '../components/Notifications/Notifications';
import type { FakeBackend } from './backend';

// Sends the page's back-end calls to `backend`. Test files must mock
// '../api/invoke' and '../api/dialog'.
export function connectBackend(backend: FakeBackend) {
  vi.mocked(invoke).mockImplementation(backend.invoke as typeof invoke);
}

// Renders page content with the notification area, connected to `backend`.
export function renderWithBackend(ui: ReactElement, backend: FakeBackend) {
  connectBackend(backend);
  const user = userEvent.setup();
  const result = render(
    <>
      {ui}
      <Notifications />
    </>,
  );
  return { user, ...result };
}

// Lets every pending reply and the renders it causes run.
export async function settle() {
  for (let i = 0; i < 5; i += 1) {
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
  }
}

export function answerDialogWith(path: string | null) {
  vi.mocked(openCertificateDialog).mockResolvedValue(path);
}

export function toasts(): HTMLElement[] {
  return Array.from(document.querySelectorAll<HTMLElement>('.Toastify__toast'));
}

export function toastTexts(): string[] {
  return toasts().map((t) => t.textContent ?? '');
}

// The fade classes on the cross-faded items, empty while nothing animates.
export function fadeClasses(): string[] {
  return Array.from(document.querySelectorAll('.animation-wrapper__item')).flatMap((e) =>
    Array.from(e.classList).filter((c) => c.startsWith('fade-')),
  );
}

export function formOf(heading: string): HTMLElement {
  return screen.getByRole('heading', { name: heading }).closest('form')!;
}

export function withinForm(heading: string) {
  return within(formOf(heading));
}

// The hint that `element` shows once the pointer has rested on it, or null when none comes.
export async function hintOf(user: ReturnType<typeof userEvent.setup>, element: Element): Promise<string | null> {
  // From elsewhere: a pointer still resting on the element after a click brings no hint.
  await user.unhover(element);
  await user.hover(element);
  let text: string | null = null;
  try {
    const hint = await screen.findByRole('tooltip', undefined, { timeout: HINT_DELAY_MS + 400 });
    text = hint.textContent;
  } catch {
    text = null;
  }
  await user.unhover(element);
  return text;
}
