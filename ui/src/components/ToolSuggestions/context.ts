import { createContext } from 'react';

// Which interface's seen tools the add field offers, and the tools already listed (offered no
// more). Outside a multi-tool page nothing is offered.
export interface SuggestionSource {
  interfaceType: string;
  configured: ReadonlySet<string>;
}

export const SuggestionContext = createContext<SuggestionSource | undefined>(undefined);
