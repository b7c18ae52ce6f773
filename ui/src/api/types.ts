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
