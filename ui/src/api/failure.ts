// A back-end error is one line saying what failed, then, on the lines after it, why. Texts of
// one line have no reason.
export interface Failure {
  message: string;
  reason: string | null;
}

export function splitFailure(text: string): Failure {
  const end = text.indexOf('\n');
  if (end < 0) return { message: text, reason: null };
  const reason = text.slice(end + 1).trim();
  return { message: text.slice(0, end), reason: reason === '' ? null : reason };
}
