import { useLocation, useNavigate } from 'react-router-dom';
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

// The selection is the entry of the page shown, so that the two agree however
// the address changed (a click, a history step, an address typed in a browser).
export function Menu() {
  const { pathname } = useLocation();
  const selectedTitle = [...ENTRIES, STATUS_ENTRY].find((entry) => entry.link === pathname)?.title;
  const navigate = useNavigate();
  const failed = useFailedInterfaces();

  const onSelect = (_title: string, link: string) => {
    // No history entry: the engine's back and forward have nowhere to go.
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
