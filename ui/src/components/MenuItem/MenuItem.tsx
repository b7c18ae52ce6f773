import type { MouseEvent, ReactNode } from 'react';
import './MenuItem.css';

interface MenuItemProps {
  title: string;
  icon: ReactNode;
  link: string;
  isSelected: boolean;
  onSelect: (title: string, link: string) => void;
  // Shown as a small mark on the entry, with this text on hover.
  badge?: string;
}

export function MenuItem({ title, icon, link, isSelected, onSelect, badge }: MenuItemProps) {
  const onClick = (event: MouseEvent<HTMLAnchorElement>) => {
    event.preventDefault();
    onSelect(title, link);
  };
  const className = isSelected ? 'menu__menu-item menu__menu-item--selected' : 'menu__menu-item';
  return (
    <a
      className={className}
      href={link}
      title={title}
      aria-label={title}
      aria-current={isSelected ? 'page' : undefined}
      onClick={onClick}
    >
      {icon}
      {badge !== undefined && <span className="menu__badge" title={badge} aria-label={badge} />}
    </a>
  );
}
