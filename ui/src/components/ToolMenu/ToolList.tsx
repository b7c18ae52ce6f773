import { useVirtualizer } from '@tanstack/react-virtual';
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import type { ToolEntry } from '../../api/types';
import { ANY_DISPLAY_NAME } from '../../lib/tools';
import { ToolMenuItem } from '../ToolMenuItem/ToolMenuItem';
import { ToolNamePeek, usePeek } from './ToolNamePeek';
import './ToolList.css';

// An entry is 2rem high, .2rem below the one before it (the root font size is fixed).
const ENTRY_HEIGHT_PX = 32;
const ENTRY_GAP_PX = 3.2;
// Entries drawn beyond the visible ones, so that a short scroll shows no gap.
const OVERSCAN = 6;

interface ToolListProps {
  tools: ToolEntry[];
  selectedTool: ToolEntry | undefined;
  setSelectedTool: (tool: ToolEntry) => void;
  removeTool: (tool?: ToolEntry) => void;
  unsavedTools?: ReadonlySet<string>;
  // While true the last entry is kept in view: the field for a new tool opens below it.
  showEnd?: boolean;
}

// Which entry a key moves the focus to from `index`, of `count`; undefined for other keys.
function moveFocus(key: string, index: number, count: number, page: number): number | undefined {
  switch (key) {
    case 'ArrowDown':
      return Math.min(index + 1, count - 1);
    case 'ArrowUp':
      return Math.max(index - 1, 0);
    case 'PageDown':
      return Math.min(index + page, count - 1);
    case 'PageUp':
      return Math.max(index - page, 0);
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return undefined;
  }
}

// The menu's entries. Only those in view (and a few around them) are in the document, so a
// menu of any length costs what a screenful does. The list is one stop for Tab (the selected
// entry, else the first in view); the arrow keys, Page Up/Down, Home and End move between
// entries, Enter or Space selects, Delete asks to remove the focused entry.
export function ToolList({ tools, selectedTool, setSelectedTool, removeTool, unsavedTools, showEnd = false }: ToolListProps) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const [focusIndex, setFocusIndex] = useState<number | undefined>(undefined);
  const pendingFocus = useRef<number | undefined>(undefined);
  const { peek, onPeek, hidePeek } = usePeek();

  const virtualizer = useVirtualizer({
    count: tools.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ENTRY_HEIGHT_PX,
    gap: ENTRY_GAP_PX,
    overscan: OVERSCAN,
    getItemKey: (index) => tools[index].displayName,
  });
  const rows = virtualizer.getVirtualItems();

  const selectedIndex = selectedTool === undefined ? -1 : tools.indexOf(selectedTool);
  const shown = (index: number | undefined) =>
    index !== undefined && index >= 0 && rows.some((row) => row.index === index);
  const tabStop = shown(focusIndex) ? focusIndex : shown(selectedIndex) ? selectedIndex : rows[0]?.index;

  // The selected entry comes into view when the selection changes (an entry added is selected;
  // a removal selects the first), the end when the field below it opens. The view is left alone
  // otherwise.
  useEffect(() => {
    if (selectedIndex >= 0) virtualizer.scrollToIndex(selectedIndex);
  }, [selectedTool]);
  useEffect(() => {
    if (showEnd && tools.length > 0) virtualizer.scrollToIndex(tools.length - 1);
  }, [showEnd]);

  // A key moved the focus to an entry that was not drawn yet: focus it once it is.
  useLayoutEffect(() => {
    const index = pendingFocus.current;
    if (index === undefined) return;
    const link = scrollRef.current?.querySelector<HTMLElement>(`[data-index="${index}"] .tool-menu__item`);
    if (!link) return;
    pendingFocus.current = undefined;
    link.focus({ preventScroll: true });
  });

  const indexOf = (element: EventTarget) =>
    Number((element as HTMLElement).closest<HTMLElement>('[data-index]')?.dataset.index ?? -1);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const from = indexOf(event.target);
    if (from < 0) return;
    if (event.key === ' ' || event.key === 'Delete') {
      event.preventDefault();
      // The page's own Delete would act on the selected entry, not on this one.
      event.stopPropagation();
      if (event.key === ' ') setSelectedTool(tools[from]);
      else removeTool(tools[from]);
      return;
    }
    const page = Math.max(1, Math.floor((scrollRef.current?.clientHeight ?? 0) / (ENTRY_HEIGHT_PX + ENTRY_GAP_PX)) - 1);
    const to = moveFocus(event.key, from, tools.length, page);
    if (to === undefined) return;
    event.preventDefault();
    setFocusIndex(to);
    pendingFocus.current = to;
    virtualizer.scrollToIndex(to);
  };

  return (
    <>
      <div
        ref={scrollRef}
        className="tool-menu__list"
        role="list"
        aria-label="Tools"
        onKeyDown={onKeyDown}
        onFocus={(event) => setFocusIndex(indexOf(event.target))}
        onScroll={hidePeek}
      >
        <div className="tool-menu__list-space" style={{ height: virtualizer.getTotalSize() }}>
          {rows.map((row) => {
            const tool = tools[row.index];
            return (
              <div
                key={row.key}
                className="tool-menu__row"
                role="listitem"
                aria-setsize={tools.length}
                aria-posinset={row.index + 1}
                data-index={row.index}
                style={{ transform: `translateY(${row.start}px)` }}
              >
                <ToolMenuItem
                  tool={tool}
                  isSelected={tool === selectedTool}
                  setSelected={setSelectedTool}
                  isUnsaved={unsavedTools?.has(tool.displayName) ?? false}
                  onRemove={tool.displayName === ANY_DISPLAY_NAME ? undefined : removeTool}
                  isTabStop={row.index === tabStop}
                  onPeek={onPeek}
                />
              </div>
            );
          })}
        </div>
      </div>
      <ToolNamePeek peek={peek} />
    </>
  );
}
