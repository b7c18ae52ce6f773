import { describe, expect, it } from 'vitest';
import { splitForCut } from './nameCut';

describe('splitForCut', () => {
  it.each([
    ['a short name keeps no end of its own', 'tool-00001', ['tool-00001', '']],
    ['ten characters are still one part', 'thunderbir', ['thunderbir', '']],
    ['a longer name keeps its last five', 'org.example.agent-00042', ['org.example.agent-', '00042']],
    ['a character made of several code points stays whole', 'signing-agent-👩‍💻👩‍💻👩‍💻', ['signing-agen', 't-👩‍💻👩‍💻👩‍💻']],
    ['spaces are kept as typed', ' My very long Tool ', [' My very long ', 'Tool ']],
  ])('%s', (_case, name, parts) => {
    expect(splitForCut(name)).toEqual(parts);
    expect(splitForCut(name).join('')).toBe(name);
  });
});
