import { useLayoutEffect, useState } from 'react';
import { shortenInMiddle } from '../../lib/middleEllipsis';
import { useHint } from '../Hint/Hint';
import './MiddleEllipsis.css';

interface MiddleEllipsisProps {
  text: string;
  className?: string;
  // A native tooltip; none by default.
  title?: string;
  // What the hint gives while the text is cut: the whole text by default, nothing for null
  // (when the control around it gives more).
  hint?: string | null;
  // Told whether the text is cut, whenever that changes.
  onCut?: (cut: boolean) => void;
  // A shorter form of `text` shown instead when it fits (and where nothing can be measured);
  // when even it does not fit, `text` itself is shortened, so the text is cut once only.
  preferred?: string;
}

let canvas: HTMLCanvasElement | undefined;

function measure(font: string, text: string): number | undefined {
  canvas ??= document.createElement('canvas');
  let context: CanvasRenderingContext2D | null = null;
  try {
    context = canvas.getContext('2d');
  } catch {
    return undefined;
  }
  if (context === null) return undefined;
  context.font = font;
  return context.measureText(text).width;
}

// One line of text that, when too wide for its box, keeps its beginning and
// end around an ellipsis, so names that differ only at their end stay apart.
// The control around it names itself with the whole text for screen readers;
// a cut text gives the whole one on hover. Measured again when the box or the fonts change.
export function MiddleEllipsis({ text, className, title, preferred, hint, onCut }: MiddleEllipsisProps) {
  const whole = preferred ?? text;
  const [shown, setShown] = useState(whole);
  const cut = shown !== text && shown !== preferred;
  const { ref, anchorProps, hint: shownHint } = useHint<HTMLSpanElement>(cut ? (hint === undefined ? text : hint) : null);

  useLayoutEffect(() => onCut?.(cut), [cut, onCut]);

  useLayoutEffect(() => {
    const element = ref.current;
    if (element === null) return;
    const fit = () => {
      const width = element.clientWidth;
      const style = getComputedStyle(element);
      const font = style.font || `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      // Without a layout (or a canvas) the text stays whole; CSS cuts it.
      if (width <= 0 || measure(font, text) === undefined) {
        setShown(whole);
        return;
      }
      const fits = (candidate: string) => (measure(font, candidate) ?? 0) <= width;
      setShown(fits(whole) ? whole : shortenInMiddle(text, fits));
    };
    fit();
    const observer = typeof ResizeObserver === 'undefined' ? undefined : new ResizeObserver(fit);
    observer?.observe(element);
    document.fonts?.addEventListener?.('loadingdone', fit);
    return () => {
      observer?.disconnect();
      document.fonts?.removeEventListener?.('loadingdone', fit);
    };
  }, [text, whole]);

  const classes = className === undefined ? 'middle-ellipsis' : `middle-ellipsis ${className}`;
  return (
    <span ref={ref} className={classes} title={title} {...anchorProps}>
      {shown}
      {shownHint}
    </span>
  );
}
