import { FiX } from 'react-icons/fi';
import { closeWindow } from '../../api/window';
import './CloseWindowButton.css';

export const CLOSE_WINDOW_TEXT = 'Close window';

// The window's own way out, whatever the desktop offers: it hides to the tray,
// or quits where there is no tray.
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
