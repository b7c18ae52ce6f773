import { useLayoutEffect, useRef, useState } from 'react';
import { shortenInMiddle } from '../../lib/middleEllipsis';
import './MiddleEllipsis.css';

interface MiddleEllipsisProps {
  text: string;
  className?: string;
  // The tooltip; the whole text by default.
  title?: string;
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
export function MiddleEllipsis({ text, className, title }: MiddleEllipsisProps) {
  const ref = useRef<HTMLSpanElement>(null);
  const [shown, setShown] = useState(text);

  useLayoutEffect(() => {
    const element = ref.current;
    if (element === null) return;
    const fit = () => {
      const width = element.clientWidth;
      const style = getComputedStyle(element);
      const font = style.font || `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      // Without a layout (or a canvas) the text stays whole; CSS cuts it.
      if (width <= 0 || measure(font, text) === undefined) {
        setShown(text);
        return;
      }
      setShown(shortenInMiddle(text, (candidate) => (measure(font, candidate) ?? 0) <= width));
    };
    fit();
    const observer = typeof ResizeObserver === 'undefined' ? undefined : new ResizeObserver(fit);
    observer?.observe(element);
    document.fonts?.addEventListener?.('loadingdone', fit);
    return () => {
      observer?.disconnect();
      document.fonts?.removeEventListener?.('loadingdone', fit);
    };
  }, [text]);

  const classes = className === undefined ? 'middle-ellipsis' : `middle-ellipsis ${className}`;
  return (
    <span ref={ref} className={classes} title={title ?? text}>
      {shown}
    </span>
  );
}
