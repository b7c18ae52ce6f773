import { watchEmulators } from './commands';
import type { EmulatorReport } from './types';

type Listener = (report: EmulatorReport) => void;

// After a failed watch (a back end that is gone or restarting), the next one waits this long.
export const WATCH_RETRY_MS = 2000;

const listeners = new Set<Listener>();
// Each run of the watch has a number; one whose number is no longer current ends at its next step
// (all its listeners went, and another run may have started since).
let currentRun = 0;
let watching = false;
// What the current run last told, for a listener that comes later (a form shown anew).
let latest: EmulatorReport | null = null;

async function watchWhileFollowed(run: number): Promise<void> {
  let since = 0;
  while (run === currentRun) {
    try {
      const report = await watchEmulators(since);
      if (run !== currentRun || report.generation === since) continue;
      since = report.generation;
      latest = report;
      listeners.forEach((listener) => listener(report));
    } catch {
      await new Promise((resolve) => setTimeout(resolve, WATCH_RETRY_MS));
    }
  }
}

// Calls `listener` with each new state of the emulators, as the back end tells it (one watch
// serves every listener); the returned function ends that. The first report comes at once: the
// latest one known, or the back end's answer to the first watch.
export function followEmulators(listener: Listener): () => void {
  listeners.add(listener);
  if (!watching) {
    watching = true;
    currentRun += 1;
    latest = null;
    void watchWhileFollowed(currentRun);
  } else if (latest !== null) {
    const known = latest;
    void Promise.resolve().then(() => {
      if (listeners.has(listener)) listener(known);
    });
  }
  return () => {
    listeners.delete(listener);
    if (listeners.size === 0 && watching) {
      watching = false;
      currentRun += 1;
    }
  };
}
