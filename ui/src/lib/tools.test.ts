import { describe, expect, it } from 'vitest';
import type { Tool } from '../api/types';
import { buildToolList } from './tools';

const any = { displayName: 'Any', tool: null };
const named = (name: string) => ({ displayName: name, tool: name });

describe('tool list from get_configured_tools', () => {
  it.each<[string, Tool[], { displayName: string; tool: string | null }[]]>([
    ['an empty reply gives "Any" alone', [], [any]],
    ['one name without null puts "Any" first', ['firefox'], [any, named('firefox')]],
    ['a name then null keeps the reply order', ['firefox', null], [named('firefox'), any]],
    ['null then names', [null, 'ssh', 'firefox'], [any, named('ssh'), named('firefox')]],
    ['the empty name stands for "Any"', ['', 'ssh'], [any, named('ssh')]],
    ['null and the empty name give one "Any"', ['ssh', null, ''], [named('ssh'), any]],
    ['a tool literally named "Any" does not double the entry', ['Any', 'ssh'], [any, named('ssh')]],
    ['names differing in case are distinct', ['Firefox', 'firefox'], [any, named('Firefox'), named('firefox')]],
  ])('%s', (_case, reply, expected) => {
    expect(buildToolList(reply)).toEqual(expected);
  });

  it('the first entry of the built list is the one the page selects', () => {
    expect(buildToolList(['firefox', null])[0]).toEqual(named('firefox'));
    expect(buildToolList(['firefox'])[0]).toEqual(any);
  });
});
