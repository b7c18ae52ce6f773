import { toast, type Id } from 'react-toastify';
import './failureNotice.css';

// A reason takes longer to read than the fixed line alone.
const WITH_REASON_MS = 6000;

function content(title: string, detail: string | null) {
  if (detail === null) return title;
  return (
    <div className="failure-notice">
      <div className="failure-notice__title">{title}</div>
      <div className="failure-notice__reason">{detail}</div>
    </div>
  );
}

// An error notification whose fixed first line says what failed and whose second, when there is
// one, says why.
export function notifyFailure(title: string, reason: string | null, toastId?: string): Id {
  const autoClose = reason === null ? undefined : WITH_REASON_MS;
  return toast.error(content(title, reason), toastId === undefined ? { autoClose } : { toastId, autoClose });
}

// One notification for an action of several steps: it says `pending` until the action ends, then
// turns into its one outcome.
export interface Progress {
  succeed: (title: string, detail: string | null) => void;
  fail: (title: string, reason: string | null) => void;
}

export function notifyProgress(pending: string): Progress {
  const id = toast.loading(pending);
  const end = (type: 'success' | 'error', title: string, detail: string | null) =>
    toast.update(id, {
      render: content(title, detail),
      type,
      isLoading: false,
      autoClose: type === 'error' && detail !== null ? WITH_REASON_MS : 2000,
      closeOnClick: true,
      closeButton: true,
    });
  return {
    succeed: (title, detail) => end('success', title, detail),
    fail: (title, reason) => end('error', title, reason),
  };
}
