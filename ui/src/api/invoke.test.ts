import { afterEach, describe, expect, it, vi } from 'vitest';
import { certificateDialogTitle, openCertificateDialog } from './dialog';
import { invoke } from './invoke';

function installWebkit(handlers: Record<string, (message: unknown) => Promise<unknown>>) {
  const messageHandlers = Object.fromEntries(
    Object.entries(handlers).map(([name, fn]) => [name, { postMessage: vi.fn(fn) }]),
  );
  window.webkit = { messageHandlers };
  return messageHandlers;
}

function jsonResponse(body: unknown, status = 200): Response {
  return new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
}

afterEach(() => {
  delete window.webkit;
  vi.unstubAllGlobals();
});

describe('invoke in the app (WebKit channel)', () => {
  it('posts {cmd, args} to the invoke handler and resolves with its reply, without fetch', async () => {
    const fetchSpy = vi.fn();
    vi.stubGlobal('fetch', fetchSpy);
    const handlers = installWebkit({ invoke: async () => JSON.stringify({ isEnabled: true }) });

    await expect(invoke('get_interface_configuration', { cryptographicInterface: 'cryptoki', tool: null })).resolves.toEqual({
      isEnabled: true,
    });
    expect(handlers.invoke.postMessage).toHaveBeenCalledWith({
      cmd: 'get_interface_configuration',
      args: { cryptographicInterface: 'cryptoki', tool: null },
    });
    expect(fetchSpy).not.toHaveBeenCalled();
  });

  it.each([
    ['a string', 'Could not get groups'],
    ['an Error', new Error('Could not get groups')],
  ])('rejects with the error string when the handler rejects with %s', async (_kind, reason) => {
    installWebkit({ invoke: () => Promise.reject(reason) });
    await expect(invoke('get_groups', { communicatorHostname: 'h' })).rejects.toBe('Could not get groups');
  });
});

it.each([
  ['no JSON text', '{"isEnabled": tr'],
  ['a value instead of its text', { isEnabled: true }],
])('rejects a reply of the WebKit handler that is %s', async (_case, reply) => {
  installWebkit({ invoke: async () => reply });
  await expect(invoke('get_interface_configuration', { cryptographicInterface: 'cryptoki', tool: null })).rejects.toBe(
    'Malformed reply from the "invoke" message handler',
  );
});

it('rejects when the WebKit handler was registered without reply', async () => {
  window.webkit = { messageHandlers: { invoke: { postMessage: () => undefined as unknown as Promise<unknown> } } };
  await expect(invoke('get_groups', { communicatorHostname: 'h' })).rejects.toBe(
    'The "invoke" message handler gives no reply',
  );
});

describe('invoke in a browser (dev endpoint)', () => {
  it('POSTs JSON to /invoke and resolves with "ok"', async () => {
    const fetchSpy = vi.fn(async () => jsonResponse({ ok: [null, 'firefox'] }));
    vi.stubGlobal('fetch', fetchSpy);

    await expect(invoke('get_configured_tools', { cryptographicInterface: 'pcsc' })).resolves.toEqual([null, 'firefox']);
    expect(fetchSpy).toHaveBeenCalledWith('/invoke', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ cmd: 'get_configured_tools', args: { cryptographicInterface: 'pcsc' } }),
    });
  });

  it('resolves with a null "ok" value', async () => {
    vi.stubGlobal('fetch', async () => jsonResponse({ ok: null }));
    await expect(invoke('remove_interface_configuration', {})).resolves.toBeNull();
  });

  it.each([
    ['an "err" reply', async () => jsonResponse({ err: 'command nope not found' }, 400), 'command nope not found'],
    ['a network failure', async () => Promise.reject(new TypeError('Failed to fetch')), /Failed to fetch/],
    ['a reply that is not JSON', async () => new Response('<html>', { status: 502 }), /HTTP 502/],
    ['a JSON reply without ok or err', async () => jsonResponse({ value: 1 }), /Malformed reply/],
  ])('rejects with a string on %s', async (_kind, fetchImpl, expected) => {
    vi.stubGlobal('fetch', vi.fn(fetchImpl));
    const error = await invoke('nope', {}).then(
      () => 'resolved',
      (reason: unknown) => reason,
    );
    expect(typeof error).toBe('string');
    expect(error).toMatch(expected);
  });
});

describe('openCertificateDialog', () => {
  it('asks the WebKit dialog handler for one PEM file, titled with its purpose and host', async () => {
    const handlers = installWebkit({ openFileDialog: async () => JSON.stringify('/home/u/cert.pem') });
    await expect(openCertificateDialog('communicator.example')).resolves.toBe('/home/u/cert.pem');
    expect(handlers.openFileDialog.postMessage).toHaveBeenCalledWith({
      title: 'Choose the TLS certificate of communicator.example',
      filterName: 'PEM Certificates',
      extensions: ['pem'],
      multiple: false,
      directory: false,
    });
  });

  it('resolves with null when the native dialog is cancelled', async () => {
    installWebkit({ openFileDialog: async () => 'null' });
    await expect(openCertificateDialog('h')).resolves.toBeNull();
  });

  it.each([
    ['/tmp/c.pem', '/tmp/c.pem'],
    ['', null],
    [null, null],
  ])('in a browser, a prompt answer of %j gives %j', async (answer, expected) => {
    vi.spyOn(window, 'prompt').mockReturnValue(answer);
    await expect(openCertificateDialog('h')).resolves.toBe(expected);
  });

  it.each([
    ['communicator.example', 'Choose the TLS certificate of communicator.example'],
    ['  spaced.example ', 'Choose the TLS certificate of spaced.example'],
    ['', "Choose the communicator's TLS certificate"],
  ])('titles the dialog for host %j as %j', (host, title) => {
    expect(certificateDialogTitle(host)).toBe(title);
  });
});
