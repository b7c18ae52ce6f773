import { createContext } from 'react';
import type { SeenTool } from '../StatusPage/status';

// The seen tools of the page's interface that the add field offers, asked once for the page's
// visit, and the tools already listed (offered no more). Outside a multi-tool page nothing is
// offered.
export interface SuggestionSource {
  seen: () => Promise<SeenTool[]>;
  configured: ReadonlySet<string>;
}

export const SuggestionContext = createContext<SuggestionSource | undefined>(undefined);
