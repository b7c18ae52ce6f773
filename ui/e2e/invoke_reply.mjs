// How long one step of an end-to-end run may take before it counts as stuck.
export const STEP_TIMEOUT_MS = 15_000;

// The reply of the next call of `cmd` to the dev endpoint: {"ok": ...} or {"err": "..."}.
// Waiters left behind by a failed step must not end the run as unhandled.
export function nextReply(page, cmd) {
  const reply = page
    .waitForResponse(
      (response) => {
        if (!response.url().endsWith('/invoke')) return false;
        try {
          return response.request().postDataJSON()?.cmd === cmd;
        } catch {
          return false;
        }
      },
      { timeout: STEP_TIMEOUT_MS },
    )
    .then((response) => response.json());
  reply.catch(() => undefined);
  return reply;
}
