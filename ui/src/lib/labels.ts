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

// "2027-01-05" from an ISO 8601 time; the text as it is when it is not one.
export function expiryDate(notAfter: string): string {
  return /^\d{4}-\d{2}-\d{2}T/.test(notAfter) ? notAfter.slice(0, 10) : notAfter;
}

// The certificate button's tooltip: the chosen path (when a file was chosen for this host), then
// the certificate's subject and expiry, an expired one marked.
export function certificateTooltip(
  chosenPath: string | null,
  summary: { subject: string; notAfter: string; expired: boolean } | null,
): string | undefined {
  const lines: string[] = [];
  if (chosenPath !== null) lines.push(chosenPath);
  if (summary !== null) {
    lines.push(`Subject: ${summary.subject}`);
    lines.push(`${summary.expired ? 'Expired' : 'Expires'}: ${expiryDate(summary.notAfter)}`);
  }
  return lines.length > 0 ? lines.join('\n') : undefined;
}
