import { useState, type ReactNode } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { BsSimFill, BsUsbDrive } from 'react-icons/bs';
import { SiFidoalliance } from 'react-icons/si';
import { MenuItem } from '../MenuItem/MenuItem';
import './Menu.css';

interface MenuEntry {
  title: string;
  icon: ReactNode;
  link: string;
}

const ICON_CLASS = 'menu__icon';

const ENTRIES: MenuEntry[] = [
  { title: 'FIDO', icon: <SiFidoalliance className={ICON_CLASS} title="FIDO" />, link: '/webauthn' },
  { title: 'PKCS#11', icon: <BsUsbDrive className={ICON_CLASS} title="PKCS#11" />, link: '/cryptoki' },
  { title: 'PC/SC', icon: <BsSimFill className={ICON_CLASS} title="PC/SC" />, link: '/pcsc' },
];

// The selection follows clicks only, never the address.
export function Menu() {
  const [selectedTitle, setSelectedTitle] = useState(ENTRIES[0].title);
  const navigate = useNavigate();
  const location = useLocation();

  const onSelect = (title: string, link: string) => {
    setSelectedTitle(title);
    // Re-clicking the current page adds no history entry.
    navigate(link, { replace: location.pathname === link });
  };

  return (
    <nav className="menu-wrapper">
      <div className="menu">
        {ENTRIES.map((entry) => (
          <MenuItem
            key={entry.title}
            title={entry.title}
            icon={entry.icon}
            link={entry.link}
            isSelected={entry.title === selectedTitle}
            onSelect={onSelect}
          />
        ))}
      </div>
    </nav>
  );
}
