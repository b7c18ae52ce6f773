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
const entry = (name: string) => screen.getByRole('link', { name });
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
  it('shows a focused field, appends the typed name unselected and sends nothing', async () => {
    const backend = backendWithTools(['firefox']);
    const { user } = await renderPage(backend);
    const before = backend.calls.length;

    await user.click(screen.getByRole('link', { name: 'Add tool' }));
    expect(newToolForm()).toHaveClass('tool-menu__form--visible');
    expect(newToolInput()).toHaveFocus();
    await user.keyboard(' My Tool {Enter}');

    expect(entries()).toEqual(['Any', 'firefox', ' My Tool ']);
    expect(selected()).toEqual(['Any']);
    expect(newToolForm()).toHaveClass('tool-menu__form--invisible');
    expect(newToolInput()).toHaveValue('');
    // Only the read-only ask for the seen names, to offer them; nothing is saved.
    expect(backend.commands().slice(before)).toEqual(['get_seen_tools']);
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

describe('removing a tool with Delete', () => {
  it('refuses to remove "Any"', async () => {
    const backend = backendWithTools(['firefox']);
    await renderPage(backend);
    fireEvent.keyDown(document.body, { key: 'Delete' });

    await waitFor(() => expect(toastTexts()).toEqual(["This option can't be removed"]));
    expect(entries()).toEqual(['Any', 'firefox']);
    expect(backend.callsOf('remove_interface_configuration')).toEqual([]);
  });

  it('removes the selected tool, tells the back end and selects the first entry', async () => {
    const backend = backendWithTools(['firefox', null, 'ssh']);
    await renderPage(backend, 'pcsc');
    expect(selected()).toEqual(['firefox']);

    fireEvent.keyDown(document.body, { key: 'Delete' });
    await settle();

    expect(entries()).toEqual(['Any', 'ssh']);
    expect(selected()).toEqual(['Any']);
    expect(backend.callsOf('remove_interface_configuration')).toEqual([
      { cmd: 'remove_interface_configuration', args: { cryptographicInterface: 'pcsc', tool: 'firefox' } },
    ]);
    expect(loadedTools(backend)).toEqual(['firefox', null]);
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
