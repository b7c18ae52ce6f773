// WebKitGTK script message handlers registered "with reply": postMessage
// returns a promise settled by the native side.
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

// Posts to a handler registered with reply. A handler registered without
// reply returns nothing, which would pass for an empty success: refuse it.
export function postWithReply(handler: ReplyingMessageHandler, name: string, message: unknown): Promise<unknown> {
  return Promise.resolve()
    .then(() => {
      const reply: unknown = handler.postMessage(message);
      if (typeof (reply as { then?: unknown } | null)?.then !== 'function') {
        throw `The "${name}" message handler gives no reply`;
      }
      return reply;
    })
    .catch((reason: unknown) => Promise.reject(errorText(reason)));
}
