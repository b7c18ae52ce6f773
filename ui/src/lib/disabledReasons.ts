// What a disabled control's tooltip says: what enables it.
export const SWITCH_ON_FIRST = 'Switch the interface on first';
export const CHOOSE_HOST_FIRST = 'Choose the communicator host first';
export const CHOOSE_CERTIFICATE_FIRST = "Choose the communicator's certificate first";
export const ALWAYS_ON = 'This interface is always on';

interface FormFacts {
  isEnabled: boolean;
  communicatorHostname: string;
  isUploaded: boolean;
}

// Each reason is the first missing step, or undefined while the control is enabled.
export function hostDisabledReason({ isEnabled }: FormFacts): string | undefined {
  return isEnabled ? undefined : SWITCH_ON_FIRST;
}

export function certificateDisabledReason(facts: FormFacts): string | undefined {
  return hostDisabledReason(facts) ?? (facts.communicatorHostname === '' ? CHOOSE_HOST_FIRST : undefined);
}

export function groupDisabledReason(facts: FormFacts): string | undefined {
  return certificateDisabledReason(facts) ?? (facts.isUploaded ? undefined : CHOOSE_CERTIFICATE_FIRST);
}
