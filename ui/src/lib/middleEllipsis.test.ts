import { describe, expect, it } from 'vitest';
import { keepEnds, shortenInMiddle } from './middleEllipsis';

// A stand-in for the measured width: every character is one unit wide.
const fitsIn = (width: number) => (text: string) => Array.from(text).length <= width;

describe('shortening in the middle', () => {
  it.each([
    ['a text that fits stays whole', 'firefox', 7, 'firefox'],
    ['keeps both ends around one ellipsis', 'communicator.tarnwell.dev', 11, 'commu…l.dev'],
    ['gives the odd character to the start', 'a-very-long-tool-name', 8, 'a-ve…ame'],
    ['keeps at least the first and last character', 'abcdef', 1, 'a…f'],
    ['never cuts a character made of two code units', '😀😀😀😀😀😀', 4, '😀😀…😀'],
  ])('%s', (_case, text, width, shown) => {
    expect(shortenInMiddle(text, fitsIn(width))).toBe(shown);
  });

  it('the longest form that fits is chosen', () => {
    const text = '0x0017E4C9A05B3D82F6E1479AC20B5D6E';
    const shown = shortenInMiddle(text, fitsIn(20));
    expect(Array.from(shown)).toHaveLength(20);
    expect(shown.startsWith('0x0017E4C9')).toBe(true);
    expect(shown.endsWith('AC20B5D6E')).toBe(true);
  });

  it('keepEnds leaves a text with no more characters than kept whole', () => {
    expect(keepEnds('abc', 3)).toBe('abc');
    expect(keepEnds('abcd', 3)).toBe('ab…d');
  });
});
