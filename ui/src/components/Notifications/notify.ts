import { toast, type Id } from 'react-toastify';

// Fixed identifiers: while one is shown, another with the same id is dropped.
export const LOAD_GROUPS_FAILED_ID = 'loadGroupsFailed';

export function notifySuccess(text: string): Id {
  return toast.success(text);
}

export function notifyError(text: string, toastId?: string): Id {
  return toast.error(text, toastId === undefined ? undefined : { toastId });
}

export function notifyWarning(text: string): Id {
  return toast.warning(text);
}

export function notifyPending(
  request: Promise<unknown>,
  texts: { pending: string; success: string; error: string },
): void {
  // toast.promise hands back a chained promise that rejects with the request;
  // the caller handles the request itself.
  toast.promise(request, texts).catch(() => undefined);
}
