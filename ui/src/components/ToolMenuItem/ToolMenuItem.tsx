import { useId, type FocusEvent, type MouseEvent, type PointerEvent } from 'react';
import { FiX } from 'react-icons/fi';
import type { ToolEntry } from '../../api/types';
import { splitForCut } from '../../lib/nameCut';
import './ToolMenuItem.css';

export const NOT_SAVED_TEXT = 'not saved';

interface ToolMenuItemProps {
  tool: ToolEntry;
  isSelected: boolean;
  setSelected: (tool: ToolEntry) => void;
  // A tool never applied: marked until a configuration is saved for it.
  isUnsaved?: boolean;
  // Asks to remove the entry; absent for an entry that cannot be removed.
  onRemove?: (tool: ToolEntry) => void;
  // The one entry of the menu that Tab reaches; the others are reached with the arrow keys.
  isTabStop?: boolean;
  // Told when the pointer or the keyboard comes to the entry's link (with the link; the pointer on
  // each move over it) and leaves it.
  onPeek?: (tool: ToolEntry, link: HTMLElement | undefined, by: 'pointer' | 'focus') => void;
}

export function ToolMenuItem({
  tool,
  isSelected,
  setSelected,
  isUnsaved = false,
  onRemove,
  isTabStop = true,
  onPeek,
}: ToolMenuItemProps) {
  const markId = useId();
  const onClick = (event: MouseEvent<HTMLAnchorElement>) => {
    event.preventDefault();
    setSelected(tool);
  };
  const classes = ['tool-menu__item'];
  if (isSelected) classes.push('tool-menu__item--selected');
  if (isUnsaved) classes.push('tool-menu__item--unsaved');
  const peek = (by: 'pointer' | 'focus') => (event: PointerEvent<HTMLElement> | FocusEvent<HTMLElement>) =>
    onPeek?.(tool, event.currentTarget, by);
  const unpeek = (by: 'pointer' | 'focus') => () => onPeek?.(tool, undefined, by);
  const [head, tail] = splitForCut(tool.displayName);
  // No native tooltip: it would open over the entries and the form below the pointer. The whole
  // name of a cut entry is shown by the menu beside it.
  return (
    <div className="tool-menu__entry">
      <a
        className={classes.join(' ')}
        href="#"
        tabIndex={isTabStop ? 0 : -1}
        // The name's two parts are laid out apart; said as one word.
        aria-label={tool.displayName}
        aria-describedby={isUnsaved ? markId : undefined}
        aria-current={isSelected ? 'true' : undefined}
        onClick={onClick}
        onPointerEnter={peek('pointer')}
        onPointerMove={peek('pointer')}
        onPointerLeave={unpeek('pointer')}
        onFocus={peek('focus')}
        onBlur={unpeek('focus')}
      >
        {/* A name too long for the entry is cut before its end, which stays in view. */}
        <span className="tool-menu__name">
          <span className="tool-menu__name-head">{head}</span>
          <span className="tool-menu__name-tail">{tail}</span>
        </span>
      </a>
      {isUnsaved && (
        <span id={markId} className="tool-menu__unsaved">
          {NOT_SAVED_TEXT}
        </span>
      )}
      {onRemove && (
        <button
          type="button"
          className="tool-menu__remove"
          tabIndex={isTabStop ? 0 : -1}
          aria-label={`Remove ${tool.displayName}`}
          onClick={() => onRemove(tool)}
        >
          <FiX aria-hidden="true" />
        </button>
      )}
    </div>
  );
}
