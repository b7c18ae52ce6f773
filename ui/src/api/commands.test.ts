import { beforeEach, describe, expect, it, vi } from 'vitest';
import * as api from './commands';
import { splitFailure } from './failure';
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
    'getGroups with a chosen file',
    () => api.getGroups('h', '/c.pem'),
    'get_groups',
    { communicatorHostname: 'h', certificatePath: '/c.pem' },
  ],
  ['checkCertificateFile', () => api.checkCertificateFile('/c.pem'), 'check_certificate_file', { certificatePath: '/c.pem' }],
  ['getStoredCertificate', () => api.getStoredCertificate('h'), 'get_stored_certificate', { communicatorHostname: 'h' }],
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
    ['no stored certificate', () => api.getStoredCertificate('h'), null, null],
    [
      'a certificate summary',
      () => api.checkCertificateFile('/c.pem'),
      { subject: 'CN=x', notAfter: '2027-01-05T10:00:00Z', expired: true, count: 2, extra: 1 },
      { subject: 'CN=x', notAfter: '2027-01-05T10:00:00Z', expired: true, count: 2 },
    ],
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
    ['check_certificate_file', () => api.checkCertificateFile('/c.pem'), { subject: 'CN=x', expired: false }],
    ['get_stored_certificate', () => api.getStoredCertificate('h'), { subject: 'CN=x', notAfter: 1 }],
    ['is_interface_process_running', () => api.isInterfaceProcessRunning('pcsc'), null],
  ])('a malformed %s reply rejects with a string', async (cmd, call, reply) => {
    vi.mocked(invoke).mockResolvedValue(reply);
    await expect(call()).rejects.toBe(`Malformed reply to ${cmd}`);
  });
});

describe('group fetch deadline', () => {
  it('gives up a little after the back end would, with a reason', async () => {
    vi.useFakeTimers();
    try {
      vi.mocked(invoke).mockReturnValue(new Promise(() => undefined));
      const fetched = api.getGroups('h');
      const outcome = fetched.then(
        () => 'resolved',
        (reason: unknown) => reason,
      );
      await vi.advanceTimersByTimeAsync(15_000);
      let settled = false;
      void outcome.then(() => (settled = true));
      await Promise.resolve();
      expect(settled).toBe(false);
      await vi.advanceTimersByTimeAsync(api.GROUPS_DEADLINE_MS - 15_000);
      await expect(outcome).resolves.toBe('Could not get groups\nThe back end gave no answer within 16 seconds.');
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('splitFailure', () => {
  it.each([
    ['Could not get groups', { message: 'Could not get groups', reason: null }],
    ['Could not get groups\nThe host could not be reached.', { message: 'Could not get groups', reason: 'The host could not be reached.' }],
    ['Could not get groups\n', { message: 'Could not get groups', reason: null }],
  ])('%j', (text, expected) => {
    expect(splitFailure(text)).toEqual(expected);
  });
});
