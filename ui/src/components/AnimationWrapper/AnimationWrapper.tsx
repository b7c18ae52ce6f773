import { cloneElement, useRef, useState, type ReactElement, type ReactNode } from 'react';
import { CSSTransition, TransitionGroup } from 'react-transition-group';
import './AnimationWrapper.css';

export const FADE_DURATION_MS = 300;

interface AnimationWrapperProps {
  // Content is rebuilt, and cross-faded, whenever this key changes. The empty
  // key marks stand-in content (nothing chosen yet): leaving it is instant.
  animationKey: string;
  children: ReactNode;
}

export function AnimationWrapper({ animationKey, children }: AnimationWrapperProps) {
  // Each change gets a key of its own: coming back to a key whose content is
  // still fading out must build new content, not revive the leaving one.
  const [shown, setShown] = useState({ key: animationKey, generation: 0, animate: true });
  if (shown.key !== animationKey) {
    setShown({ key: animationKey, generation: shown.generation + 1, animate: shown.key !== '' });
  }
  const { animate } = shown;
  return (
    <TransitionGroup
      className="animation-wrapper"
      childFactory={(child: ReactElement) => cloneElement(child, { enter: animate, exit: animate } as object)}
    >
      <Fade key={shown.generation}>{children}</Fade>
    </TransitionGroup>
  );
}

// TransitionGroup clones its children with `in`/`onExited`; each faded item
// owns the node ref that React 19 needs in place of findDOMNode.
function Fade({ children, ...transitionProps }: { children: ReactNode }) {
  const nodeRef = useRef<HTMLDivElement>(null);
  return (
    <CSSTransition {...transitionProps} nodeRef={nodeRef} timeout={FADE_DURATION_MS} classNames="fade">
      <div ref={nodeRef} className="animation-wrapper__item">
        {children}
      </div>
    </CSSTransition>
  );
}
