// WebKitGTK script message handlers registered "with reply": postMessage
// returns a promise settled by the native side, with the reply's JSON text.
export interface ReplyingMessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: {
      messageHandlers?: Record<string, ReplyingMessageHandler | undefined>;
    };
  }
}

export function webkitHandler(name: string): ReplyingMessageHandler | undefined {
  return window.webkit?.messageHandlers?.[name];
}

// Rejections must carry the back end's error text as a plain string.
export function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  if (reason === undefined || reason === null) return 'Unknown error';
  try {
    return JSON.stringify(reason);
  } catch {
    return String(reason);
  }
}

function decodeReply(name: string, text: unknown): unknown {
  try {
    if (typeof text === 'string') return JSON.parse(text) as unknown;
  } catch {
    // said below
  }
  throw `Malformed reply from the "${name}" message handler`;
}

// Posts to a handler registered with reply and decodes its reply. A handler
// registered without reply returns nothing, which would pass for an empty
// success: refuse it, and a reply that is not JSON text.
export function postWithReply(handler: ReplyingMessageHandler, name: string, message: unknown): Promise<unknown> {
  return Promise.resolve()
    .then(() => {
      const reply: unknown = handler.postMessage(message);
      if (typeof (reply as { then?: unknown } | null)?.then !== 'function') {
        throw `The "${name}" message handler gives no reply`;
      }
      return reply;
    })
    .then((text) => decodeReply(name, text))
    .catch((reason: unknown) => Promise.reject(errorText(reason)));
}
