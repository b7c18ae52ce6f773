export const MIDDLE_ELLIPSIS = '…';

// The text with `kept` of its characters (code points) left, the first half
// before and the rest after one ellipsis; the whole text when it has no more.
export function keepEnds(text: string, kept: number): string {
  const chars = Array.from(text);
  if (kept >= chars.length) return text;
  const head = Math.ceil(kept / 2);
  const tail = kept - head;
  return chars.slice(0, head).join('') + MIDDLE_ELLIPSIS + (tail > 0 ? chars.slice(-tail).join('') : '');
}

// The longest middle-shortened form of `text` that `fits` accepts, or the
// whole text when it fits; at least the first and last character are kept.
export function shortenInMiddle(text: string, fits: (candidate: string) => boolean): string {
  if (fits(text)) return text;
  const length = Array.from(text).length;
  let low = Math.min(2, length);
  let high = length - 1;
  while (low < high) {
    const middle = Math.ceil((low + high) / 2);
    if (fits(keepEnds(text, middle))) low = middle;
    else high = middle - 1;
  }
  return keepEnds(text, low);
}
