const GROUP_ID_EDGE = 10;
const ELLIPSIS = '...';

// Lengths count code points, so a name is never cut inside a surrogate pair.
function chars(text: string): string[] {
  return Array.from(text);
}

export function lastPathSegment(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

// The first ten characters, "..." and the last ten, for an identifier longer than that keeps;
// a shorter one is shown whole.
export function shortenGroupId(groupId: string): string {
  const c = chars(groupId);
  if (c.length <= 2 * GROUP_ID_EDGE + ELLIPSIS.length) return groupId;
  return c.slice(0, GROUP_ID_EDGE).join('') + ELLIPSIS + c.slice(-GROUP_ID_EDGE).join('');
}

// The chosen file's whole name (the button shortens it to its width), or what the back end holds.
export function certificateLabel(isUploaded: boolean, chosenPath: string | null): string {
  if (chosenPath === null) return isUploaded ? '(stored)' : '(none)';
  return lastPathSegment(chosenPath);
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
