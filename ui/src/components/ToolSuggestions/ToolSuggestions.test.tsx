import { screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { fakeBackend } from '../../test/backend';
import { renderWithBackend, settle } from '../../test/render';
import { MultiToolInterfaceConfiguration } from '../MultiToolInterfaceConfiguration/MultiToolInterfaceConfiguration';

vi.mock('../../api/invoke', () => ({ invoke: vi.fn() }));
vi.mock('../../api/dialog', () => ({ openCertificateDialog: vi.fn() }));

const SEEN = {
  application: 'tarnwell',
  seen_tools: {
    cryptoki: [
      { tool: 'firefox-esr', seconds_ago: 125, served: null },
      { tool: 'firefox', seconds_ago: 30, served: null },
      { tool: 'ssh', seconds_ago: 7200, served: null },
    ],
    pcsc: [{ tool: 'Firefox-pcsc', seconds_ago: 1, served: null }],
  },
};

async function openAddField(
  backend = fakeBackend({ get_configured_tools: () => ['firefox'], get_seen_tools: () => SEEN }),
) {
  const { user } = renderWithBackend(
    <MultiToolInterfaceConfiguration displayName="Cryptoki" canBeDisabled={false} interfaceType="cryptoki" />,
    backend,
  );
  await settle();
  await user.click(screen.getByRole('link', { name: 'Add tool' }));
  await settle();
  return { user, backend };
}

const offered = () =>
  screen.queryByRole('listbox', { name: 'Tools seen' })
    ? within(screen.getByRole('listbox', { name: 'Tools seen' }))
        .getAllByRole('option')
        .map((o) => o.textContent)
    : [];
const entries = () => Array.from(document.querySelectorAll('.tool-menu__item')).map((e) => e.textContent);

describe('add field suggestions', () => {
  it('typing "fire" offers the seen names of this interface that hold it, but no listed one', async () => {
    const { user } = await openAddField();
    expect(offered()).toEqual(['firefox-esr — asked 2 min ago', 'ssh — asked 2 h ago']);

    await user.keyboard('FIRE');
    expect(offered()).toEqual(['firefox-esr — asked 2 min ago']);

    await user.keyboard('zzz');
    expect(offered()).toEqual([]);
  });

  it('a click on a suggestion adds that tool', async () => {
    const { user } = await openAddField();
    await user.keyboard('fire');
    await user.click(screen.getByRole('option', { name: /firefox-esr/ }));

    expect(entries()).toEqual(['Any', 'firefox', 'firefox-esr']);
    expect(screen.queryByRole('listbox', { name: 'Tools seen' })).not.toBeInTheDocument();
  });

  it('asks the back end once for the page, however often the field opens', async () => {
    const { user, backend } = await openAddField();
    await user.keyboard('{Escape}');
    await user.click(screen.getByRole('link', { name: 'Add tool' }));
    await settle();

    expect(offered()).toEqual(['firefox-esr — asked 2 min ago', 'ssh — asked 2 h ago']);
    expect(backend.callsOf('get_seen_tools')).toHaveLength(1);
  });

  it('offers nothing when the names cannot be fetched', async () => {
    await openAddField(
      fakeBackend({
        get_seen_tools: () => {
          throw 'Could not reach the back end';
        },
      }),
    );
    expect(offered()).toEqual([]);
    expect(screen.getByRole('textbox', { name: 'New tool' })).toHaveFocus();
  });
});
