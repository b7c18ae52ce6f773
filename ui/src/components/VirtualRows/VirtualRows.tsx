import { useVirtualizer } from '@tanstack/react-virtual';
import { useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from 'react';

// A row's height before it is measured (a row of two lines); rows of any height are measured
// once drawn.
const ESTIMATED_ROW_PX = 40;
const OVERSCAN = 8;

interface VirtualRowsProps<T> {
  label: string;
  items: readonly T[];
  itemKey: (item: T, index: number) => string;
  // The box that scrolls: the list may sit anywhere inside it, below other content.
  scroller: RefObject<HTMLElement | null>;
  className: string;
  rowClassName: (item: T) => string;
  children: (item: T) => ReactNode;
}

// A list of which only the rows in view of `scroller` (and a few around them) are in the
// document, each as tall as its content.
export function VirtualRows<T>({ label, items, itemKey, scroller, className, rowClassName, children }: VirtualRowsProps<T>) {
  const listRef = useRef<HTMLUListElement>(null);
  // Where the list starts in the scrolling box's content; content above it may change.
  const [offset, setOffset] = useState(0);
  useLayoutEffect(() => {
    const list = listRef.current;
    const box = scroller.current;
    if (!list || !box) return;
    setOffset(list.getBoundingClientRect().top - box.getBoundingClientRect().top + box.scrollTop);
  });

  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => ESTIMATED_ROW_PX,
    overscan: OVERSCAN,
    scrollMargin: offset,
    getItemKey: (index) => itemKey(items[index], index),
  });

  return (
    <ul ref={listRef} className={className} aria-label={label} style={{ height: virtualizer.getTotalSize() }}>
      {virtualizer.getVirtualItems().map((row) => {
        const item = items[row.index];
        return (
          <li
            key={row.key}
            ref={virtualizer.measureElement}
            data-index={row.index}
            className={rowClassName(item)}
            aria-setsize={items.length}
            aria-posinset={row.index + 1}
            style={{ transform: `translateY(${row.start - offset}px)` }}
          >
            {children(item)}
          </li>
        );
      })}
    </ul>
  );
}
