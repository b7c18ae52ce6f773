import { errorText, postWithReply, webkitHandler } from './webkit';

const DEV_ENDPOINT = '/invoke';

// Calls one back-end command. Resolves with the reply value, rejects with the
// error string. Inside the app the WebKit channel carries the call; in a plain
// browser (dev mode) the dev server's HTTP endpoint does.
export function invoke<T>(cmd: string, args: Record<string, unknown>): Promise<T> {
  const handler = webkitHandler('invoke');
  if (handler) {
    return postWithReply(handler, 'invoke', { cmd, args }) as Promise<T>;
  }
  return invokeOverHttp<T>(cmd, args);
}

async function invokeOverHttp<T>(cmd: string, args: Record<string, unknown>): Promise<T> {
  let response: Response;
  try {
    response = await fetch(DEV_ENDPOINT, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ cmd, args }),
    });
  } catch (reason) {
    throw `Could not reach the back end: ${errorText(reason)}`;
  }
  // A reply that is not JSON is as malformed as one without "ok" or "err".
  const body: unknown = await response.json().catch(() => undefined);
  if (body !== null && typeof body === 'object') {
    if ('err' in body) throw errorText((body as { err: unknown }).err);
    if ('ok' in body) return (body as { ok: T }).ok;
  }
  throw `Malformed reply from the back end (HTTP ${response.status})`;
}
