const FILE_NAME_LIMIT = 17;
const FILE_NAME_KEPT = 15;
const GROUP_ID_EDGE = 10;
const ELLIPSIS = '...';

// Lengths count code points, so a name is never cut inside a surrogate pair.
function chars(text: string): string[] {
  return Array.from(text);
}

export function lastPathSegment(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

export function shortenFileName(name: string): string {
  const c = chars(name);
  if (c.length <= FILE_NAME_LIMIT) return name;
  return c.slice(0, FILE_NAME_KEPT).join('') + ELLIPSIS;
}

// Always first ten, "..." and last ten, so short identifiers show overlapping
// parts; the full identifier is the entry's value.
export function shortenGroupId(groupId: string): string {
  const c = chars(groupId);
  return c.slice(0, GROUP_ID_EDGE).join('') + ELLIPSIS + c.slice(-GROUP_ID_EDGE).join('');
}

export function certificateLabel(isUploaded: boolean, chosenPath: string | null): string {
  if (chosenPath === null) return isUploaded ? '(stored)' : '(none)';
  return shortenFileName(lastPathSegment(chosenPath));
}
