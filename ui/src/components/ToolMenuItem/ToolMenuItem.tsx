import type { MouseEvent } from 'react';
import type { ToolEntry } from '../../api/types';
import './ToolMenuItem.css';

interface ToolMenuItemProps {
  tool: ToolEntry;
  isSelected: boolean;
  setSelected: (tool: ToolEntry) => void;
}

export function ToolMenuItem({ tool, isSelected, setSelected }: ToolMenuItemProps) {
  const onClick = (event: MouseEvent<HTMLAnchorElement>) => {
    event.preventDefault();
    setSelected(tool);
  };
  return (
    <a
      className={isSelected ? 'tool-menu__item tool-menu__item--selected' : 'tool-menu__item'}
      href="#"
      title={tool.displayName}
      aria-current={isSelected ? 'true' : undefined}
      onClick={onClick}
    >
      {tool.displayName}
    </a>
  );
}
