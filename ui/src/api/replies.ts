import type {
  CertificateSummary,
  EmulatorReport,
  EmulatorState,
  FrontEndInterfaceConfiguration,
  Group,
  Tool,
} from './types';

// Replies are checked before page code sees them: a reply of the wrong shape
// rejects like a failed call, with a string, instead of breaking a form later.
function malformed(cmd: string): string {
  return `Malformed reply to ${cmd}`;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function configurationReply(cmd: string, value: unknown): FrontEndInterfaceConfiguration | null {
  if (value === null || value === undefined) return null;
  if (
    isRecord(value) &&
    typeof value.isEnabled === 'boolean' &&
    typeof value.communicatorHostname === 'string' &&
    typeof value.selectedGroup === 'string'
  ) {
    return {
      isEnabled: value.isEnabled,
      communicatorHostname: value.communicatorHostname,
      selectedGroup: value.selectedGroup,
    };
  }
  throw malformed(cmd);
}

export function groupsReply(cmd: string, value: unknown): Group[] {
  if (!Array.isArray(value)) throw malformed(cmd);
  return value.map((item) => {
    if (!isRecord(item) || typeof item.name !== 'string' || typeof item.group_id !== 'string') throw malformed(cmd);
    return { name: item.name, group_id: item.group_id };
  });
}

export function certificateSummaryReply(cmd: string, value: unknown): CertificateSummary {
  if (
    isRecord(value) &&
    typeof value.subject === 'string' &&
    typeof value.notAfter === 'string' &&
    typeof value.expired === 'boolean' &&
    typeof value.count === 'number'
  ) {
    return { subject: value.subject, notAfter: value.notAfter, expired: value.expired, count: value.count };
  }
  throw malformed(cmd);
}

// Null when nothing is stored.
export function storedCertificateReply(cmd: string, value: unknown): CertificateSummary | null {
  return value === null || value === undefined ? null : certificateSummaryReply(cmd, value);
}

export function toolsReply(cmd: string, value: unknown): Tool[] {
  if (!Array.isArray(value) || !value.every((item) => item === null || typeof item === 'string')) {
    throw malformed(cmd);
  }
  return value as Tool[];
}

export function booleanReply(cmd: string, value: unknown): boolean {
  if (typeof value !== 'boolean') throw malformed(cmd);
  return value;
}

// Commands that answer nothing of use: whatever came back, the caller gets null.
export function nullReply(): null {
  return null;
}

function isEmulatorState(value: unknown): value is EmulatorState {
  return (
    isRecord(value) &&
    typeof value.running === 'boolean' &&
    typeof value.restarting === 'boolean' &&
    (value.reason === null || typeof value.reason === 'string')
  );
}

export function emulatorReportReply(cmd: string, value: unknown): EmulatorReport {
  if (!isRecord(value) || typeof value.generation !== 'number') throw malformed(cmd);
  if (!isEmulatorState(value.webauthn) || !isEmulatorState(value.pcsc)) throw malformed(cmd);
  const state = (s: EmulatorState) => ({ running: s.running, restarting: s.restarting, reason: s.reason });
  return { generation: value.generation, webauthn: state(value.webauthn), pcsc: state(value.pcsc) };
}
