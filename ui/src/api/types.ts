export type CryptographicInterface = 'pcsc' | 'cryptoki' | 'webauthn';
export type CreatableInterface = 'pcsc' | 'webauthn';

// A tool name, or null for the "Any" entry that applies to every tool.
export type Tool = string | null;

export interface FrontEndInterfaceConfiguration {
  isEnabled: boolean;
  communicatorHostname: string;
  selectedGroup: string;
}

export interface Group {
  name: string;
  group_id: string;
}

export interface ToolEntry {
  displayName: string;
  tool: Tool;
}

// What the back end read from a certificate file: its first certificate's subject and end of
// validity (ISO 8601, UTC), whether that has passed, and how many certificates the file holds.
export interface CertificateSummary {
  subject: string;
  notAfter: string;
  expired: boolean;
  count: number;
}

// One emulator as the back end watches it.
export interface EmulatorState {
  running: boolean;
  // It ended by itself and is about to be started again.
  restarting: boolean;
  // Why it last ended by itself, until the user switches it; null when it has not.
  reason: string | null;
}

// Both emulators, numbered: each change has another generation.
export interface EmulatorReport {
  generation: number;
  webauthn: EmulatorState;
  pcsc: EmulatorState;
}
