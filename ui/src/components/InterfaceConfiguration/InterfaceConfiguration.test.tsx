import { act, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { CryptographicInterface, FrontEndInterfaceConfiguration, Group } from '../../api/types';
import { CERTIFICATE_SUMMARY, deferred, fakeBackend, type FakeBackend } from '../../test/backend';
import { answerDialogWith, hintOf, renderWithBackend, settle, toastTexts, toasts } from '../../test/render';
import { chosenGroupOption, groupOptions } from '../GroupSelect/GroupSelect';
import { PROCESS_WARNING_TEXT } from '../ProcessWarning/ProcessWarning';
import { InterfaceConfiguration, TAKES_EFFECT_ON_APPLY } from './InterfaceConfiguration';

vi.mock('../../api/invoke', () => ({ invoke: vi.fn() }));
vi.mock('../../api/dialog', () => ({ openCertificateDialog: vi.fn() }));

const GROUPS: Group[] = [
  { name: 'Signing', group_id: '0x0123456789ABCDEF0123456789ABCDEF' },
  { name: 'Backup', group_id: '0xFEDCBA9876543210FEDCBA9876543210' },
];

const PAGES: Record<CryptographicInterface, { displayName: string; canBeDisabled: boolean; toolName: string }> = {
  webauthn: { displayName: 'WebAuthn', canBeDisabled: true, toolName: 'All' },
  cryptoki: { displayName: 'Cryptoki', canBeDisabled: false, toolName: 'Any' },
  pcsc: { displayName: 'PC/SC', canBeDisabled: true, toolName: 'Any' },
};

function stored(overrides: Partial<FrontEndInterfaceConfiguration> = {}): FrontEndInterfaceConfiguration {
  return { isEnabled: true, communicatorHostname: 'localhost', selectedGroup: GROUPS[0].group_id, ...overrides };
}

// A back end holding `configuration`, with a certificate for the hosts in `certificates`.
function backendWith(
  configuration: FrontEndInterfaceConfiguration | null,
  certificates: string[] = [],
  extra: Parameters<typeof fakeBackend>[0] = {},
): FakeBackend {
  return fakeBackend({
    get_interface_configuration: () => configuration,
    is_certificate_present: (args) => certificates.includes(args.communicatorHostname as string),
    get_groups: () => GROUPS,
    ...extra,
  });
}

function renderForm(interfaceType: CryptographicInterface, backend: FakeBackend) {
  const page = PAGES[interfaceType];
  return renderWithBackend(
    <InterfaceConfiguration
      displayName={page.displayName}
      canBeDisabled={page.canBeDisabled}
      interfaceType={interfaceType}
      tool={{ displayName: page.toolName, tool: null }}
    />,
    backend,
  );
}

const hostInput = () => screen.getByLabelText('Communicator Host');
const groupInput = () => screen.getByLabelText('Group');
const certificateButton = () => screen.getByRole('button', { name: /^Communicator Cert/ });
const applyButton = () => screen.getByRole('button', { name: 'Apply' });
const enableSwitch = () => screen.getByRole('switch');
// The reason shown under a field ('enable', 'host', 'certificate', 'group', 'save'), or null.
const reasonUnder = (field: string) =>
  document.querySelector<HTMLElement>(`.interface-configuration__reason--${field} [role="alert"]`);

async function renderLoaded(interfaceType: CryptographicInterface, backend: FakeBackend) {
  const rendered = renderForm(interfaceType, backend);
  await settle();
  return rendered;
}

describe('a form with nothing stored', () => {
  it.each([
    ['webauthn', false, false],
    ['cryptoki', true, true],
    ['pcsc', false, false],
  ] as const)('%s: switch on=%s, disabled=%s, placeholders, only the load was asked', async (it_, on, disabled) => {
    const backend = fakeBackend();
    await renderLoaded(it_, backend);

    expect(enableSwitch()).toHaveProperty('checked', on);
    if (disabled) expect(enableSwitch()).toBeDisabled();
    else expect(enableSwitch()).toBeEnabled();
    expect(screen.getByText('Select an option')).toBeInTheDocument();
    expect(certificateButton()).toHaveTextContent('(none)');
    expect(certificateButton()).toBeDisabled();
    expect(screen.getByText('Select a group')).toBeInTheDocument();
    expect(groupInput()).toBeDisabled();
    expect(hostInput()).toHaveProperty('disabled', !on);
    expect(backend.calls).toEqual([
      { cmd: 'get_interface_configuration', args: { cryptographicInterface: it_, tool: null } },
    ]);
  });

  it('a failed load leaves the initial values and asks nothing more', async () => {
    const backend = fakeBackend({
      get_interface_configuration: () => {
        throw 'Could not get interface configuration';
      },
    });
    await renderLoaded('pcsc', backend);
    expect(backend.commands()).toEqual(['get_interface_configuration']);
    expect(enableSwitch()).not.toBeChecked();
    expect(toasts()).toHaveLength(0);
  });
});

describe('loading a stored configuration', () => {
  it('asks certificate, process state, then group loading, and shows the stored values', async () => {
    const backend = backendWith(stored(), ['localhost']);
    const { user } = await renderLoaded('webauthn', backend);

    expect(backend.commands()).toEqual([
      'get_interface_configuration',
      'is_certificate_present',
      'is_interface_process_running',
      'is_certificate_present',
      'get_groups',
      'get_stored_certificate',
    ]);
    expect(backend.callsOf('get_groups')[0].args).toEqual({ communicatorHostname: 'localhost' });
    expect(enableSwitch()).toBeChecked();
    expect(screen.getByText('localhost')).toBeInTheDocument();
    expect(screen.getByText('Signing')).toBeInTheDocument();
    expect(screen.getByText('0x01234567...6789ABCDEF')).toBeInTheDocument();
    // The whole identifier, for a box too narrow for the shortened one.
    expect(await hintOf(user, document.querySelector('.group-select__hint')!)).toBe(
      'Signing\n0x0123456789ABCDEF0123456789ABCDEF',
    );
    expect(certificateButton()).toHaveTextContent('(stored)');
  });

  it('a Cryptoki form does not ask for a process', async () => {
    const backend = backendWith(stored(), ['localhost']);
    await renderLoaded('cryptoki', backend);
    expect(backend.commands()).not.toContain('is_interface_process_running');
  });

  it('without a certificate asks no groups and keeps the group box disabled', async () => {
    const backend = backendWith(stored(), []);
    await renderLoaded('cryptoki', backend);
    expect(backend.commands()).not.toContain('get_groups');
    expect(groupInput()).toBeDisabled();
  });
});

describe('validation on Apply', () => {
  it.each([
    ['no host (and no certificate)', null, 'cryptoki', false, 'host', 'Communicator hostname is not set'],
    ['a host but no group (and no certificate)', stored({ selectedGroup: '' }), 'cryptoki', false, 'group', 'Group is not set'],
    ['host and group but no certificate', stored(), 'cryptoki', false, 'certificate', 'Missing certificate'],
    ['switching off without a certificate', stored(), 'pcsc', true, 'certificate', 'Missing certificate'],
  ] as const)('with %s says only "%s" under the field, and sends nothing', async (_case, config, it_, toggle, field, message) => {
    const backend = backendWith(config, []);
    const { user } = await renderLoaded(it_, backend);
    if (toggle) await user.click(enableSwitch());
    const before = backend.calls.length;

    await user.click(applyButton());

    await waitFor(() => expect(reasonUnder(field)).toHaveTextContent(message));
    expect(document.querySelectorAll('.field-reason')).toHaveLength(1);
    expect(toasts()).toHaveLength(0);
    expect(backend.calls.length).toBe(before);
  });

  it('a validation reason goes once the field is set, and the next rule speaks at the next Apply', async () => {
    const backend = backendWith(stored({ selectedGroup: '' }), ['localhost']);
    const { user } = await renderLoaded('cryptoki', backend);
    await user.click(applyButton());
    await waitFor(() => expect(reasonUnder('group')).toHaveTextContent('Group is not set'));

    await user.click(groupInput());
    await user.click(await screen.findByText('Backup'));
    expect(reasonUnder('group')).toBeNull();
    await user.click(applyButton());
    await screen.findByText('Configuration saved');
    expect(document.querySelector('.field-reason')).toBeNull();
  });
});

describe('Apply', () => {
  it('with unchanged values sends nothing and shows nothing', async () => {
    const backend = backendWith(stored(), ['localhost']);
    const { user } = await renderLoaded('webauthn', backend);
    const before = backend.calls.length;

    await user.click(applyButton());
    await settle();

    expect(backend.calls.length).toBe(before);
    expect(toasts()).toHaveLength(0);
  });

  it('a failed save says why under Apply until the next Apply, which tries again', async () => {
    let failing = true;
    const backend = backendWith(stored(), ['localhost'], {
      set_interface_configuration: () => {
        if (failing) throw 'Could not store interface configuration';
        return null;
      },
    });
    const { user } = await renderLoaded('cryptoki', backend);
    await user.click(groupInput());
    await user.click(await screen.findByText('Backup'));

    await user.click(applyButton());
    await waitFor(() => expect(reasonUnder('save')).toHaveTextContent('Failed to save configuration'));
    expect(reasonUnder('save')).toHaveTextContent('Could not store interface configuration');
    // The notification says what happened; the reason stands in the form.
    expect(toastTexts()).toEqual(['Failed to save configuration']);

    failing = false;
    await user.click(applyButton());
    await screen.findByText('Configuration saved');
    expect(reasonUnder('save')).toBeNull();
    expect(backend.callsOf('set_interface_configuration')).toHaveLength(2);
  });

  it('every click on Apply is carried out, in order, also while an earlier save is on its way', async () => {
    const first = deferred<null>();
    let saves = 0;
    const backend = backendWith(stored(), ['localhost'], {
      set_interface_configuration: () => (++saves === 1 ? first.promise : null),
    });
    const { user } = await renderLoaded('cryptoki', backend);
    await user.click(groupInput());
    await user.click(await screen.findByText('Backup'));
    await user.click(applyButton());
    await user.click(groupInput());
    await user.click(await screen.findByText('Signing'));
    await user.click(applyButton());
    await settle();
    // The second waits for the first, so the last one chosen is what stays stored.
    expect(backend.callsOf('set_interface_configuration')).toHaveLength(1);

    await act(async () => first.resolve(null));
    await settle();
    expect(backend.callsOf('set_interface_configuration').map((c) => (c.args.configuration as FrontEndInterfaceConfiguration).selectedGroup)).toEqual([
      GROUPS[1].group_id,
      GROUPS[0].group_id,
    ]);
  });

  it('sends the current configuration for the form tool, keys in order', async () => {
    const backend = backendWith(stored(), ['localhost']);
    const { user } = await renderLoaded('cryptoki', backend);
    await user.click(groupInput());
    await user.click(await screen.findByText('Backup'));
    await user.click(applyButton());

    await screen.findByText('Configuration saved');
    const [save] = backend.callsOf('set_interface_configuration');
    expect(save.args).toEqual({
      cryptographicInterface: 'cryptoki',
      tool: null,
      configuration: stored({ selectedGroup: GROUPS[1].group_id }),
    });
    expect(Object.keys(save.args.configuration as object)).toEqual(['isEnabled', 'communicatorHostname', 'selectedGroup']);
  });

  it.each([
    ['webauthn', false, 'spawn_interface_process'],
    ['webauthn', true, 'kill_interface_process'],
    ['pcsc', false, 'spawn_interface_process'],
    ['pcsc', true, 'kill_interface_process'],
  ] as const)('%s switched from enabled=%s sends %s, then saves', async (it_, wasEnabled, command) => {
    const backend = backendWith(stored({ isEnabled: wasEnabled }), ['localhost']);
    const { user } = await renderLoaded(it_, backend);
    const before = backend.calls.length;

    await user.click(enableSwitch());
    expect(screen.getByText(TAKES_EFFECT_ON_APPLY)).toBeInTheDocument();
    expect(enableSwitch()).toHaveAccessibleDescription(TAKES_EFFECT_ON_APPLY);
    await user.click(applyButton());

    await screen.findByText('Interface process toggled successfully');
    await screen.findByText('Configuration saved');
    expect(screen.queryByText(TAKES_EFFECT_ON_APPLY)).not.toBeInTheDocument();
    expect(backend.calls.slice(before)).toEqual([
      { cmd: command, args: { creatableInterface: it_ } },
      { cmd: 'is_interface_process_running', args: { creatableInterface: it_ } },
      {
        cmd: 'set_interface_configuration',
        args: { cryptographicInterface: it_, tool: null, configuration: stored({ isEnabled: !wasEnabled }) },
      },
    ]);
  });

  const missing = 'The FIDO emulator "softfido" was not found on PATH: install it, or add its folder to PATH.';
  it.each([
    // [on/off stored, process command, what runs afterwards]
    [false, 'spawn_interface_process', 'Could not spawn process', false],
    [true, 'kill_interface_process', 'Could not kill process', true],
  ] as const)(
    'a failed process change (from enabled=%s, %s) says why by the switch and still saves the rest, with what runs',
    async (wasEnabled, command, failure, running) => {
      const change = deferred<null>();
      const backend = backendWith(stored({ isEnabled: wasEnabled }), ['localhost'], {
        [command]: () => change.promise,
        is_interface_process_running: () => running,
      });
      const { user } = await renderLoaded('webauthn', backend);
      // The boxes take input only while the switch is on.
      if (wasEnabled) {
        await user.click(groupInput());
        await user.click(await screen.findByText('Backup'));
        await user.click(enableSwitch());
      } else {
        await user.click(enableSwitch());
        await user.click(groupInput());
        await user.click(await screen.findByText('Backup'));
      }
      await user.click(applyButton());

      await screen.findByText('Toggling interface process...');
      await act(async () => change.reject(`${failure}\n${missing}`));
      await settle();

      expect(reasonUnder('enable')).toHaveTextContent('Could not toggle interface process');
      expect(reasonUnder('enable')).toHaveTextContent(missing);
      expect(enableSwitch()).toHaveAccessibleDescription(/Could not toggle interface process/);
      await waitFor(() => expect(toastTexts()).toEqual(['Could not toggle interface process', 'Configuration saved']));
      // The group chosen in the same Apply is kept, with the on/off state that runs.
      expect(backend.callsOf('set_interface_configuration').map((c) => c.args.configuration)).toEqual([
        stored({ isEnabled: running, selectedGroup: GROUPS[1].group_id }),
      ]);
      expect(enableSwitch()).toHaveProperty('checked', running);
      expect(screen.queryByText(TAKES_EFFECT_ON_APPLY)).not.toBeInTheDocument();

      // The reason stays until the switch is used again.
      await user.click(enableSwitch());
      expect(reasonUnder('enable')).toBeNull();
    },
  );

  it('a failed process change with nothing else changed saves nothing', async () => {
    const backend = backendWith(stored({ isEnabled: false }), ['localhost'], {
      spawn_interface_process: () => {
        throw `Could not spawn process\n${missing}`;
      },
      is_interface_process_running: () => false,
    });
    const { user } = await renderLoaded('pcsc', backend);
    await user.click(enableSwitch());
    await user.click(applyButton());
    await waitFor(() => expect(reasonUnder('enable')).toHaveTextContent(missing));
    expect(backend.callsOf('set_interface_configuration')).toHaveLength(0);
    expect(enableSwitch()).not.toBeChecked();
    await waitFor(() => expect(toastTexts()).toEqual(['Could not toggle interface process']));
  });

  it('says the switch takes effect on Apply only while it differs from what is applied', async () => {
    const backend = backendWith(stored({ isEnabled: false }), ['localhost']);
    const { user } = await renderLoaded('pcsc', backend);
    expect(screen.queryByText(TAKES_EFFECT_ON_APPLY)).not.toBeInTheDocument();
    await user.click(enableSwitch());
    expect(screen.getByText(TAKES_EFFECT_ON_APPLY)).toBeInTheDocument();
    await user.click(enableSwitch());
    expect(screen.queryByText(TAKES_EFFECT_ON_APPLY)).not.toBeInTheDocument();
  });

  it('changing only the group of an enabled WebAuthn configuration leaves the process alone', async () => {
    const backend = backendWith(stored(), ['localhost']);
    const { user } = await renderLoaded('webauthn', backend);
    const before = backend.calls.length;
    await user.click(groupInput());
    await user.click(await screen.findByText('Backup'));
    await user.click(applyButton());

    await screen.findByText('Configuration saved');
    expect(backend.commands().slice(before)).toEqual(['set_interface_configuration']);
  });

  it('with no tool chosen yet saves nothing', async () => {
    const backend = fakeBackend();
    const { user } = renderWithBackend(
      <InterfaceConfiguration displayName="Cryptoki" canBeDisabled={false} interfaceType="cryptoki" />,
      backend,
    );
    await user.click(applyButton());
    await settle();
    expect(backend.calls).toEqual([]);
  });
});

describe('group box value', () => {
  const options = groupOptions([
    { name: 'A', group_id: '0x0A' },
    { name: 'B', group_id: '0x0B' },
    { name: 'B twin', group_id: '0x0B' },
  ]);

  it.each([
    ['a unique match', '0x0A', 'A'],
    ['no match', '0x0C', null],
    ['two groups with the id', '0x0B', null],
    ['an empty selection', '', null],
  ])('%s shows %j', (_case, selectedGroup, label) => {
    expect(chosenGroupOption(options, selectedGroup)?.label ?? null).toBe(label);
  });

  it('a stored group missing from the list shows the placeholder yet passes validation', async () => {
    const backend = backendWith(stored({ selectedGroup: '0x99' }), ['localhost']);
    const { user } = await renderLoaded('pcsc', backend);
    expect(screen.getByText('Select a group')).toBeInTheDocument();

    await user.click(enableSwitch());
    await user.click(applyButton());

    await screen.findByText('Configuration saved');
    expect(backend.callsOf('set_interface_configuration')[0].args.configuration).toEqual(
      stored({ isEnabled: false, selectedGroup: '0x99' }),
    );
  });
});

describe('group loading failures', () => {
  it('say why under the group box, not in a notification, for the host they belong to', async () => {
    const backend = backendWith(stored(), ['localhost', 'communicator.tarnwell.dev'], {
      get_groups: () => {
        throw 'Could not get groups';
      },
    });
    const { user } = await renderLoaded('cryptoki', backend);
    await waitFor(() => expect(reasonUnder('group')).toHaveTextContent('Failed to fetch groups from "localhost"'));
    expect(reasonUnder('group')).toHaveTextContent('Could not get groups');

    await user.click(hostInput());
    await user.click(await screen.findByText('communicator.tarnwell.dev'));
    await settle();

    expect(backend.callsOf('get_groups')).toHaveLength(2);
    expect(reasonUnder('group')).toHaveTextContent('Failed to fetch groups from "communicator.tarnwell.dev"');
    expect(document.querySelectorAll('.field-reason')).toHaveLength(1);
    expect(toasts()).toHaveLength(0);
  });

  it.each([
    'The host could not be reached: the connection was refused.',
    'The communicator did not answer in time.',
    "The host's certificate is not signed by the chosen certificate.",
    "The host's name is not in its certificate.",
    'The communicator answered with an error: PERMISSION_DENIED: not for this client',
  ])('say why under the fixed line and offer a retry: %s', async (reason) => {
    let failing = true;
    const backend = backendWith(stored(), ['localhost'], {
      get_groups: () => {
        if (failing) throw `Could not get groups\n${reason}`;
        return GROUPS;
      },
    });
    const { user } = await renderLoaded('cryptoki', backend);

    await waitFor(() => expect(reasonUnder('group')).toHaveTextContent('Failed to fetch groups from "localhost"'));
    expect(reasonUnder('group')!.querySelector('.field-reason__detail')).toHaveTextContent(reason);
    expect(groupInput()).toHaveAccessibleErrorMessage(`Failed to fetch groups from "localhost"${reason}`);
    expect(screen.getByText('Groups not loaded')).toBeInTheDocument();
    expect(screen.queryByText('No groups found')).not.toBeInTheDocument();

    failing = false;
    await user.click(screen.getByRole('button', { name: 'Retry loading groups' }));
    await settle();
    expect(backend.callsOf('get_groups')).toHaveLength(2);
    await user.click(groupInput());
    expect(await screen.findByText('Backup')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Retry loading groups' })).not.toBeInTheDocument();
    expect(reasonUnder('group')).toBeNull();
  });
});

describe('group loading in progress', () => {
  it('shows "Loading groups…", in the box and in its menu, until the answer', async () => {
    const fetched = deferred<unknown>();
    const backend = backendWith(stored(), ['localhost'], { get_groups: () => fetched.promise });
    const { user } = await renderLoaded('cryptoki', backend);

    expect(screen.getByText('Loading groups…')).toBeInTheDocument();
    expect(document.querySelector('[aria-busy="true"]')).not.toBeNull();
    await user.click(groupInput());
    expect(screen.getAllByText('Loading groups…')).toHaveLength(2);
    expect(screen.queryByText('No groups found')).not.toBeInTheDocument();
    expect(screen.queryAllByRole('option')).toHaveLength(0);

    await act(async () => fetched.resolve(GROUPS));
    await settle();
    expect(screen.queryByText('Loading groups…')).not.toBeInTheDocument();
    // The open menu now lists the groups.
    expect(await screen.findByText('Backup')).toBeInTheDocument();
  });

  it('closes a menu opened while loading once the fetch fails, leaving the reason in sight', async () => {
    const fetched = deferred<unknown>();
    const backend = backendWith(stored(), ['localhost'], { get_groups: () => fetched.promise });
    const { user } = await renderLoaded('cryptoki', backend);
    await user.click(groupInput());
    expect(screen.getAllByText('Loading groups…')).toHaveLength(2);

    await act(async () => fetched.reject('Could not get groups\nThe communicator did not answer in time.'));
    await settle();
    expect(document.querySelector('.group-select__menu')).toBeNull();
    expect(reasonUnder('group')).toHaveTextContent('The communicator did not answer in time.');
    await user.click(groupInput());
    expect(document.querySelector('.group-select__menu')).toBeNull();
  });

  it('explains a group box disabled for want of a certificate', async () => {
    const { user } = await renderLoaded('cryptoki', backendWith(stored(), []));
    expect(await hintOf(user, groupInput().closest('.group-select__hint')!)).toBe(
      "Choose the communicator's certificate first",
    );
  });
});

describe('host box', () => {
  it('offers the default public host first, then localhost', async () => {
    const { user } = await renderLoaded('cryptoki', fakeBackend());
    await user.click(hostInput());
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['communicator.tarnwell.dev', 'localhost']);
  });

  it('choosing a host empties the group box at once and loads that host', async () => {
    const check = deferred<boolean>();
    const backend = backendWith(stored(), ['localhost'], {
      is_certificate_present: (args) => (args.communicatorHostname === 'localhost' ? true : check.promise),
    });
    const { user } = await renderLoaded('cryptoki', backend);
    expect(screen.getByText('Signing')).toBeInTheDocument();

    await user.click(hostInput());
    await user.click(await screen.findByText('communicator.tarnwell.dev'));

    // Until the back end has answered for the new host, nothing of the old one is shown.
    expect(screen.getByText('Select a group')).toBeInTheDocument();
    expect(groupInput()).toBeDisabled();
    expect(certificateButton()).toHaveTextContent('(none)');
    expect(backend.calls.at(-1)).toEqual({
      cmd: 'is_certificate_present',
      args: { communicatorHostname: 'communicator.tarnwell.dev' },
    });
    await user.click(applyButton());
    await screen.findByText('Group is not set');
  });

  it('creating a host asks for its stored certificate and loads its groups', async () => {
    // The host was typed for another tool before; its certificate is stored already.
    const backend = backendWith(stored({ communicatorHostname: '' }), ['My.Host']);
    const { user } = await renderLoaded('cryptoki', backend);
    const before = backend.calls.length;

    await user.type(hostInput(), 'My.Host');
    expect(await screen.findByText('Create "My.Host"')).toBeInTheDocument();
    await user.keyboard('{Enter}');
    await settle();

    expect(screen.getByText('My.Host')).toBeInTheDocument();
    expect(certificateButton()).toHaveTextContent('(stored)');
    expect(backend.calls.slice(before).map((c) => [c.cmd, c.args.communicatorHostname])).toEqual([
      ['is_certificate_present', 'My.Host'],
      ['get_groups', 'My.Host'],
      ['get_stored_certificate', 'My.Host'],
    ]);
    await user.click(groupInput());
    await user.click(await screen.findByText('Backup'));
    await user.click(applyButton());
    await screen.findByText('Configuration saved');
    expect(backend.callsOf('set_interface_configuration')[0].args.configuration).toEqual(
      stored({ communicatorHostname: 'My.Host', selectedGroup: GROUPS[1].group_id }),
    );
  });

  it.each(['LOCALHOST', 'Communicator.Tarnwell.Dev'])('offers no Create entry for %j, an existing entry', async (text) => {
    const { user } = await renderLoaded('cryptoki', fakeBackend());
    await user.type(hostInput(), text);
    expect(screen.queryByText(/^Create "/)).not.toBeInTheDocument();
  });

  it.each(['certificate', 'groups'] as const)(
    'drops a %s reply that arrives after the user moved to another host',
    async (stage) => {
      const slow = deferred<unknown>();
      const localGroups = [{ name: 'Local only', group_id: '0x01' }];
      const backend = backendWith(null, ['localhost', 'communicator.tarnwell.dev'], {
        is_certificate_present: (args) =>
          stage === 'certificate' && args.communicatorHostname === 'localhost' ? slow.promise : true,
        get_groups: (args) => (args.communicatorHostname === 'localhost' ? slow.promise : GROUPS),
      });
      const { user } = await renderLoaded('cryptoki', backend);
      await user.click(hostInput());
      await user.click(await screen.findByText('localhost'));
      await user.click(hostInput());
      await user.click(await screen.findByText('communicator.tarnwell.dev'));
      await settle();

      await act(async () => slow.resolve(stage === 'certificate' ? true : localGroups));
      await settle();

      const asked = backend.callsOf('get_groups').map((c) => c.args.communicatorHostname);
      expect(asked).toEqual(stage === 'certificate' ? ['communicator.tarnwell.dev'] : ['localhost', 'communicator.tarnwell.dev']);
      await user.click(groupInput());
      expect(screen.getByText('Signing')).toBeInTheDocument();
      expect(screen.queryByText('Local only')).not.toBeInTheDocument();
    },
  );
});

describe('certificate button', () => {
  it('checks the chosen file, loads the groups with it and stores nothing before Apply', async () => {
    const check = deferred<unknown>();
    const backend = backendWith(stored({ selectedGroup: '' }), [], {
      check_certificate_file: () => check.promise,
    });
    const { user } = await renderLoaded('cryptoki', backend);
    answerDialogWith('/home/user/certificates/localhost-ca.pem');
    const before = backend.calls.length;

    await user.click(certificateButton());
    // The flag waits for the back end's word on the file.
    expect(certificateButton()).toHaveTextContent('(none)');
    expect(groupInput()).toBeDisabled();

    await act(async () => check.resolve(CERTIFICATE_SUMMARY));
    await settle();
    expect(certificateButton()).toHaveTextContent('localhost-ca.pem');
    expect(await hintOf(user, certificateButton())).toBe(
      '/home/user/certificates/localhost-ca.pem\nSubject: CN=Test CA\nExpires: 2027-01-05',
    );
    expect(backend.calls.slice(before)).toEqual([
      { cmd: 'check_certificate_file', args: { certificatePath: '/home/user/certificates/localhost-ca.pem' } },
      { cmd: 'is_certificate_present', args: { communicatorHostname: 'localhost' } },
      {
        cmd: 'get_groups',
        args: { communicatorHostname: 'localhost', certificatePath: '/home/user/certificates/localhost-ca.pem' },
      },
    ]);

    await user.click(groupInput());
    await user.click(await screen.findByText('Backup'));
    const beforeApply = backend.calls.length;
    await user.click(applyButton());
    await screen.findByText('Configuration saved');
    expect(backend.commands().slice(beforeApply)).toEqual(['store_communicator_certificate', 'set_interface_configuration']);
    expect(backend.callsOf('store_communicator_certificate')[0].args).toEqual({
      certificatePath: '/home/user/certificates/localhost-ca.pem',
      communicatorHostname: 'localhost',
    });
  });

  it('refuses a file without a certificate: says so, stores and fetches nothing', async () => {
    const backend = backendWith(stored({ selectedGroup: '' }), [], {
      check_certificate_file: () => {
        throw 'This file holds no certificate';
      },
    });
    const { user } = await renderLoaded('cryptoki', backend);
    answerDialogWith('/home/user/garbage.pem');
    const before = backend.calls.length;

    await user.click(certificateButton());
    await waitFor(() => expect(reasonUnder('certificate')).toHaveTextContent('This file holds no certificate'));
    expect(toasts()).toHaveLength(0);

    expect(certificateButton()).toHaveTextContent('(none)');
    expect(groupInput()).toBeDisabled();
    expect(backend.commands().slice(before)).toEqual(['check_certificate_file']);
  });

  it('a store that fails on Apply says why, saves nothing and keeps the stored flag', async () => {
    const backend = backendWith(stored(), [], {
      store_communicator_certificate: () => {
        throw 'Could not store certificate file';
      },
    });
    const { user } = await renderLoaded('cryptoki', backend);
    answerDialogWith('/home/user/new.pem');
    await user.click(certificateButton());
    await settle();

    await user.click(applyButton());
    await waitFor(() => expect(reasonUnder('certificate')).toHaveTextContent('Could not store certificate file'));
    await settle();
    expect(backend.callsOf('set_interface_configuration')).toHaveLength(0);
    expect(toastTexts()).not.toContain('Configuration saved');

    // The file is still only the chosen one: the back end still stores nothing for the host.
    await user.click(hostInput());
    await user.click(await screen.findByText('communicator.tarnwell.dev'));
    await settle();
    expect(certificateButton()).toHaveTextContent('(none)');
    await user.click(hostInput());
    await user.click(await screen.findByText('localhost'));
    await settle();
    expect(certificateButton()).toHaveTextContent('new.pem');
  });

  it('a new certificate alone is stored and confirmed by Apply', async () => {
    const backend = backendWith(stored(), ['localhost']);
    const { user } = await renderLoaded('cryptoki', backend);
    answerDialogWith('/home/user/renewed.pem');
    await user.click(certificateButton());
    await settle();
    await user.click(applyButton());
    await screen.findByText('Configuration saved');
    expect(backend.commands().filter((c) => c.startsWith('s'))).toEqual([
      'store_communicator_certificate',
      'set_interface_configuration',
    ]);
  });

  it('names a chosen file only for the host it was chosen for', async () => {
    const backend = backendWith(stored(), ['communicator.tarnwell.dev']);
    const { user } = await renderLoaded('cryptoki', backend);
    answerDialogWith('/home/user/local.pem');
    await user.click(certificateButton());
    await settle();
    expect(certificateButton()).toHaveTextContent('local.pem');

    await user.click(hostInput());
    await user.click(await screen.findByText('communicator.tarnwell.dev'));
    await settle();
    expect(certificateButton()).toHaveTextContent('(stored)');
    expect(backend.callsOf('get_groups').at(-1)?.args).toEqual({ communicatorHostname: 'communicator.tarnwell.dev' });
  });

  it.each([
    [false, 'Subject: CN=Test CA\nExpires: 2027-01-05', '(stored)'],
    [true, 'Subject: CN=Test CA\nExpired: 2027-01-05', /\(stored\) ?\(expired\)$/],
  ])('shows the stored certificate\'s subject and expiry (expired=%s)', async (expired, title, label) => {
    const backend = backendWith(stored(), ['localhost'], {
      get_stored_certificate: () => ({ ...CERTIFICATE_SUMMARY, expired }),
    });
    const { user } = await renderLoaded('cryptoki', backend);
    expect(await hintOf(user, certificateButton())).toBe(title);
    expect(certificateButton()).toHaveTextContent(label);
  });

  it('a cancelled dialog changes nothing', async () => {
    const backend = backendWith(stored(), []);
    const { user } = await renderLoaded('cryptoki', backend);
    answerDialogWith(null);
    const before = backend.calls.length;

    await user.click(certificateButton());
    await settle();

    expect(certificateButton()).toHaveTextContent('(none)');
    expect(backend.calls.length).toBe(before);
  });

  it('is disabled while no host is set', async () => {
    await renderLoaded('cryptoki', fakeBackend());
    expect(certificateButton()).toBeDisabled();
  });
});

describe('process warning', () => {
  const warning = () => screen.queryByText(PROCESS_WARNING_TEXT);

  it.each([
    ['webauthn', true, false, true],
    ['pcsc', true, false, true],
    ['webauthn', true, true, false],
    ['webauthn', false, false, false],
    ['cryptoki', true, false, false],
  ] as const)('%s enabled=%s running=%s: shown=%s', async (it_, isEnabled, running, shown) => {
    const backend = backendWith(stored({ isEnabled }), ['localhost'], {
      is_interface_process_running: () => running,
    });
    await renderLoaded(it_, backend);
    if (shown) expect(warning()).toBeInTheDocument();
    else expect(warning()).not.toBeInTheDocument();
  });
});
