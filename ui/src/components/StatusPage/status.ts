import { invoke } from '../../api/invoke';

export type CheckStatus = 'ok' | 'warning' | 'failed';

// One set-up check as the back end reports it; `fix` is empty for ok.
export interface CheckOutcome {
  name: string;
  status: CheckStatus;
  detail: string;
  fix: string;
  interfaces: string[];
}

// What the controller API serves a tool: its own entry (tool set) or "Any" (tool null).
export interface ServedConfiguration {
  tool: string | null;
  communicator_hostname: string;
  group: string;
}

export interface SeenTool {
  tool: string;
  seconds_ago: number;
  served: ServedConfiguration | null;
}

// Per interface name ("pcsc", "cryptoki", "webauthn"), latest ask first.
export type SeenTools = Record<string, SeenTool[]>;

export interface SetupStatus {
  checks: CheckOutcome[];
  seenTools: SeenTools;
}

const STATUSES: CheckStatus[] = ['ok', 'warning', 'failed'];

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

// Anything the back end sends that is not a list of outcomes reads as no outcome at all.
export function readOutcomes(value: unknown): CheckOutcome[] {
  if (!Array.isArray(value)) return [];
  return value.filter(isRecord).map((o) => ({
    name: text(o.name),
    status: STATUSES.includes(o.status as CheckStatus) ? (o.status as CheckStatus) : 'failed',
    detail: text(o.detail),
    fix: text(o.fix),
    interfaces: Array.isArray(o.interfaces) ? o.interfaces.filter((i): i is string => typeof i === 'string') : [],
  }));
}

// Reads the per-interface lists of seen tools.
export function readSeenTools(tools: unknown): SeenTools {
  const seen: SeenTools = {};
  if (!isRecord(tools)) return seen;
  for (const [name, list] of Object.entries(tools)) {
    if (!Array.isArray(list)) continue;
    seen[name] = list.filter(isRecord).map((t) => ({
      tool: text(t.tool),
      seconds_ago: typeof t.seconds_ago === 'number' ? t.seconds_ago : 0,
      served: isRecord(t.served)
        ? {
            tool: typeof t.served.tool === 'string' ? t.served.tool : null,
            communicator_hostname: text(t.served.communicator_hostname),
            group: text(t.served.group),
          }
        : null,
    }));
  }
  return seen;
}

export async function getSetupStatus(): Promise<SetupStatus> {
  const reply = await invoke<unknown>('get_setup_status', {});
  return {
    checks: readOutcomes(isRecord(reply) ? reply.checks : undefined),
    seenTools: readSeenTools(isRecord(reply) ? reply.seen_tools : undefined),
  };
}

export async function checkCommunicators(): Promise<CheckOutcome[]> {
  return readOutcomes(await invoke<unknown>('check_communicators', {}));
}

export async function getSeenTools(): Promise<SeenTools> {
  const reply = await invoke<unknown>('get_seen_tools', {});
  return readSeenTools(isRecord(reply) ? reply.seen_tools : undefined);
}

// "asked just now", "asked 2 min ago", "asked 3 h ago", "asked 4 d ago".
export function askedAgo(seconds: number): string {
  if (seconds < 60) return 'asked just now';
  if (seconds < 3600) return `asked ${Math.floor(seconds / 60)} min ago`;
  if (seconds < 86400) return `asked ${Math.floor(seconds / 3600)} h ago`;
  return `asked ${Math.floor(seconds / 86400)} d ago`;
}

// The interfaces with at least one failed prerequisite.
export function failedInterfaces(checks: CheckOutcome[]): Set<string> {
  return new Set(checks.filter((c) => c.status === 'failed').flatMap((c) => c.interfaces));
}
