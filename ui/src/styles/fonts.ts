import regular from '@fontsource/inter/files/inter-latin-400-normal.woff2';
import medium from '@fontsource/inter/files/inter-latin-500-normal.woff2';
import bold from '@fontsource/inter/files/inter-latin-700-normal.woff2';

// Inter ships with the app (latin letters, woff2 only), so the window looks the
// same on every desktop. Only the weights the page uses: 400 text, 500 group
// names, 700 headings.
export const FONT_FAMILY = 'Inter';
const FACES: Array<[string, string]> = [
  ['400', regular],
  ['500', medium],
  ['700', bold],
];
const FONT_WAIT_MS = 1000;

// Adds the faces and loads them all. Loaded before the page is drawn, no text
// shows invisible or in a fallback first (a face that cannot load holds the
// page up for a second at most; the fallback fonts are used then).
export function loadFonts(): Promise<unknown> {
  if (typeof FontFace === 'undefined' || !document.fonts) return Promise.resolve();
  const loads = FACES.map(([weight, url]) => {
    const face = new FontFace(FONT_FAMILY, `url(${url}) format('woff2')`, { weight, style: 'normal', display: 'swap' });
    document.fonts.add(face);
    return face.load();
  });
  const bound = new Promise((resolve) => setTimeout(resolve, FONT_WAIT_MS));
  return Promise.race([Promise.all(loads), bound]).catch(() => undefined);
}
