import { describe, expect, it } from 'vitest';
import { certificateLabel, shortenGroupId } from './labels';

describe('certificate button label', () => {
  it.each([
    // [certificate flag, chosen path, label]
    [false, null, '(none)'],
    [true, null, '(stored)'],
    [false, '/home/u/a.pem', 'a.pem'],
    [true, '/home/u/a.pem', 'a.pem'],
    [true, '/certs/abcdefghijklm.pem', 'abcdefghijklm.pem'], // 17 characters: whole
    [true, '/certs/abcdefghijklmn.pem', 'abcdefghijklmn....'], // 18 characters: 15 and "..."
    [true, '/certs/a-very-long-certificate-name.pem', 'a-very-long-cer...'],
    [true, 'relative.pem', 'relative.pem'],
    [true, '/certs/', ''],
    [false, '/certs/ééééééééééééééééé', 'ééééééééééééééééé'], // 17 non-ASCII characters
    [false, '/c/😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀', '😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀...'], // never splits a character
  ])('flag %s, path %j gives %j', (isUploaded, path, expected) => {
    const label = certificateLabel(isUploaded, path);
    expect(label).toBe(expected);
    expect(Array.from(label).length).toBeLessThanOrEqual(18);
  });
});

describe('group identifier in the group box', () => {
  it.each([
    // 30 characters: first ten, "...", last ten
    ['0x0123456789ABCDEF0123456789AB', '0x01234567...23456789AB'],
    // 12 characters: the parts overlap
    ['0x0A0B0C0D0E', '0x0A0B0C0D...0A0B0C0D0E'],
    ['0x', '0x...0x'],
    ['', '...'],
  ])('%j is shown as %j', (groupId, expected) => {
    expect(shortenGroupId(groupId)).toBe(expected);
  });
});
