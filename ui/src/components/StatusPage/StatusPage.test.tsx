import { render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, fakeBackend } from '../../test/backend';
import { connectBackend, renderWithBackend, settle } from '../../test/render';
import { Menu } from '../Menu/Menu';
import { resetSetupStatus } from './setupStatusStore';
import { StatusPage } from './StatusPage';

vi.mock('../../api/invoke', () => ({ invoke: vi.fn() }));
vi.mock('../../api/dialog', () => ({ openCertificateDialog: vi.fn() }));

const outcome = (name: string, status: string, detail: string, fix = '', interfaces: string[] = []) => ({
  name,
  status,
  detail,
  fix,
  interfaces,
});

const BARE = {
  checks: [
    outcome('softfido on PATH', 'failed', 'not found', 'Install softfido so that it is on PATH', ['webauthn']),
    outcome('vicc on PATH', 'ok', '/usr/bin/vicc', '', ['pcsc']),
    outcome('tray host', 'warning', 'no session bus', 'Run a desktop with a system tray'),
  ],
  seen_tools: {
    cryptoki: [
      {
        tool: 'firefox-esr',
        seconds_ago: 130,
        served: { tool: null, communicator_hostname: 'communicator.example', group: '0xAB01' },
      },
    ],
    pcsc: [{ tool: 'ssh', seconds_ago: 5, served: null }],
  },
};

const ALL_OK = {
  checks: [outcome('softfido on PATH', 'ok', '/usr/bin/softfido', '', ['webauthn'])],
  seen_tools: {},
};

const rows = (label: string) =>
  within(screen.getByRole('list', { name: label }))
    .getAllByRole('listitem')
    .map((li) => li.textContent);

beforeEach(() => resetSetupStatus());

describe('Status page', () => {
  it('lists every check with its fix, and what each seen tool is served', async () => {
    renderWithBackend(<StatusPage />, fakeBackend({ get_setup_status: () => BARE }));
    await settle();

    expect(screen.getByText('1 failed, 1 warning')).toBeInTheDocument();
    expect(rows('Set-up')).toEqual([
      '✗softfido on PATHnot foundInstall softfido so that it is on PATH',
      '✓vicc on PATH/usr/bin/vicc',
      '!tray hostno session busRun a desktop with a system tray',
    ]);
    expect(rows('Tools seen')).toEqual([
      'Cryptokifirefox-esrasked 2 min agoAny: communicator.example, group 0xAB01',
      'PC/SCsshasked just nownothing configured',
    ]);
  });

  it('asks again each time it opens', async () => {
    let answer: unknown = BARE;
    const backend = fakeBackend({ get_setup_status: () => answer });
    const { unmount } = renderWithBackend(<StatusPage />, backend);
    await settle();
    unmount();

    answer = ALL_OK;
    renderWithBackend(<StatusPage />, backend);
    await settle();
    expect(backend.callsOf('get_setup_status')).toHaveLength(2);
    expect(screen.getByText('Everything is set up.')).toBeInTheDocument();
    expect(screen.getByText('No tool has asked for a configuration yet.')).toBeInTheDocument();
  });

  it('checks the communicators on request, showing the wait and each reason', async () => {
    const pending = deferred<unknown>();
    const backend = fakeBackend({ get_setup_status: () => ALL_OK, check_communicators: () => pending.promise });
    const { user } = renderWithBackend(<StatusPage />, backend);
    await settle();
    expect(backend.callsOf('check_communicators')).toHaveLength(0);

    await user.click(screen.getByRole('button', { name: 'Check communicators' }));
    expect(screen.getByRole('button', { name: 'Checking…' })).toBeDisabled();
    pending.resolve([
      outcome('groups of a.example', 'ok', '3 groups'),
      outcome('groups of b.example', 'failed', 'Status { code: Unavailable, message: "refused" }', 'Check the host'),
    ]);
    await settle();

    expect(rows('Communicators')).toEqual([
      '✓groups of a.example3 groups',
      '✗groups of b.exampleStatus { code: Unavailable, message: "refused" }Check the host',
    ]);
    expect(screen.getByRole('button', { name: 'Check communicators' })).toBeEnabled();
  });

  it('says so when the check itself cannot run', async () => {
    renderWithBackend(
      <StatusPage />,
      fakeBackend({
        get_setup_status: () => {
          throw 'command get_setup_status failed: internal error';
        },
      }),
    );
    await settle();
    expect(screen.getByText("Couldn't check the set-up: command get_setup_status failed: internal error")).toBeInTheDocument();
  });
});

describe('Status page lists', () => {
  it('draw only the rows in view of a long list, and say how long it is', async () => {
    const seen = Array.from({ length: 64 }, (_, i) => ({ tool: `tool-${i}`, seconds_ago: i, served: null }));
    renderWithBackend(
      <StatusPage />,
      fakeBackend({ get_setup_status: () => ({ checks: [], seen_tools: { cryptoki: seen, pcsc: seen, webauthn: seen } }) }),
    );
    await settle();

    const drawn = within(screen.getByRole('list', { name: 'Tools seen' })).getAllByRole('listitem');
    expect(drawn.length).toBeGreaterThan(3);
    expect(drawn.length).toBeLessThan(40);
    expect(drawn[0]).toHaveAttribute('aria-setsize', '192');
    expect(drawn[0]).toHaveTextContent('tool-0');
  });

  it('name a tool that sent an empty name as such', async () => {
    renderWithBackend(
      <StatusPage />,
      fakeBackend({
        get_setup_status: () => ({ checks: [], seen_tools: { pcsc: [{ tool: '', seconds_ago: 5, served: null }] } }),
      }),
    );
    await settle();
    expect(rows('Tools seen')).toEqual(['PC/SC(empty name)asked just nownothing configured']);
  });
});

describe('menu badges', () => {
  it('marks the interface whose prerequisites failed, and only that one', async () => {
    connectBackend(fakeBackend({ get_setup_status: () => BARE }));
    render(
      <MemoryRouter>
        <Menu />
      </MemoryRouter>,
    );
    await settle();

    const badged = Array.from(document.querySelectorAll('.menu__badge')).map((b) =>
      b.closest('a')?.getAttribute('aria-label'),
    );
    expect(badged).toEqual(['FIDO']);
    expect(screen.getByRole('link', { name: 'FIDO' })).toHaveAccessibleDescription('Set-up incomplete: see Status');
    expect(screen.getByRole('link', { name: 'Status' })).toBeInTheDocument();
  });
});
