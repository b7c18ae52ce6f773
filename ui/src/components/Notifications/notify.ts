import { createElement, type ReactNode } from 'react';
import { toast, type Id } from 'react-toastify';

// The strip at the bottom of the window has room for two; a third replaces the oldest.
export const MAX_VISIBLE = 2;

let shown: Id[] = [];
let pendingCount = 0;
toast.onChange((item) => {
  if (item.status === 'removed') shown = shown.filter((id) => id !== item.id);
});

// Makes room for one more notification, unless `toastId` is shown already (and so the new one
// is dropped): while a notification with a fixed identifier is shown, another is not added.
function showCounted(add: () => Id, toastId?: string): Id {
  if (toastId !== undefined && toast.isActive(toastId)) return toastId;
  shown = shown.filter((id) => toast.isActive(id));
  while (shown.length >= MAX_VISIBLE) toast.dismiss(shown.shift());
  const id = add();
  shown.push(id);
  return id;
}

// The text in an element of its own, which the strip cuts after two lines.
function content(text: string): ReactNode {
  return createElement('span', { className: 'notification__text' }, text);
}

export function notifySuccess(text: string): Id {
  return showCounted(() => toast.success(content(text)));
}

export function notifyError(text: string, toastId?: string): Id {
  return showCounted(() => toast.error(content(text), toastId === undefined ? undefined : { toastId }), toastId);
}

export function notifyWarning(text: string): Id {
  return showCounted(() => toast.warning(content(text)));
}

export function notifyPending(
  request: Promise<unknown>,
  texts: { pending: string; success: string; error: string },
): void {
  // toast.promise hands back a chained promise that rejects with the request;
  // the caller handles the request itself. Its one notification changes in
  // place, so it counts once.
  showCounted(() => {
    pendingCount += 1;
    const toastId = `pending-${pendingCount}`;
    const shown = {
      pending: { render: content(texts.pending) },
      success: { render: content(texts.success) },
      error: { render: content(texts.error) },
    };
    toast.promise(request, shown, { toastId }).catch(() => undefined);
    return toastId;
  });
}

// Notifications belong to the page they were shown on.
export function dismissAll(): void {
  toast.dismiss();
  shown = [];
}
