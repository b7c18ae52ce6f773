import { useEffect, useSyncExternalStore } from 'react';
import { failedInterfaces, getSetupStatus, type SetupStatus } from './status';

// The latest set-up status, shared by the Status page and the menu's badges, so that one
// refresh updates both.
interface Snapshot {
  status: SetupStatus | undefined;
  loading: boolean;
  error: string | undefined;
}

let snapshot: Snapshot = { status: undefined, loading: false, error: undefined };
const listeners = new Set<() => void>();
let running: Promise<void> | undefined;

function publish(next: Snapshot) {
  snapshot = next;
  listeners.forEach((listener) => listener());
}

// Asks the back end again; a refresh already running is joined instead of doubled.
export function refreshSetupStatus(): Promise<void> {
  if (running) return running;
  publish({ ...snapshot, loading: true });
  running = getSetupStatus()
    .then(
      (status) => publish({ status, loading: false, error: undefined }),
      (reason: unknown) => publish({ ...snapshot, loading: false, error: String(reason) }),
    )
    .finally(() => {
      running = undefined;
    });
  return running;
}

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useSetupStatus(): Snapshot {
  return useSyncExternalStore(subscribe, () => snapshot);
}

// The interfaces whose prerequisites failed, fetched once when first used.
export function useFailedInterfaces(): Set<string> {
  const { status } = useSetupStatus();
  useEffect(() => {
    if (!snapshot.status && !running) void refreshSetupStatus();
  }, []);
  return status ? failedInterfaces(status.checks) : new Set();
}

// For tests: forget what was fetched.
export function resetSetupStatus() {
  running = undefined;
  snapshot = { status: undefined, loading: false, error: undefined };
}
