import { invoke } from './invoke';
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
  return invoke('set_interface_configuration', { cryptographicInterface, tool, configuration });
}

export function getInterfaceConfiguration(
  cryptographicInterface: CryptographicInterface,
  tool: Tool,
): Promise<FrontEndInterfaceConfiguration | null> {
  return invoke('get_interface_configuration', { cryptographicInterface, tool });
}

export function removeInterfaceConfiguration(
  cryptographicInterface: CryptographicInterface,
  tool: Tool,
): Promise<null> {
  return invoke('remove_interface_configuration', { cryptographicInterface, tool });
}

export function getConfiguredTools(cryptographicInterface: CryptographicInterface): Promise<Tool[]> {
  return invoke('get_configured_tools', { cryptographicInterface });
}

export function getGroups(communicatorHostname: string): Promise<Group[]> {
  return invoke('get_groups', { communicatorHostname });
}

export function storeCommunicatorCertificate(
  certificatePath: string,
  communicatorHostname: string,
): Promise<null> {
  return invoke('store_communicator_certificate', { certificatePath, communicatorHostname });
}

export function isCertificatePresent(communicatorHostname: string): Promise<boolean> {
  return invoke('is_certificate_present', { communicatorHostname });
}

export function spawnInterfaceProcess(creatableInterface: CreatableInterface): Promise<null> {
  return invoke('spawn_interface_process', { creatableInterface });
}

export function killInterfaceProcess(creatableInterface: CreatableInterface): Promise<null> {
  return invoke('kill_interface_process', { creatableInterface });
}

export function isInterfaceProcessRunning(creatableInterface: CreatableInterface): Promise<boolean> {
  return invoke('is_interface_process_running', { creatableInterface });
}
