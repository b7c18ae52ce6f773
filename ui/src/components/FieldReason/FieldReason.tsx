import { FiAlertCircle, FiAlertTriangle } from 'react-icons/fi';
import './FieldReason.css';

// Why a field's last action failed: a fixed first line saying what failed and, when known, the
// reason under it.
export interface Reason {
  title: string;
  detail: string | null;
}

interface FieldReasonProps {
  id?: string;
  reason: Reason;
  // A warning is a state to look into; an error, an action that failed.
  tone?: 'error' | 'warning';
  className?: string;
}

// A field's reason in place, under the field, whole and wrapped: it stays until the next action
// on that field replaces it.
export function FieldReason({ id, reason, tone = 'error', className }: FieldReasonProps) {
  const Glyph = tone === 'error' ? FiAlertCircle : FiAlertTriangle;
  const classes = `field-reason field-reason--${tone}${className === undefined ? '' : ` ${className}`}`;
  return (
    <div id={id} className={classes} role={tone === 'error' ? 'alert' : 'status'}>
      <Glyph className="field-reason__glyph" aria-hidden="true" />
      <div className="field-reason__text">
        <div className="field-reason__title">{reason.title}</div>
        {reason.detail !== null && <div className="field-reason__detail">{reason.detail}</div>}
      </div>
    </div>
  );
}
