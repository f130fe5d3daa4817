import { describe, expect, it } from 'vitest';
import { displayPath, fileId, underAnyFolder, wirePathBytes } from '../../src/lib/paths';

const FFFD = '\uFFFD';

describe('wire paths', () => {
  it.each<[string, string, string]>([
    ['plain ASCII', '/t/a.jpg', '/t/a.jpg'],
    ['plain valid UTF-8', '/t/é 😀.jpg', '/t/é 😀.jpg'],
    ['plain text with a percent sign is not decoded', '/t/100%FF.jpg', '/t/100%FF.jpg'],
    ['plain name that really holds U+FFFD', `/t/a${FFFD}.jpg`, `/t/a${FFFD}.jpg`],
    ['one ill-formed byte', '\u0000/t/a%FF.jpg', `/t/a${FFFD}.jpg`],
    ['escaped percent sign next to valid UTF-8', '\u0000/t/é 50%25%FE', `/t/é 50%${FFFD}`],
    ['truncated sequence: one U+FFFD for the maximal subpart', '\u0000/t/%E2%82x', `/t/${FFFD}x`],
    ['overlong encoding: one U+FFFD per byte', '\u0000/%C0%AF', `/${FFFD}${FFFD}`],
    ['encoded surrogate: one U+FFFD per byte', '\u0000/%ED%A0%80', `/${FFFD}${FFFD}${FFFD}`],
    ['leading byte-order mark is kept', '\u0000%EF%BB%BF%FF', `\uFEFF${FFFD}`],
  ])('%s', (_name, wire, shown) => {
    expect(displayPath(wire)).toBe(shown);
  });

  it('decodes to the exact bytes', () => {
    expect([...wirePathBytes('\u0000/a%FF.j')]).toEqual([0x2f, 0x61, 0xff, 0x2e, 0x6a]);
    expect([...wirePathBytes('\u0000é%25%c3')]).toEqual([0xc3, 0xa9, 0x25, 0xc3]);
    expect([...wirePathBytes('%FF')]).toEqual([0x25, 0x46, 0x46]); // plain: literal text
  });

  it('identifies a file by its wire path, so equal display texts stay two files', () => {
    const real = { path: `/t/a${FFFD}.jpg`, size: 1, modified: null };
    const raw = { path: `/t/a${FFFD}.jpg`, size: 1, modified: null, rawPath: '\u0000/t/a%FF.jpg' };
    expect(fileId(real)).toBe(real.path);
    expect(fileId(raw)).toBe('\u0000/t/a%FF.jpg');
    expect(fileId(raw)).not.toBe(fileId(real));
    expect(displayPath(fileId(raw))).toBe(displayPath(fileId(real)));
  });
});

describe('folder containment', () => {
  it.each<[string, string[], string, boolean]>([
    ['the folder itself', ['/a'], '/a', true],
    ['a file below it', ['/a'], '/a/b/c', true],
    ['a sibling sharing a prefix', ['/a'], '/ab/c', false],
    ['a trailing slash on the folder', ['/a/'], '/a/b', true],
    ['the root folder', ['/'], '/x', true],
    ['one of several folders', ['/x', '/a'], '/a/b', true],
    ['no folder', [], '/a/b', false],
    ['non-ASCII folder', ['/é'], '/é/x', true],
    ['non-ASCII sibling', ['/é'], '/éx', false],
    ['plain folder, escaped file', ['/t'], '\u0000/t/a%FF', true],
    ['escaped folder, escaped file', ['\u0000/t%FF'], '\u0000/t%FF/x', true],
    ['escaped folder, file whose real name shows the same', ['\u0000/t%FF'], `/t${FFFD}/x`, false],
    ['escaped valid bytes compare equal to plain text', ['\u0000/d%C3%A9'], '/dé/x', true],
  ])('%s', (_name, folders, path, inside) => {
    expect(underAnyFolder(folders)(path)).toBe(inside);
  });
});
