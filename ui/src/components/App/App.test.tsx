import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeBackend, type FakeBackend } from '../../test/backend';
import { connectBackend, fadeClasses, hintOf } from '../../test/render';
import { FADE_DURATION_MS } from '../AnimationWrapper/AnimationWrapper';
import { notifyWarning } from '../Notifications/notify';
import { App } from './App';

vi.mock('../../api/invoke', () => ({ invoke: vi.fn() }));
vi.mock('../../api/dialog', () => ({ openCertificateDialog: vi.fn() }));

let backend: FakeBackend;

beforeEach(() => {
  window.history.replaceState(null, '', '/');
  backend = fakeBackend({ get_configured_tools: () => ['firefox'] });
  connectBackend(backend);
});

const menuEntry = (title: string) => screen.getByRole('link', { name: title });
const selectedMenuTitles = () =>
  Array.from(document.querySelectorAll('.menu__menu-item--selected')).map((e) => e.getAttribute('aria-label'));
const headings = () => screen.queryAllByRole('heading').map((h) => h.textContent);

describe('window layout', () => {
  it('opening at "/" shows the WebAuthn form at once, unanimated, with FIDO selected', async () => {
    render(<App />);

    expect(await screen.findByRole('heading', { name: 'WebAuthn' })).toBeInTheDocument();
    expect(window.location.pathname).toBe('/webauthn');
    expect(selectedMenuTitles()).toEqual(['FIDO']);
    expect(fadeClasses()).toEqual([]);
    expect(screen.getAllByRole('link').slice(0, 3).map((l) => l.getAttribute('aria-label'))).toEqual([
      'FIDO',
      'PKCS#11',
      'PC/SC',
    ]);
  });

  it('a menu click selects the entry and cross-fades to its page within 300 ms', async () => {
    render(<App />);
    await screen.findByRole('heading', { name: 'WebAuthn' });
    // The fade runs on the page's clock: a frozen clock holds the cross-fade however slow the
    // machine is.
    vi.useFakeTimers();
    try {
      act(() => fireEvent.click(menuEntry('PKCS#11')));

      expect(window.location.pathname).toBe('/cryptoki');
      expect(selectedMenuTitles()).toEqual(['PKCS#11']);
      expect(headings()).toContain('WebAuthn');
      expect(headings()).toContain('Cryptoki');
      expect(fadeClasses()).toEqual(expect.arrayContaining(['fade-exit', 'fade-enter']));
      act(() => vi.advanceTimersByTime(FADE_DURATION_MS));
      expect(headings()).toEqual(['Cryptoki']);
    } finally {
      vi.useRealTimers();
    }
  });

  it('clicking the selected entry keeps it selected, without a fragment or a rebuild', async () => {
    const user = userEvent.setup();
    render(<App />);
    await screen.findByRole('heading', { name: 'WebAuthn' });
    const loads = backend.callsOf('get_interface_configuration').length;

    await user.click(menuEntry('FIDO'));

    expect(selectedMenuTitles()).toEqual(['FIDO']);
    expect(window.location.pathname).toBe('/webauthn');
    expect(window.location.hash).toBe('');
    expect(headings()).toEqual(['WebAuthn']);
    expect(backend.callsOf('get_interface_configuration')).toHaveLength(loads);
  });

  it('the side menu adds no history entry, so back and forward have nowhere to go', async () => {
    const user = userEvent.setup();
    render(<App />);
    await screen.findByRole('heading', { name: 'WebAuthn' });
    const entries = window.history.length;

    await user.click(menuEntry('PKCS#11'));
    await user.click(menuEntry('PC/SC'));
    await user.click(menuEntry('FIDO'));

    expect(window.history.length).toBe(entries);
    expect(window.location.pathname).toBe('/webauthn');
  });

  it('the heading and the selected entry agree after every history step and on any address', async () => {
    const user = userEvent.setup();
    window.history.replaceState(null, '', '/cryptoki');
    render(<App />);
    const shows = async (heading: string, entry: string) => {
      await waitFor(() => expect(headings()).toEqual([heading]), { timeout: 10 * FADE_DURATION_MS });
      expect(selectedMenuTitles()).toEqual([entry]);
    };
    await shows('Cryptoki', 'PKCS#11');

    await user.click(menuEntry('FIDO'));
    await shows('WebAuthn', 'FIDO');
    // Steps the page did not take itself, as a browser's address bar or buttons take them.
    act(() => window.history.pushState(null, '', '/pcsc'));
    act(() => window.history.pushState(null, '', '/status'));
    act(() => window.history.back());
    await shows('PC/SC', 'PC/SC');
    act(() => window.history.back());
    await shows('WebAuthn', 'FIDO');
    act(() => window.history.forward());
    await shows('PC/SC', 'PC/SC');
  });

  it("a page's notifications go when the user leaves it", async () => {
    const user = userEvent.setup();
    render(<App />);
    await screen.findByRole('heading', { name: 'WebAuthn' });
    act(() => {
      notifyWarning('This tool is already present');
    });
    await waitFor(() => expect(document.querySelectorAll('.Toastify__toast[data-in="true"]')).toHaveLength(1));

    await user.click(menuEntry('PKCS#11'));

    await waitFor(() => expect(document.querySelectorAll('.Toastify__toast[data-in="true"]')).toHaveLength(0));
  });

  it("disabled controls say what enables them, in the page's own hint", async () => {
    const user = userEvent.setup();
    render(<App />);
    await screen.findByRole('heading', { name: 'WebAuthn' });
    await act(async () => undefined);
    const hint = (selector: string) => hintOf(user, document.querySelector(selector)!);
    expect(await hint('.host-select__wrapper')).toBe('Switch the interface on first');
    expect(await hint('.certificate-button__hint')).toBe('Switch the interface on first');
    expect(await hint('.group-select__hint')).toBe('Switch the interface on first');
    expect(await hint('.enable-switch__wrapper')).toBeNull();

    await user.click(menuEntry('PKCS#11'));
    await waitFor(() => expect(headings()).toEqual(['Cryptoki']), { timeout: 10 * FADE_DURATION_MS });
    expect(await hint('.enable-switch__wrapper')).toBe('This interface is always on');
    expect(await hint('.host-select__wrapper')).toBeNull();
    expect(await hint('.certificate-button__hint')).toBe('Choose the communicator host first');
    expect(await hint('.group-select__hint')).toBe('Choose the communicator host first');
    // None of them is a native tooltip, which would take the next click; nor the side menu's.
    expect(document.querySelector('.interface-configuration [title], .menu-wrapper [title], .menu-wrapper title')).toBeNull();
    expect(await hint('.menu__menu-item[aria-label="PC/SC"]')).toBe('PC/SC');
  });

  it('a tool added but never applied is gone after leaving the page and coming back', async () => {
    const user = userEvent.setup();
    render(<App />);
    await user.click(menuEntry('PC/SC'));
    await screen.findByRole('link', { name: 'firefox' });
    await user.click(screen.getByRole('link', { name: 'Add tool' }));
    await user.keyboard('thunderbird{Enter}');
    expect(screen.getByRole('link', { name: 'thunderbird', description: /not saved/ })).toBeInTheDocument();

    await user.click(menuEntry('FIDO'));
    await user.click(menuEntry('PC/SC'));
    await waitFor(() => expect(headings()).toEqual(['PC/SC']), { timeout: 10 * FADE_DURATION_MS });
    await act(async () => undefined);

    expect(screen.queryByRole('link', { name: /thunderbird/ })).not.toBeInTheDocument();
    expect(backend.callsOf('get_configured_tools')).toHaveLength(2);
  });
});
