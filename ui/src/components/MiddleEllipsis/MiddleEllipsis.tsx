import { useLayoutEffect, useRef, useState } from 'react';
import { shortenInMiddle } from '../../lib/middleEllipsis';
import './MiddleEllipsis.css';

interface MiddleEllipsisProps {
  text: string;
  className?: string;
  // The tooltip; the whole text by default, none (the surrounding element's) for null.
  title?: string | null;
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
// The tooltip gives the whole text; the control around it names itself with
// the whole text for screen readers. Measured again when the box or the fonts
// change.
export function MiddleEllipsis({ text, className, title, preferred }: MiddleEllipsisProps) {
  const ref = useRef<HTMLSpanElement>(null);
  const whole = preferred ?? text;
  const [shown, setShown] = useState(whole);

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
    <span ref={ref} className={classes} title={title === null ? undefined : (title ?? text)}>
      {shown}
    </span>
  );
}
