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

// The form's fields that a reason can belong to: the switch, the three boxes and the save.
export type FormField = 'enable' | 'host' | 'certificate' | 'group' | 'save';

// The first failed rule's message and the field it is about, or null when the configuration may
// be sent.
export function validationError(
  c: FrontEndInterfaceConfiguration,
  isUploaded: boolean,
): { field: FormField; message: string } | null {
  if (c.communicatorHostname === '') return { field: 'host', message: 'Communicator hostname is not set' };
  if (c.selectedGroup === '') return { field: 'group', message: 'Group is not set' };
  if (!isUploaded) return { field: 'certificate', message: 'Missing certificate' };
  return null;
}

export function processInterface(interfaceType: CryptographicInterface): CreatableInterface | null {
  return interfaceType === 'webauthn' || interfaceType === 'pcsc' ? interfaceType : null;
}
