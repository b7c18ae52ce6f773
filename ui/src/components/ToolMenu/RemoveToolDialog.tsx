import { useEffect, useId, useRef, type KeyboardEvent } from 'react';
import type { ToolEntry } from '../../api/types';
import './RemoveToolDialog.css';

interface RemoveToolDialogProps {
  tool: ToolEntry;
  onConfirm: () => void;
  onCancel: () => void;
}

// Asks before a tool and its configuration go. Modal: the keyboard stays on its
// two buttons; Escape cancels.
export function RemoveToolDialog({ tool, onConfirm, onCancel }: RemoveToolDialogProps) {
  const titleId = useId();
  const textId = useId();
  const confirmRef = useRef<HTMLButtonElement>(null);
  const cancelRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    confirmRef.current?.focus();
  }, []);

  const onKeyDown = (event: KeyboardEvent) => {
    // The page's own keys (Delete removes, Escape ends creation) must not act
    // behind the dialog.
    event.stopPropagation();
    if (event.key === 'Escape') {
      event.preventDefault();
      onCancel();
    } else if (event.key === 'Tab') {
      event.preventDefault();
      (document.activeElement === confirmRef.current ? cancelRef : confirmRef).current?.focus();
    }
  };

  return (
    <div className="remove-tool-dialog__backdrop" onKeyDown={onKeyDown}>
      <div
        className="remove-tool-dialog"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={textId}
      >
        <h3 id={titleId} className="remove-tool-dialog__title">
          Remove “{tool.displayName}”?
        </h3>
        <p id={textId} className="remove-tool-dialog__text">
          Its configuration is deleted.
        </p>
        <div className="remove-tool-dialog__buttons">
          <button ref={confirmRef} type="button" className="remove-tool-dialog__button" onClick={onConfirm}>
            Remove
          </button>
          <button ref={cancelRef} type="button" className="remove-tool-dialog__button" onClick={onCancel}>
            Cancel
          </button>
        </div>
      </div>
    </div>
  );
}
