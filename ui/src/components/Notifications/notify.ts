import { createElement, type ReactNode } from 'react';
import { toast, type Id } from 'react-toastify';

// Fixed identifiers: while one is shown, another with the same id is dropped.
export const LOAD_GROUPS_FAILED_ID = 'loadGroupsFailed';

// The strip at the bottom of the window has room for two; a third replaces the oldest.
export const MAX_VISIBLE = 2;

let shown: Id[] = [];
let pendingCount = 0;
toast.onChange((item) => {
  if (item.status === 'removed') shown = shown.filter((id) => id !== item.id);
});

// Makes room for one more notification, unless `toastId` is shown already (and so the new one
// is dropped).
function show(add: () => Id, toastId?: string): Id {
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
  return show(() => toast.success(content(text)));
}

export function notifyError(text: string, toastId?: string): Id {
  return show(() => toast.error(content(text), toastId === undefined ? undefined : { toastId }), toastId);
}

export function notifyWarning(text: string): Id {
  return show(() => toast.warning(content(text)));
}

export function notifyPending(
  request: Promise<unknown>,
  texts: { pending: string; success: string; error: string },
): void {
  // toast.promise hands back a chained promise that rejects with the request;
  // the caller handles the request itself. Its one notification changes in
  // place, so it counts once.
  show(() => {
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
