import type { CreatableInterface, CryptographicInterface, FrontEndInterfaceConfiguration } from '../../api/types';

// The communicator hosts every form offers first.
export const DEFAULT_HOSTS = ['communicator.tarnwell.dev', 'localhost'];

export function initialConfiguration(canBeDisabled: boolean): FrontEndInterfaceConfiguration {
  return { isEnabled: !canBeDisabled, communicatorHostname: '', selectedGroup: '' };
}

// Rebuilt with a fixed key order: Apply compares configurations as JSON text.
export function normalized(c: FrontEndInterfaceConfiguration): FrontEndInterfaceConfiguration {
  return {
    isEnabled: c.isEnabled,
    communicatorHostname: c.communicatorHostname,
    selectedGroup: c.selectedGroup,
  };
}

export function sameConfiguration(a: FrontEndInterfaceConfiguration, b: FrontEndInterfaceConfiguration): boolean {
  return JSON.stringify(normalized(a)) === JSON.stringify(normalized(b));
}

// The first failed rule's message, or null when the configuration may be sent.
export function validationError(c: FrontEndInterfaceConfiguration, isUploaded: boolean): string | null {
  if (c.communicatorHostname === '') return 'Communicator hostname is not set';
  if (c.selectedGroup === '') return 'Group is not set';
  if (!isUploaded) return 'Missing certificate';
  return null;
}

export function processInterface(interfaceType: CryptographicInterface): CreatableInterface | null {
  return interfaceType === 'webauthn' || interfaceType === 'pcsc' ? interfaceType : null;
}
