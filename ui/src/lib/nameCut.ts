// The characters (graphemes) a cut name keeps at its end, where names of one family differ
// ("tool-00001", "firefox-esr").
export const KEPT_END = 5;

const segmenter = typeof Intl.Segmenter === 'function' ? new Intl.Segmenter(undefined, { granularity: 'grapheme' }) : undefined;

function graphemes(text: string): string[] {
  return segmenter ? Array.from(segmenter.segment(text), (s) => s.segment) : Array.from(text);
}

// `name` as the part that may be cut and the end that is always shown; together they are the
// whole name. A name of up to twice the kept end has no end of its own: cut, it would show
// little else.
export function splitForCut(name: string): [string, string] {
  const parts = graphemes(name);
  if (parts.length <= 2 * KEPT_END) return [name, ''];
  return [parts.slice(0, -KEPT_END).join(''), parts.slice(-KEPT_END).join('')];
}
