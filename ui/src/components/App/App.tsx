import { useEffect, useRef } from 'react';
import { BrowserRouter, Navigate, Route, Routes, useLocation } from 'react-router-dom';
import type { ToolEntry } from '../../api/types';
import { AnimationWrapper } from '../AnimationWrapper/AnimationWrapper';
import { CloseWindowButton } from '../CloseWindowButton/CloseWindowButton';
import { InterfaceConfiguration } from '../InterfaceConfiguration/InterfaceConfiguration';
import { Menu } from '../Menu/Menu';
import { MenuSeparator } from '../MenuSeparator/MenuSeparator';
import { MultiToolInterfaceConfiguration } from '../MultiToolInterfaceConfiguration/MultiToolInterfaceConfiguration';
import { Notifications } from '../Notifications/Notifications';
import { dismissAll } from '../Notifications/notify';
import { StatusPage } from '../StatusPage/StatusPage';
import './App.css';

const WEBAUTHN_TOOL: ToolEntry = { displayName: 'All', tool: null };

// Each page is keyed by its interface, so every visit builds it afresh. The
// notifications of a page go with it.
function Pages() {
  const location = useLocation();
  const shownPath = useRef(location.pathname);
  useEffect(() => {
    if (shownPath.current === location.pathname) return;
    shownPath.current = location.pathname;
    dismissAll();
  }, [location.pathname]);
  return (
    <AnimationWrapper animationKey={location.pathname}>
      <Routes location={location}>
        <Route
          path="/webauthn"
          element={
            <InterfaceConfiguration
              key="webauthn"
              displayName="WebAuthn"
              canBeDisabled
              interfaceType="webauthn"
              tool={WEBAUTHN_TOOL}
            />
          }
        />
        <Route
          path="/cryptoki"
          element={
            <MultiToolInterfaceConfiguration
              key="cryptoki"
              displayName="Cryptoki"
              canBeDisabled={false}
              interfaceType="cryptoki"
            />
          }
        />
        <Route
          path="/pcsc"
          element={
            <MultiToolInterfaceConfiguration key="pcsc" displayName="PC/SC" canBeDisabled interfaceType="pcsc" />
          }
        />
        <Route path="/status" element={<StatusPage key="status" />} />
      </Routes>
    </AnimationWrapper>
  );
}

export function Layout() {
  return (
    <div className="container">
      <Menu />
      <MenuSeparator />
      {/* The redirect from "/" sits outside the animated area, so the first
          page shown appears without a transition. */}
      <Routes>
        <Route path="/" element={<Navigate to="/webauthn" replace />} />
        <Route path="*" element={<Pages />} />
      </Routes>
      <CloseWindowButton />
      <Notifications />
    </div>
  );
}

export function App() {
  // The first page's address, set before the router reads it: the redirect
  // from "/" runs only once the menu is shown, and would undo a click that
  // came first.
  if (window.location.pathname === '/') window.history.replaceState(window.history.state, '', '/webauthn');
  return (
    <BrowserRouter>
      <Layout />
    </BrowserRouter>
  );
}
