import { afterEach, describe, expect, it } from 'vitest';
import { suppressBrowserBehaviour } from './noBrowser';

function dispatched(target: Element, type: string): boolean {
  const event = new Event(type, { bubbles: true, cancelable: true });
  target.dispatchEvent(event);
  return event.defaultPrevented;
}

describe('browser behaviour in the page', () => {
  const doc = document.implementation.createHTMLDocument('page');
  suppressBrowserBehaviour(doc);
  afterEach(() => {
    doc.body.innerHTML = '';
  });

  it.each([
    ['the context menu on the page', 'div', 'contextmenu', true],
    ['the context menu in a text field', 'input', 'contextmenu', false],
    ['dragging a link', 'a', 'dragstart', true],
    ['dragging an image', 'img', 'dragstart', true],
    ['dropping on the page', 'div', 'drop', true],
  ])('%s', (_case, tag, type, refused) => {
    const element = doc.createElement(tag);
    doc.body.append(element);
    expect(dispatched(element, type)).toBe(refused);
  });
});
