import { FiX } from 'react-icons/fi';
import { closeWindow } from '../../api/window';
import './CloseWindowButton.css';

export const CLOSE_WINDOW_TEXT = 'Close window';

// The frameless window's way out: it hides to the tray. A window with the
// desktop's frame (data-window-frame="desktop" on the document) uses that one.
export function CloseWindowButton() {
  return (
    <button
      type="button"
      className="close-window-button"
      title={CLOSE_WINDOW_TEXT}
      aria-label={CLOSE_WINDOW_TEXT}
      onClick={() => {
        closeWindow().catch(() => undefined);
      }}
    >
      <FiX className="close-window-button__glyph" aria-hidden="true" />
    </button>
  );
}
