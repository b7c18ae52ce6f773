import { toast, type Id } from 'react-toastify';
import './failureNotice.css';

// An error notification whose fixed first line says what failed and whose second, when there is
// one, says why.
export function notifyFailure(title: string, reason: string | null, toastId?: string): Id {
  const content =
    reason === null ? (
      title
    ) : (
      <div className="failure-notice">
        <div className="failure-notice__title">{title}</div>
        <div className="failure-notice__reason">{reason}</div>
      </div>
    );
  // A reason takes longer to read than the fixed line alone.
  const autoClose = reason === null ? undefined : 6000;
  return toast.error(content, toastId === undefined ? { autoClose } : { toastId, autoClose });
}
