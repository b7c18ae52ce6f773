import { screen, waitFor as waitForDom } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { fakeBackend } from '../../test/backend';
import { renderWithBackend, settle } from '../../test/render';
import { MultiToolInterfaceConfiguration } from '../MultiToolInterfaceConfiguration/MultiToolInterfaceConfiguration';

vi.mock('../../api/invoke', () => ({ invoke: vi.fn() }));
vi.mock('../../api/dialog', () => ({ openCertificateDialog: vi.fn() }));

// A loaded machine runs these next to the native tests: the page of 10,000 entries may take a
// while to settle there.
const waitFor = (check: () => void) => waitForDom(check, { timeout: 10_000 });

const MANY = Array.from({ length: 10_000 }, (_, i) => `tool-${String(i).padStart(5, '0')}`);

async function renderPage(tools = MANY) {
  const backend = fakeBackend({ get_configured_tools: () => tools });
  const rendered = renderWithBackend(
    <MultiToolInterfaceConfiguration displayName="Cryptoki" canBeDisabled={false} interfaceType="cryptoki" />,
    backend,
  );
  await settle();
  return { ...rendered, backend };
}

const drawn = () => Array.from(document.querySelectorAll('.tool-menu__item')).map((e) => e.textContent);
const selected = () => document.querySelector('.tool-menu__item--selected')?.textContent;
const focused = () => document.activeElement?.textContent;
const entry = (name: string) => screen.getByRole('link', { name });
const tabStops = () =>
  Array.from(document.querySelectorAll<HTMLElement>('.tool-menu__item')).filter((e) => e.tabIndex === 0);

describe('a menu of 10,000 tools', () => {
  it('draws a screenful, "Any" first and selected, and tells its length', async () => {
    await renderPage();

    const shown = drawn();
    expect(shown[0]).toBe('Any');
    expect(shown.length).toBeGreaterThan(5);
    expect(shown.length).toBeLessThan(30);
    expect(selected()).toBe('Any');
    const first = screen.getAllByRole('listitem')[0];
    expect(first).toHaveAttribute('aria-setsize', '10001');
    expect(first).toHaveAttribute('aria-posinset', '1');
    // One stop for Tab: the selected entry.
    expect(tabStops().map((e) => e.textContent)).toEqual(['Any']);
  });

  it.each([
    ['ArrowDown', ['{ArrowDown}'], 'tool-00000'],
    ['ArrowDown then ArrowUp', ['{ArrowDown}', '{ArrowDown}', '{ArrowUp}'], 'tool-00000'],
    ['End', ['{End}'], 'tool-09999'],
    ['End then Home', ['{End}', '{Home}'], 'Any'],
    ['PageDown', ['{PageDown}'], 'tool-00006'],
    ['ArrowUp on the first entry', ['{ArrowUp}'], 'Any'],
  ])('%s moves the focus to the entry it names, drawn', async (_case, keys, expected) => {
    const { user, backend } = await renderPage();
    entry('Any').focus();
    for (const key of keys) {
      await user.keyboard(key);
      await settle();
    }

    await waitFor(() => expect(focused()).toBe(expected));
    expect(drawn()).toContain(expected);
    expect(tabStops().map((e) => e.textContent)).toEqual([expected]);
    // Moving the focus selects nothing: the form still shows "Any".
    expect(backend.callsOf('get_interface_configuration').map((c) => c.args.tool)).toEqual([null]);
  });

  it.each([['{Enter}'], [' ']])('%s selects the focused entry and loads its configuration', async (key) => {
    const { user, backend } = await renderPage();
    entry('Any').focus();
    await user.keyboard('{End}');
    await settle();
    await waitFor(() => expect(focused()).toBe('tool-09999'));
    await user.keyboard(key);
    await settle();

    expect(selected()).toBe('tool-09999');
    expect(backend.callsOf('get_interface_configuration').map((c) => c.args.tool)).toEqual([null, 'tool-09999']);
  });

  it('Delete asks to remove the focused entry, not the selected one', async () => {
    const { user, backend } = await renderPage();
    entry('Any').focus();
    await user.keyboard('{ArrowDown}{ArrowDown}');
    await settle();
    await waitFor(() => expect(focused()).toBe('tool-00001'));
    await user.keyboard('{Delete}');

    expect(screen.getByRole('alertdialog')).toHaveTextContent('Remove “tool-00001”?');
    await user.click(screen.getByRole('button', { name: 'Remove' }));
    await settle();
    expect(drawn()).not.toContain('tool-00001');
    expect(selected()).toBe('Any');
    expect(backend.callsOf('remove_interface_configuration').map((c) => c.args.tool)).toEqual(['tool-00001']);
  });

  it('a tool added at the end is drawn, selected, marked not saved and removable', async () => {
    const { user } = await renderPage();
    await user.click(screen.getByRole('link', { name: 'Add tool' }));
    await user.keyboard('zz-last{Enter}');
    await settle();

    await waitFor(() => expect(drawn()).toContain('zz-last'));
    expect(selected()).toBe('zz-last');
    expect(document.querySelector('.tool-menu__item--unsaved')?.textContent).toBe('zz-last');
    expect(screen.getByText('not saved')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Remove zz-last' })).toBeInTheDocument();
    expect(screen.getAllByRole('listitem')[0]).toHaveAttribute('aria-setsize', '10002');
  });

  it('removing the last entry, selected, selects and draws "Any" again', async () => {
    const { user } = await renderPage();
    entry('Any').focus();
    await user.keyboard('{End}');
    await settle();
    await waitFor(() => expect(focused()).toBe('tool-09999'));
    await user.keyboard('{Enter}');
    await settle();
    await user.click(screen.getByRole('button', { name: 'Remove tool-09999' }));
    await user.click(screen.getByRole('button', { name: 'Remove' }));
    await settle();

    await waitFor(() => expect(drawn()[0]).toBe('Any'));
    expect(selected()).toBe('Any');
    expect(drawn()).not.toContain('tool-09999');
  });
});
