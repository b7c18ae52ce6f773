import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { toast } from 'react-toastify';
import { afterEach } from 'vitest';

afterEach(() => {
  cleanup();
  // Toasts raised while no container is mounted wait in a global queue;
  // drop them so they cannot surface in the next test.
  toast.dismiss();
});

// jsdom lays nothing out and scrolls nothing, so a virtualised list would find no room and draw
// no row: its scrolling box gets the height the tool menu has in the window and the height of
// the space its rows are drawn in, keeps the offset it is scrolled to and tells its scroll
// listeners.
const VIRTUAL_LIST_HEIGHT_PX = 300;
const isVirtualList = (element: Element) =>
  element.classList.contains('tool-menu__list') || element.classList.contains('status-page__body');
const scrolledTo = new WeakMap<Element, number>();
for (const size of ['clientHeight', 'offsetHeight']) {
  Object.defineProperty(HTMLElement.prototype, size, {
    configurable: true,
    get(this: HTMLElement) {
      return isVirtualList(this) ? VIRTUAL_LIST_HEIGHT_PX : 0;
    },
  });
}
Object.defineProperty(Element.prototype, 'scrollHeight', {
  configurable: true,
  get(this: Element) {
    if (!isVirtualList(this)) return 0;
    return Array.from(this.children).reduce((sum, child) => sum + (parseFloat((child as HTMLElement).style.height) || 0), 0);
  },
});
Object.defineProperty(Element.prototype, 'scrollTop', {
  configurable: true,
  get(this: Element) {
    return scrolledTo.get(this) ?? 0;
  },
  set(this: Element, top: number) {
    scrolledTo.set(this, Math.max(0, top));
  },
});
Element.prototype.scrollTo = function scrollTo(this: Element, options?: ScrollToOptions | number) {
  const top = typeof options === 'object' ? options.top : undefined;
  if (top === undefined) return;
  this.scrollTop = top;
  this.dispatchEvent(new Event('scroll'));
} as Element['scrollTo'];
