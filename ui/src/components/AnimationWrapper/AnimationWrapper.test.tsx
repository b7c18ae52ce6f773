import { act, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fadeClasses } from '../../test/render';
import { AnimationWrapper, FADE_DURATION_MS } from './AnimationWrapper';

let builds = 0;

// Counts how often its content is built afresh.
function Content({ label }: { label: string }) {
  useState(() => {
    builds += 1;
  });
  return <p>{label}</p>;
}

function show(key: string) {
  return (
    <AnimationWrapper animationKey={key}>
      <Content label={key || 'placeholder'} />
    </AnimationWrapper>
  );
}

const items = () => Array.from(document.querySelectorAll('.animation-wrapper__item'));

beforeEach(() => {
  builds = 0;
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('AnimationWrapper', () => {
  it('shows the first content without animation', () => {
    render(show('a'));
    expect(items()).toHaveLength(1);
    expect(fadeClasses()).toEqual([]);
  });

  it('keeps old and new content for 300 ms with the fade classes, then drops the old', () => {
    const { rerender } = render(show('a'));
    rerender(show('b'));

    expect(screen.getByText('a')).toBeInTheDocument();
    expect(screen.getByText('b')).toBeInTheDocument();
    expect(fadeClasses()).toEqual(expect.arrayContaining(['fade-enter', 'fade-exit']));
    act(() => vi.advanceTimersByTime(FADE_DURATION_MS - 1));
    expect(screen.getByText('a')).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByText('a')).not.toBeInTheDocument();
    expect(fadeClasses()).toEqual(['fade-enter-done']);
  });

  it('builds new content when coming back to a key that is still fading out', () => {
    const { rerender } = render(show('a'));
    rerender(show('b'));
    rerender(show('a'));
    act(() => vi.advanceTimersByTime(FADE_DURATION_MS));

    expect(builds).toBe(3);
    expect(items()).toHaveLength(1);
    expect(screen.getByText('a')).toBeInTheDocument();
  });

  it('leaves stand-in content (the empty key) at once', () => {
    const { rerender } = render(show(''));
    rerender(show('a'));
    expect(screen.queryByText('placeholder')).not.toBeInTheDocument();
    expect(fadeClasses()).toEqual([]);
  });
});
