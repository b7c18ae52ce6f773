import { beforeEach, describe, expect, it, vi } from 'vitest';
import * as api from './commands';
import { invoke } from './invoke';

vi.mock('./invoke', () => ({ invoke: vi.fn() }));

const configuration = { isEnabled: true, communicatorHostname: 'localhost', selectedGroup: '0x0A' };

// The back end looks keys up exactly; a missing `tool` key and a null one are
// both "Any", but the page always sends the key.
const table: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
  [
    'setInterfaceConfiguration',
    () => api.setInterfaceConfiguration('pcsc', null, configuration),
    'set_interface_configuration',
    { cryptographicInterface: 'pcsc', tool: null, configuration },
  ],
  [
    'getInterfaceConfiguration',
    () => api.getInterfaceConfiguration('cryptoki', 'firefox'),
    'get_interface_configuration',
    { cryptographicInterface: 'cryptoki', tool: 'firefox' },
  ],
  [
    'removeInterfaceConfiguration',
    () => api.removeInterfaceConfiguration('cryptoki', ''),
    'remove_interface_configuration',
    { cryptographicInterface: 'cryptoki', tool: '' },
  ],
  ['getConfiguredTools', () => api.getConfiguredTools('pcsc'), 'get_configured_tools', { cryptographicInterface: 'pcsc' }],
  ['getGroups', () => api.getGroups('h'), 'get_groups', { communicatorHostname: 'h' }],
  [
    'storeCommunicatorCertificate',
    () => api.storeCommunicatorCertificate('/c.pem', 'h'),
    'store_communicator_certificate',
    { certificatePath: '/c.pem', communicatorHostname: 'h' },
  ],
  ['isCertificatePresent', () => api.isCertificatePresent('h'), 'is_certificate_present', { communicatorHostname: 'h' }],
  ['spawnInterfaceProcess', () => api.spawnInterfaceProcess('webauthn'), 'spawn_interface_process', { creatableInterface: 'webauthn' }],
  ['killInterfaceProcess', () => api.killInterfaceProcess('pcsc'), 'kill_interface_process', { creatableInterface: 'pcsc' }],
  [
    'isInterfaceProcessRunning',
    () => api.isInterfaceProcessRunning('webauthn'),
    'is_interface_process_running',
    { creatableInterface: 'webauthn' },
  ],
];

describe('call layer', () => {
  beforeEach(() => {
    vi.mocked(invoke).mockResolvedValue(null);
  });

  it.each(table)('%s sends its command with the exact argument keys', async (_name, call, cmd, args) => {
    await call().catch(() => undefined);
    expect(invoke).toHaveBeenCalledTimes(1);
    const [sentCmd, sentArgs] = vi.mocked(invoke).mock.calls[0];
    expect(sentCmd).toBe(cmd);
    expect(sentArgs).toStrictEqual(args);
    expect(Object.keys(sentArgs)).toEqual(Object.keys(args));
  });
});

describe('replies', () => {
  const config = { isEnabled: false, communicatorHostname: 'h', selectedGroup: '0x0A', extra: 1 };

  it.each<[string, () => Promise<unknown>, unknown, unknown]>([
    ['a stored configuration', () => api.getInterfaceConfiguration('pcsc', null), config, { isEnabled: false, communicatorHostname: 'h', selectedGroup: '0x0A' }],
    ['no configuration', () => api.getInterfaceConfiguration('pcsc', null), null, null],
    ['groups', () => api.getGroups('h'), [{ name: 'n', group_id: '0x01' }], [{ name: 'n', group_id: '0x01' }]],
    ['tools', () => api.getConfiguredTools('pcsc'), ['a', null], ['a', null]],
    ['a boolean', () => api.isCertificatePresent('h'), false, false],
    ['a null-reply command', () => api.spawnInterfaceProcess('pcsc'), undefined, null],
  ])('%s is passed on', async (_case, call, reply, expected) => {
    vi.mocked(invoke).mockResolvedValue(reply);
    await expect(call()).resolves.toEqual(expected);
  });

  it.each<[string, () => Promise<unknown>, unknown]>([
    ['get_interface_configuration', () => api.getInterfaceConfiguration('pcsc', null), { isEnabled: 'yes' }],
    ['get_interface_configuration', () => api.getInterfaceConfiguration('pcsc', null), [true, 'h', '0x0A']],
    ['get_groups', () => api.getGroups('h'), { name: 'n' }],
    ['get_groups', () => api.getGroups('h'), [{ name: 'n' }]],
    ['get_configured_tools', () => api.getConfiguredTools('pcsc'), ['a', 3]],
    ['is_certificate_present', () => api.isCertificatePresent('h'), 'true'],
    ['is_interface_process_running', () => api.isInterfaceProcessRunning('pcsc'), null],
  ])('a malformed %s reply rejects with a string', async (cmd, call, reply) => {
    vi.mocked(invoke).mockResolvedValue(reply);
    await expect(call()).rejects.toBe(`Malformed reply to ${cmd}`);
  });
});
