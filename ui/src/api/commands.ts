import { invoke } from './invoke';
import { booleanReply, configurationReply, groupsReply, toolsReply } from './replies';
import type {
  CreatableInterface,
  CryptographicInterface,
  FrontEndInterfaceConfiguration,
  Group,
  Tool,
} from './types';

export function setInterfaceConfiguration(
  cryptographicInterface: CryptographicInterface,
  tool: Tool,
  configuration: FrontEndInterfaceConfiguration,
): Promise<null> {
  return invoke('set_interface_configuration', { cryptographicInterface, tool, configuration }).then(() => null);
}

export function getInterfaceConfiguration(
  cryptographicInterface: CryptographicInterface,
  tool: Tool,
): Promise<FrontEndInterfaceConfiguration | null> {
  return invoke('get_interface_configuration', { cryptographicInterface, tool }).then((value) =>
    configurationReply('get_interface_configuration', value),
  );
}

export function removeInterfaceConfiguration(
  cryptographicInterface: CryptographicInterface,
  tool: Tool,
): Promise<null> {
  return invoke('remove_interface_configuration', { cryptographicInterface, tool }).then(() => null);
}

export function getConfiguredTools(cryptographicInterface: CryptographicInterface): Promise<Tool[]> {
  return invoke('get_configured_tools', { cryptographicInterface }).then((value) =>
    toolsReply('get_configured_tools', value),
  );
}

export function getGroups(communicatorHostname: string): Promise<Group[]> {
  return invoke('get_groups', { communicatorHostname }).then((value) => groupsReply('get_groups', value));
}

export function storeCommunicatorCertificate(
  certificatePath: string,
  communicatorHostname: string,
): Promise<null> {
  return invoke('store_communicator_certificate', { certificatePath, communicatorHostname }).then(() => null);
}

export function isCertificatePresent(communicatorHostname: string): Promise<boolean> {
  return invoke('is_certificate_present', { communicatorHostname }).then((value) =>
    booleanReply('is_certificate_present', value),
  );
}

export function spawnInterfaceProcess(creatableInterface: CreatableInterface): Promise<null> {
  return invoke('spawn_interface_process', { creatableInterface }).then(() => null);
}

export function killInterfaceProcess(creatableInterface: CreatableInterface): Promise<null> {
  return invoke('kill_interface_process', { creatableInterface }).then(() => null);
}

export function isInterfaceProcessRunning(creatableInterface: CreatableInterface): Promise<boolean> {
  return invoke('is_interface_process_running', { creatableInterface }).then((value) =>
    booleanReply('is_interface_process_running', value),
  );
}
