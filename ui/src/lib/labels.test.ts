import { describe, expect, it } from 'vitest';
import { certificateLabel, shortenGroupId } from './labels';

describe('certificate button label', () => {
  it.each([
    // [certificate flag, chosen path, label]
    [false, null, '(none)'],
    [true, null, '(stored)'],
    [false, '/home/u/a.pem', 'a.pem'],
    [true, '/home/u/a.pem', 'a.pem'],
    // The button shortens a name to its own width, not to a count of characters.
    [true, '/certs/a-very-long-certificate-name.pem', 'a-very-long-certificate-name.pem'],
    [true, 'relative.pem', 'relative.pem'],
    [true, '/certs/', ''],
  ])('flag %s, path %j gives %j', (isUploaded, path, expected) => {
    expect(certificateLabel(isUploaded, path)).toBe(expected);
  });
});

describe('group identifier in the group box', () => {
  it.each([
    // 30 characters: first ten, "...", last ten
    ['0x0123456789ABCDEF0123456789AB', '0x01234567...23456789AB'],
    // 24 characters: one more than the cut keeps, so cut
    ['0x0123456789ABCDEF012345', '0x01234567...CDEF012345'],
    // 23 characters and fewer: whole, never doubled
    ['0x0123456789ABCDEF01234', '0x0123456789ABCDEF01234'],
    ['0xAB12', '0xAB12'],
    ['0x', '0x'],
  ])('%j is shown as %j', (groupId, expected) => {
    expect(shortenGroupId(groupId)).toBe(expected);
  });
});
