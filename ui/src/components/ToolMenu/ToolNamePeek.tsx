import { useCallback, useEffect, useRef, useState } from 'react';
import type { ToolEntry } from '../../api/types';
import './ToolNamePeek.css';

// How long the pointer rests on a cut entry before its whole name shows: a pointer passing
// over the menu on its way to the form shows nothing.
export const PEEK_DELAY_MS = 500;

export interface Peek {
  name: string;
  top: number;
  left: number;
  minWidth: number;
}

type PeekSource = 'pointer' | 'focus';

// Whether the entry's link shows less than the whole name.
function isCut(link: HTMLElement): boolean {
  const head = link.querySelector('.tool-menu__name-head');
  return head !== null && head.scrollWidth > head.clientWidth;
}

function peekAt(link: HTMLElement, name: string): Peek | undefined {
  const menu = link.closest('.tool-menu');
  if (!menu) return undefined;
  const at = link.getBoundingClientRect();
  const origin = menu.getBoundingClientRect();
  return { name, top: at.top - origin.top, left: at.left - origin.left, minWidth: at.width };
}

// The whole name of a cut entry, shown over the entry (and past it, over the page) while the
// pointer rests on it or the keyboard is on it. It takes no pointer events, so it never catches
// a click meant for what lies under it.
export function usePeek() {
  const [peek, setPeek] = useState<Peek | undefined>(undefined);
  const source = useRef<PeekSource | undefined>(undefined);
  const timer = useRef<number | undefined>(undefined);
  // The entry under the pointer, once it moved there: an entry that came under a still pointer
  // (the list grew or scrolled) counts from the pointer's first move on it.
  const hovered = useRef<HTMLElement | undefined>(undefined);

  const hidePeek = useCallback(() => {
    window.clearTimeout(timer.current);
    source.current = undefined;
    hovered.current = undefined;
    setPeek(undefined);
  }, []);

  const onPeek = useCallback(
    (tool: ToolEntry, link: HTMLElement | undefined, by: PeekSource) => {
      if (link === undefined) {
        if (by === 'pointer') {
          hovered.current = undefined;
          window.clearTimeout(timer.current);
        }
        if (source.current === by) hidePeek();
        return;
      }
      if (by === 'focus' && !link.matches(':focus-visible')) return;
      if (by === 'pointer') {
        if (hovered.current === link) return;
        hovered.current = link;
      }
      window.clearTimeout(timer.current);
      const show = () => {
        if (!link.isConnected || !isCut(link)) return;
        source.current = by;
        setPeek(peekAt(link, tool.displayName));
      };
      if (by === 'focus') show();
      else timer.current = window.setTimeout(show, PEEK_DELAY_MS);
    },
    [hidePeek],
  );

  useEffect(() => () => window.clearTimeout(timer.current), []);
  return { peek, onPeek, hidePeek };
}

export function ToolNamePeek({ peek }: { peek: Peek | undefined }) {
  if (peek === undefined) return null;
  return (
    <div
      className="tool-menu__peek"
      aria-hidden="true"
      style={{ top: peek.top, left: peek.left, minWidth: peek.minWidth }}
    >
      {peek.name}
    </div>
  );
}
