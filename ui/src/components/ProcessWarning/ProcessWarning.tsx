import { FiAlertTriangle } from 'react-icons/fi';
import './ProcessWarning.css';

export const PROCESS_WARNING_TEXT = 'It seems that the interface process is not running';

// The mark by the switch; its text stands in full under the heading (InterfaceConfiguration).
export function ProcessWarning() {
  return (
    <span className="process-warning" role="img" aria-label={PROCESS_WARNING_TEXT}>
      <FiAlertTriangle className="process-warning__glyph" aria-hidden="true" />
    </span>
  );
}
