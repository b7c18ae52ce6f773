import { autoUpdate, computePosition, flip, offset, shift, type Placement } from '@floating-ui/dom';
import {
  useCallback,
  useEffect,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  type FocusEvent,
  type ReactNode,
  type RefObject,
} from 'react';
import { createPortal } from 'react-dom';
import './Hint.css';

// How long the pointer rests on a control before its hint shows: a pointer passing over on its
// way elsewhere brings none.
export const HINT_DELAY_MS = 700;

export interface HintHandle<E extends HTMLElement> {
  // For the element the hint belongs to.
  ref: RefObject<E | null>;
  anchorProps: {
    onPointerEnter?: () => void;
    onPointerLeave: () => void;
    onPointerDown: () => void;
    onFocus?: (event: FocusEvent) => void;
    onBlur: () => void;
  };
  // The hint itself while shown (rendered into the page's body), else null.
  hint: ReactNode;
}

// The page's own tooltip, in place of the engine's native one (a `title`), which opens a window of
// its own over the page that takes the next click. It shows only while the pointer rests on the
// element, after a delay, or while the element holds the keyboard's focus; it goes at once when
// the pointer leaves or presses, and never takes a click itself. It sits above the element where
// there is room, so the controls below stay in sight (or at `placement`, for a column of entries).
// No hint for an absent or empty text.
export function useHint<E extends HTMLElement>(
  text: string | null | undefined,
  placement: Placement = 'top',
): HintHandle<E> {
  const ref = useRef<E>(null);
  const hintRef = useRef<HTMLDivElement>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const [open, setOpen] = useState(false);
  const id = useId();
  const active = text !== null && text !== undefined && text !== '';

  const cancel = useCallback(() => {
    clearTimeout(timer.current);
    timer.current = undefined;
  }, []);
  const hide = useCallback(() => {
    cancel();
    setOpen(false);
  }, [cancel]);
  const showLater = () => {
    cancel();
    timer.current = setTimeout(() => setOpen(true), HINT_DELAY_MS);
  };
  const showOnKeyboardFocus = (event: FocusEvent) => {
    const target = event.target as Element;
    if (typeof target.matches === 'function' && target.matches(':focus-visible')) setOpen(true);
  };

  useEffect(() => cancel, [cancel]);
  useEffect(() => {
    if (!active) hide();
  }, [active, hide]);
  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') hide();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [open, hide]);

  const shown = active && open;
  useLayoutEffect(() => {
    const anchor = ref.current;
    const hint = hintRef.current;
    if (!shown || anchor === null || hint === null) return;
    return autoUpdate(anchor, hint, () => {
      void computePosition(anchor, hint, {
        placement,
        strategy: 'fixed',
        middleware: [offset(6), flip({ padding: 4 }), shift({ padding: 4 })],
      }).then(({ x, y }) => {
        hint.style.left = `${x}px`;
        hint.style.top = `${y}px`;
      });
    });
  }, [shown, placement]);

  return {
    ref,
    anchorProps: {
      onPointerEnter: active ? showLater : undefined,
      onPointerLeave: hide,
      onPointerDown: hide,
      onFocus: active ? showOnKeyboardFocus : undefined,
      onBlur: hide,
    },
    hint: shown
      ? createPortal(
          <div ref={hintRef} id={id} className="hint" role="tooltip">
            {text}
          </div>,
          document.body,
        )
      : null,
  };
}

interface HintProps {
  text: string | null | undefined;
  children: ReactNode;
  className?: string;
}

// A wrapper that gives what it holds the hint `text`.
export function Hint({ text, children, className }: HintProps) {
  const { ref, anchorProps, hint } = useHint<HTMLSpanElement>(text);
  return (
    <span ref={ref} className={className === undefined ? 'hint__anchor' : `hint__anchor ${className}`} {...anchorProps}>
      {children}
      {hint}
    </span>
  );
}
