import { useId, type MouseEvent } from 'react';
import { FiX } from 'react-icons/fi';
import type { ToolEntry } from '../../api/types';
import { MiddleEllipsis } from '../MiddleEllipsis/MiddleEllipsis';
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
}

export function ToolMenuItem({ tool, isSelected, setSelected, isUnsaved = false, onRemove }: ToolMenuItemProps) {
  const markId = useId();
  const onClick = (event: MouseEvent<HTMLAnchorElement>) => {
    event.preventDefault();
    setSelected(tool);
  };
  const classes = ['tool-menu__item'];
  if (isSelected) classes.push('tool-menu__item--selected');
  if (isUnsaved) classes.push('tool-menu__item--unsaved');
  const tooltip = isUnsaved ? `${tool.displayName} (${NOT_SAVED_TEXT}: apply a configuration to keep it)` : tool.displayName;
  return (
    <div className="tool-menu__entry">
      <a
        className={classes.join(' ')}
        href="#"
        title={tooltip}
        aria-describedby={isUnsaved ? markId : undefined}
        aria-current={isSelected ? 'true' : undefined}
        onClick={onClick}
      >
        <MiddleEllipsis className="tool-menu__name" text={tool.displayName} title={tooltip} />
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
          title={`Remove ${tool.displayName}`}
          aria-label={`Remove ${tool.displayName}`}
          onClick={() => onRemove(tool)}
        >
          <FiX aria-hidden="true" />
        </button>
      )}
    </div>
  );
}
