import { fireEvent, screen, waitFor } from '@testing-library/react';
import type { UserEvent } from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import type { Tool } from '../../api/types';
import { fakeBackend, type FakeBackend } from '../../test/backend';
import { renderWithBackend, settle, toastTexts } from '../../test/render';
import { MultiToolInterfaceConfiguration } from './MultiToolInterfaceConfiguration';

vi.mock('../../api/invoke', () => ({ invoke: vi.fn() }));
vi.mock('../../api/dialog', () => ({ openCertificateDialog: vi.fn() }));

function backendWithTools(tools: Tool[]): FakeBackend {
  return fakeBackend({ get_configured_tools: () => tools });
}

async function renderPage(backend: FakeBackend, interfaceType: 'cryptoki' | 'pcsc' = 'cryptoki') {
  const rendered = renderWithBackend(
    <MultiToolInterfaceConfiguration
      displayName={interfaceType === 'cryptoki' ? 'Cryptoki' : 'PC/SC'}
      canBeDisabled={interfaceType !== 'cryptoki'}
      interfaceType={interfaceType}
    />,
    backend,
  );
  await settle();
  return rendered;
}

const entries = () => Array.from(document.querySelectorAll('.tool-menu__item')).map((e) => e.textContent);
const selected = () => Array.from(document.querySelectorAll('.tool-menu__item--selected')).map((e) => e.textContent);
const unsaved = () => Array.from(document.querySelectorAll('.tool-menu__item--unsaved')).map((e) => e.textContent);
const entry = (name: string) => screen.getByRole('link', { name });
const dialog = () => screen.queryByRole('alertdialog');
const newToolInput = () => screen.getByRole('textbox', { name: 'New tool' });
const newToolForm = () => newToolInput().closest('form')!;
const loadedTools = (backend: FakeBackend) => backend.callsOf('get_interface_configuration').map((c) => c.args.tool);

async function addTool(user: UserEvent, text: string) {
  await user.click(screen.getByRole('link', { name: 'Add tool' }));
  if (text !== '') await user.keyboard(text);
  await user.keyboard('{Enter}');
}

describe('tool list', () => {
  it('is asked once and selects its first entry, whose configuration the form loads', async () => {
    const backend = backendWithTools(['firefox', null]);
    await renderPage(backend, 'pcsc');

    expect(backend.callsOf('get_configured_tools')).toEqual([
      { cmd: 'get_configured_tools', args: { cryptographicInterface: 'pcsc' } },
    ]);
    expect(entries()).toEqual(['firefox', 'Any']);
    expect(selected()).toEqual(['firefox']);
    expect(backend.callsOf('get_interface_configuration')).toEqual([
      { cmd: 'get_interface_configuration', args: { cryptographicInterface: 'pcsc', tool: 'firefox' } },
    ]);
  });

  it('when the list cannot be loaded shows no entry and loads no configuration', async () => {
    const backend = fakeBackend({
      get_configured_tools: () => {
        throw "Couldn't get configured tools";
      },
    });
    await renderPage(backend);
    expect(entries()).toEqual([]);
    expect(loadedTools(backend)).toEqual([]);
    expect(toastTexts()).toEqual([]);
  });

  it('selecting another entry and back loads each configuration anew', async () => {
    const backend = backendWithTools(['ssh']);
    const { user } = await renderPage(backend);
    await user.click(entry('ssh'));
    await settle();
    await user.click(entry('Any'));
    await settle();

    expect(selected()).toEqual(['Any']);
    expect(loadedTools(backend)).toEqual([null, 'ssh', null]);
  });
});

