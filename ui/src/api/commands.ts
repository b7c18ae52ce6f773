import { invoke } from './invoke';
import { booleanReply, configurationReply, groupsReply, nullReply, toolsReply } from './replies';
import type {
  CreatableInterface,
  CryptographicInterface,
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

export function getGroups(communicatorHostname: string): Promise<Group[]> {
  return call('get_groups', { communicatorHostname }, groupsReply);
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
