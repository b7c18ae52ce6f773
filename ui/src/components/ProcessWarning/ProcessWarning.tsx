import { FiAlertTriangle } from 'react-icons/fi';
import './ProcessWarning.css';

export const PROCESS_WARNING_TEXT = 'It seems that the interface process is not running';

export function ProcessWarning() {
  return (
    <span className="process-warning" title={PROCESS_WARNING_TEXT} role="img" aria-label={PROCESS_WARNING_TEXT}>
      <FiAlertTriangle className="process-warning__glyph" />
    </span>
  );
}