describe('adding a tool', () => {
  it('shows a focused field with its hint, appends the typed name selected and marked, stores nothing', async () => {
    const backend = backendWithTools(['firefox']);
    const { user } = await renderPage(backend);

    await user.click(screen.getByRole('link', { name: 'Add tool' }));
    expect(newToolForm()).toHaveClass('tool-menu__form--visible');
    expect(newToolInput()).toHaveFocus();
    expect(newToolInput()).toHaveAttribute('placeholder', 'Tool name');
    expect(newToolInput()).toHaveAccessibleDescription('The program, e.g. firefox');
    await user.keyboard(' My Tool {Enter}');
    await settle();

    expect(entries()).toEqual(['Any', 'firefox', ' My Tool ']);
    expect(selected()).toEqual([' My Tool ']);
    expect(unsaved()).toEqual([' My Tool ']);
    expect(screen.getByText('not saved')).toBeInTheDocument();
    expect(newToolForm()).toHaveClass('tool-menu__form--invisible');
    expect(newToolInput()).toHaveValue('');
    // The form loads the new tool's configuration; nothing is written.
    expect(loadedTools(backend)).toEqual([null, ' My Tool ']);
    expect(backend.commands().filter((c) => !c.startsWith('get_'))).toEqual([]);
  });

  it('keeps the mark while the tool is not applied, and drops it once a save succeeds', async () => {
    const backend = fakeBackend({
      get_configured_tools: () => [],
      get_interface_configuration: () => ({ isEnabled: true, communicatorHostname: 'localhost', selectedGroup: '0x01' }),
      is_certificate_present: () => true,
      get_groups: () => [{ name: 'Signing', group_id: '0x01' }],
    });
    const { user } = await renderPage(backend, 'pcsc');
    await addTool(user, 'ssh');
    await settle();
    await user.click(entry('Any'));
    await settle();
    await user.click(entry('ssh'));
    await settle();
    expect(unsaved()).toEqual(['ssh']);
    expect(dialog()).toBeNull();
    // The forms cross-fade for a moment.
    await waitFor(() => expect(screen.getAllByRole('switch')).toHaveLength(1), { timeout: 3000 });
    await settle();

    await user.click(screen.getByRole('switch'));
    await user.click(screen.getByRole('button', { name: 'Apply' }));
    await settle();

    expect(backend.callsOf('set_interface_configuration').map((c) => c.args.tool)).toEqual(['ssh']);
    expect(unsaved()).toEqual([]);
    expect(entries()).toEqual(['Any', 'ssh']);
  });

  it.each([
    ['"Any"', 'Any', ['Any', 'firefox'], ['This tool is already present']],
    ['an existing name', 'firefox', ['Any', 'firefox'], ['This tool is already present']],
    ['the same name in other letter case', 'Firefox', ['Any', 'firefox', 'Firefox'], []],
    ['an empty field', '', ['Any', 'firefox'], []],
  ])('with %s', async (_case, text, expectedEntries, expectedToasts) => {
    const { user } = await renderPage(backendWithTools(['firefox']));
    await addTool(user, text);

    expect(entries()).toEqual(expectedEntries);
    expect(newToolForm()).toHaveClass('tool-menu__form--invisible');
    await waitFor(() => expect(toastTexts()).toEqual(expectedToasts));
  });

  it.each([
    ['Escape', async (user: UserEvent) => user.keyboard('{Escape}')],
    ['a click elsewhere', async (user: UserEvent) => user.click(document.body)],
  ])('%s closes the field and clears its text', async (_case, leave) => {
    const { user } = await renderPage(backendWithTools([]));
    await user.click(screen.getByRole('link', { name: 'Add tool' }));
    await user.keyboard('half');
    await leave(user);

    expect(newToolForm()).toHaveClass('tool-menu__form--invisible');
    expect(newToolInput()).toHaveValue('');
    expect(entries()).toEqual(['Any']);
  });
});

