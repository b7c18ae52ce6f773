import { invoke } from './invoke';
import { deadline } from './deadline';
import {
  booleanReply,
  certificateSummaryReply,
  emulatorReportReply,
  configurationReply,
  groupsReply,
  nullReply,
  storedCertificateReply,
  toolsReply,
} from './replies';
import type {
  CertificateSummary,
  CreatableInterface,
  CryptographicInterface,
  EmulatorReport,
  FrontEndInterfaceConfiguration,
  Group,
  Tool,
} from './types';

// Sends one command and checks its reply, which names the command if malformed.
function call<T>(cmd: string, args: Record<string, unknown>, reply: (cmd: string, value: unknown) => T): Promise<T> {
  return invoke(cmd, args).then((value) => reply(cmd, value));
}

export function setInterfaceConfiguration(
  cryptographicInterface: CryptographicInterface,
  tool: Tool,
  configuration: FrontEndInterfaceConfiguration,
): Promise<null> {
  return call('set_interface_configuration', { cryptographicInterface, tool, configuration }, nullReply);
}

export function getInterfaceConfiguration(
  cryptographicInterface: CryptographicInterface,
  tool: Tool,
): Promise<FrontEndInterfaceConfiguration | null> {
  return call('get_interface_configuration', { cryptographicInterface, tool }, configurationReply);
}

export function removeInterfaceConfiguration(
  cryptographicInterface: CryptographicInterface,
  tool: Tool,
): Promise<null> {
  return call('remove_interface_configuration', { cryptographicInterface, tool }, nullReply);
}

export function getConfiguredTools(cryptographicInterface: CryptographicInterface): Promise<Tool[]> {
  return call('get_configured_tools', { cryptographicInterface }, toolsReply);
}

// The back end gives up on a fetch after 15 s; the page waits a little longer for that answer,
// then gives up itself, so a lost reply cannot leave the group box loading for ever.
export const GROUPS_DEADLINE_MS = 16_000;

// With `certificatePath`, the fetch trusts that file (chosen, not yet stored) instead of the
// certificate stored for the host.
export function getGroups(communicatorHostname: string, certificatePath?: string): Promise<Group[]> {
  const args = certificatePath === undefined ? { communicatorHostname } : { communicatorHostname, certificatePath };
  return deadline(
    call('get_groups', args, groupsReply),
    GROUPS_DEADLINE_MS,
    `Could not get groups\nThe back end gave no answer within ${GROUPS_DEADLINE_MS / 1000} seconds.`,
  );
}

// Reads a chosen file without storing it; rejects with "This file holds no certificate" when it
// holds none.
export function checkCertificateFile(certificatePath: string): Promise<CertificateSummary> {
  return call('check_certificate_file', { certificatePath }, certificateSummaryReply);
}

export function getStoredCertificate(communicatorHostname: string): Promise<CertificateSummary | null> {
  return call('get_stored_certificate', { communicatorHostname }, storedCertificateReply);
}

export function storeCommunicatorCertificate(
  certificatePath: string,
  communicatorHostname: string,
): Promise<null> {
  return call('store_communicator_certificate', { certificatePath, communicatorHostname }, nullReply);
}

export function isCertificatePresent(communicatorHostname: string): Promise<boolean> {
  return call('is_certificate_present', { communicatorHostname }, booleanReply);
}

export function spawnInterfaceProcess(creatableInterface: CreatableInterface): Promise<null> {
  return call('spawn_interface_process', { creatableInterface }, nullReply);
}

export function killInterfaceProcess(creatableInterface: CreatableInterface): Promise<null> {
  return call('kill_interface_process', { creatableInterface }, nullReply);
}

export function isInterfaceProcessRunning(creatableInterface: CreatableInterface): Promise<boolean> {
  return call('is_interface_process_running', { creatableInterface }, booleanReply);
}

// Answers once the emulators' state is of another generation than `since` (at once when it is
// already), or after about ten seconds as it is then.
export function watchEmulators(since: number): Promise<EmulatorReport> {
  return call('watch_emulators', { since }, emulatorReportReply);
}
