import type { MouseEvent, ReactNode } from 'react';
import { useHint } from '../Hint/Hint';
import './MenuItem.css';

interface MenuItemProps {
  title: string;
  icon: ReactNode;
  link: string;
  isSelected: boolean;
  onSelect: (title: string, link: string) => void;
  // Shown as a small mark on the entry, with this text in its hint.
  badge?: string;
}

export function MenuItem({ title, icon, link, isSelected, onSelect, badge }: MenuItemProps) {
  const onClick = (event: MouseEvent<HTMLAnchorElement>) => {
    event.preventDefault();
    onSelect(title, link);
  };
  const className = isSelected ? 'menu__menu-item menu__menu-item--selected' : 'menu__menu-item';
  // Beside the entry, so that the entries below stay in sight.
  const hint = useHint<HTMLAnchorElement>(badge === undefined ? title : `${title}\n${badge}`, 'right');
  return (
    <a
      ref={hint.ref}
      className={className}
      href={link}
      aria-label={title}
      aria-description={badge}
      aria-current={isSelected ? 'page' : undefined}
      onClick={onClick}
      {...hint.anchorProps}
    >
      {icon}
      {badge !== undefined && <span className="menu__badge" aria-hidden="true" />}
      {hint.hint}
    </a>
  );
}