describe('removing a tool', () => {
  it('refuses to remove "Any", which has no remove control', async () => {
    const backend = backendWithTools(['firefox']);
    await renderPage(backend);
    fireEvent.keyDown(document.body, { key: 'Delete' });

    await waitFor(() => expect(toastTexts()).toEqual(["This option can't be removed"]));
    expect(dialog()).toBeNull();
    expect(entries()).toEqual(['Any', 'firefox']);
    expect(screen.queryByRole('button', { name: 'Remove Any' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Remove firefox' })).toBeInTheDocument();
    expect(backend.callsOf('remove_interface_configuration')).toEqual([]);
  });

  it('Delete asks first, naming the tool; confirming removes it, tells the back end and selects the first entry', async () => {
    const backend = backendWithTools(['firefox', null, 'ssh']);
    const { user } = await renderPage(backend, 'pcsc');
    expect(selected()).toEqual(['firefox']);

    fireEvent.keyDown(document.body, { key: 'Delete' });
    expect(dialog()).toHaveTextContent('Remove “firefox”?');
    expect(entries()).toEqual(['firefox', 'Any', 'ssh']);
    expect(screen.getByRole('button', { name: 'Remove' })).toHaveFocus();
    await user.keyboard('{Enter}');
    await settle();

    expect(dialog()).toBeNull();

    expect(entries()).toEqual(['Any', 'ssh']);
    expect(selected()).toEqual(['Any']);
    expect(backend.callsOf('remove_interface_configuration')).toEqual([
      { cmd: 'remove_interface_configuration', args: { cryptographicInterface: 'pcsc', tool: 'firefox' } },
    ]);
    expect(loadedTools(backend)).toEqual(['firefox', null]);
  });

  it.each([
    ['Escape', async (user: UserEvent) => user.keyboard('{Escape}')],
    ['Cancel', async (user: UserEvent) => user.click(screen.getByRole('button', { name: 'Cancel' }))],
  ])('%s in the confirmation keeps the tool', async (_case, cancel) => {
    const backend = backendWithTools(['firefox']);
    const { user } = await renderPage(backend);
    await user.click(screen.getByRole('button', { name: 'Remove firefox' }));
    expect(dialog()).toHaveTextContent('Remove “firefox”?');
    await cancel(user);

    expect(dialog()).toBeNull();
    expect(entries()).toEqual(['Any', 'firefox']);
    expect(backend.callsOf('remove_interface_configuration')).toEqual([]);
  });

  it('the remove control of an entry not selected removes that entry and keeps the selection', async () => {
    const backend = backendWithTools(['firefox', 'ssh']);
    const { user } = await renderPage(backend);
    await user.click(entry('ssh'));
    await settle();
    await user.click(screen.getByRole('button', { name: 'Remove firefox' }));
    await user.click(screen.getByRole('button', { name: 'Remove' }));
    await settle();

    expect(entries()).toEqual(['Any', 'ssh']);
    expect(selected()).toEqual(['ssh']);
    expect(backend.callsOf('remove_interface_configuration').map((c) => c.args.tool)).toEqual(['firefox']);
  });

  it('a failed removal shows nothing and keeps the entry gone', async () => {
    const backend = fakeBackend({
      get_configured_tools: () => ['firefox'],
      remove_interface_configuration: () => {
        throw 'Could not get interface configuration';
      },
    });
    const { user } = await renderPage(backend);
    await user.click(entry('firefox'));
    fireEvent.keyDown(document.body, { key: 'Delete' });
    await user.click(screen.getByRole('button', { name: 'Remove' }));
    await settle();

    expect(entries()).toEqual(['Any']);
    expect(toastTexts()).toEqual([]);
  });

  it('does not act while typing in a text field', async () => {
    const backend = backendWithTools(['firefox', null]);
    const { user } = await renderPage(backend);
    await user.click(screen.getByRole('link', { name: 'Add tool' }));
    await user.keyboard('ab{ArrowLeft}{Delete}');

    expect(newToolInput()).toHaveValue('a');
    expect(entries()).toEqual(['firefox', 'Any']);
    expect(backend.callsOf('remove_interface_configuration')).toEqual([]);
  });

  it('stops listening once the page is gone', async () => {
    const backend = backendWithTools(['firefox', null]);
    const { unmount } = await renderPage(backend);
    unmount();
    fireEvent.keyDown(document.body, { key: 'Delete' });
    expect(backend.callsOf('remove_interface_configuration')).toEqual([]);
  });
});
