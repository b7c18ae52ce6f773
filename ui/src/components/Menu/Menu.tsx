import { useState } from 'react';
import { useNavigate } from 'react-router-dom';
import type { IconType } from 'react-icons';
import { BsClipboardCheck, BsSimFill, BsUsbDrive } from 'react-icons/bs';
import { SiFidoalliance } from 'react-icons/si';
import { MenuItem } from '../MenuItem/MenuItem';
import { useFailedInterfaces } from '../StatusPage/setupStatusStore';
import './Menu.css';

interface MenuEntry {
  title: string;
  Icon: IconType;
  link: string;
}

const ENTRIES: MenuEntry[] = [
  { title: 'FIDO', Icon: SiFidoalliance, link: '/webauthn' },
  { title: 'PKCS#11', Icon: BsUsbDrive, link: '/cryptoki' },
  { title: 'PC/SC', Icon: BsSimFill, link: '/pcsc' },
];

// At the foot of the menu, apart from the interfaces.
const STATUS_ENTRY: MenuEntry = { title: 'Status', Icon: BsClipboardCheck, link: '/status' };

// The selection follows clicks only, never the address.
export function Menu() {
  const [selectedTitle, setSelectedTitle] = useState(ENTRIES[0].title);
  const navigate = useNavigate();
  const failed = useFailedInterfaces();

  const onSelect = (title: string, link: string) => {
    setSelectedTitle(title);
    // No history entry: the engine's back and forward would otherwise move the
    // page away from the menu's selection.
    navigate(link, { replace: true });
  };

  return (
    <nav className="menu-wrapper">
      <div className="menu">
        {ENTRIES.map((entry) => (
          <MenuItem
            key={entry.title}
            title={entry.title}
            icon={<entry.Icon className="menu__icon" aria-hidden="true" />}
            link={entry.link}
            isSelected={entry.title === selectedTitle}
            onSelect={onSelect}
            badge={failed.has(entry.link.slice(1)) ? 'Set-up incomplete: see Status' : undefined}
          />
        ))}
      </div>
      <div className="menu menu--foot">
        <MenuItem
          title={STATUS_ENTRY.title}
          icon={<STATUS_ENTRY.Icon className="menu__icon" aria-hidden="true" />}
          link={STATUS_ENTRY.link}
          isSelected={STATUS_ENTRY.title === selectedTitle}
          onSelect={onSelect}
        />
      </div>
    </nav>
  );
}
