// What the page keeps of a browser's behaviour that the shell cannot take away: the engine's
// context menu and drag and drop of the page's own links and images. The web view in the app
// refuses both as well; a plain browser (dev mode) gets the same page.
function isEditable(target: EventTarget | null): boolean {
  return (
    target instanceof HTMLElement &&
    (target.isContentEditable || target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement)
  );
}

export function suppressBrowserBehaviour(doc: Document = document): void {
  // Text fields keep their menu (cut, copy, paste) where the engine offers one.
  doc.addEventListener('contextmenu', (event) => {
    if (!isEditable(event.target)) event.preventDefault();
  });
  doc.addEventListener('dragstart', (event) => event.preventDefault());
  doc.addEventListener('dragover', (event) => event.preventDefault());
  doc.addEventListener('drop', (event) => event.preventDefault());
}
