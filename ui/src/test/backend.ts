// A scripted stand-in for the back end behind the invoke transport. Each test
// gives handlers for the commands it cares about; every call is recorded in
// order, with its argument object exactly as the page sent it. The page's
// watch of the emulators, which runs all the time, is recorded apart.
export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

type Handler = (args: Record<string, unknown>) => unknown;

// What the back end answers for a file that holds a certificate.
export const CERTIFICATE_SUMMARY = {
  subject: 'CN=Test CA',
  notAfter: '2027-01-05T10:00:00Z',
  expired: false,
  count: 1,
};

const DEFAULT_HANDLERS: Record<string, Handler> = {
  get_interface_configuration: () => null,
  get_configured_tools: () => [],
  is_certificate_present: () => false,
  get_groups: () => [],
  get_stored_certificate: () => null,
  check_certificate_file: () => CERTIFICATE_SUMMARY,
  is_interface_process_running: () => true,
  // Nothing changes unless a test says so.
  watch_emulators: () => new Promise(() => undefined),
};

export interface FakeBackend {
  calls: Call[];
  watches: Call[];
  invoke: (cmd: string, args: Record<string, unknown>) => Promise<unknown>;
  commands: () => string[];
  callsOf: (cmd: string) => Call[];
}

// A handler may return a value, a promise, or throw (the reply is then that
// error text, as the real transport rejects with a string).
export function fakeBackend(handlers: Record<string, Handler> = {}): FakeBackend {
  const calls: Call[] = [];
  const watches: Call[] = [];
  const all = { ...DEFAULT_HANDLERS, ...handlers };
  return {
    calls,
    watches,
    invoke: (cmd, args) => {
      (cmd === 'watch_emulators' ? watches : calls).push({ cmd, args });
      const handler = all[cmd];
      // A throw inside the executor rejects the promise.
      return new Promise((resolve) => resolve(handler ? handler(args) : null));
    },
    commands: () => calls.map((c) => c.cmd),
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd),
  };
}

export interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (reason: unknown) => void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
