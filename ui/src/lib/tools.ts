import type { Tool, ToolEntry } from '../api/types';

export const ANY_DISPLAY_NAME = 'Any';

export function anyEntry(): ToolEntry {
  return { displayName: ANY_DISPLAY_NAME, tool: null };
}

export function namedEntry(name: string): ToolEntry {
  return { displayName: name, tool: name };
}

// Builds the tool menu from the back end's list, keeping its order. Null and
// the empty name both stand for "Any"; "Any" goes first when the reply lacks
// it. The menu keys entries by display name, so each name is kept once, and a
// tool literally named "Any" is left out: it would be indistinguishable from
// the "Any" entry.
export function buildToolList(reply: readonly Tool[]): ToolEntry[] {
  const entries: ToolEntry[] = [];
  const kept = new Set<string>();
  for (const item of reply) {
    if (item === ANY_DISPLAY_NAME) continue;
    const entry = typeof item === 'string' && item !== '' ? namedEntry(item) : anyEntry();
    if (kept.has(entry.displayName)) continue;
    kept.add(entry.displayName);
    entries.push(entry);
  }
  if (!entries.some((e) => e.tool === null)) entries.unshift(anyEntry());
  return entries;
}
