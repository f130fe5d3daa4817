import { describe, expect, it } from 'vitest';
import {
  formatBytes,
  formatDate,
  formatDuration,
  formatNumber,
  getFileName,
  getParentDir,
  pluralize,
  truncateHash,
} from '../../src/lib/format';

describe('formatBytes', () => {
  it.each([
    [0, undefined, '0 Bytes'],
    [1, undefined, '1 Bytes'],
    [500, undefined, '500 Bytes'],
    [1023, undefined, '1023 Bytes'],
    [1024, undefined, '1 KB'],
    [1152, undefined, '1.13 KB'], // 1.125: exact half rounds up
    [1536, undefined, '1.5 KB'],
    [1234567, undefined, '1.18 MB'],
    [1048576, undefined, '1 MB'],
    [1073741823, undefined, '1024 MB'], // unit chosen before rounding
    [1099511627776, undefined, '1 TB'],
    [1280, 1, '1.3 KB'], // 1.25 -> 1.3
    [1536, 0, '2 KB'], // 1.5 -> 2
    [1536, -3, '2 KB'], // negative decimals count as 0
    [1075, 3, '1.05 KB'], // 1.0498046875 -> 1.05 (trailing zero dropped)
  ])('formatBytes(%s, %s) = %s', (bytes, decimals, expected) => {
    expect(formatBytes(bytes, decimals)).toBe(expected);
  });
});

describe('formatDuration', () => {
  it.each([
    [0, '0ms'],
    [250, '250ms'],
    [999, '999ms'],
    [1000, '1.0s'],
    [1500, '1.5s'],
    [1150, '1.2s'], // 1.15 is 1.1499... in binary; still a half
    [2050, '2.1s'],
    [1149, '1.1s'],
    [59900, '59.9s'],
    [60000, '1m 0s'],
    [125000, '2m 5s'],
    [125500, '2m 6s'],
    [125499, '2m 5s'],
    [119600, '2m 0s'], // seconds rounding to 60 carry into the minutes
    [3600000, '60m 0s'],
  ])('formatDuration(%s) = %s', (ms, expected) => {
    expect(formatDuration(ms)).toBe(expected);
  });
});

describe('counts and words', () => {
  it.each([
    [1, 'file', undefined, '1 file'],
    [0, 'file', undefined, '0 files'],
    [2, 'file', undefined, '2 files'],
    [1200, 'problem', undefined, '1,200 problems'],
    [3, 'duplicate group', undefined, '3 duplicate groups'],
    [2, 'child', 'children', '2 children'],
    [1, 'child', 'children', '1 child'],
  ])('pluralize(%s, %s, %s) = %s', (count, singular, plural, expected) => {
    expect(pluralize(count, singular, plural)).toBe(expected);
  });

  it('groups digits by locale', () => {
    expect(formatNumber(1234567)).toBe('1,234,567');
    expect(formatNumber(12)).toBe('12');
  });
});

describe('formatDate', () => {
  it.each([[null], [''], ['  '], ['abc'], [undefined], ['1e400']])('%s gives Unknown', (value) => {
    expect(formatDate(value as string | null)).toBe('Unknown');
  });

  it('reads whole seconds since 1970 as a local date and time', () => {
    expect(formatDate('1700000000')).toBe(new Date(1700000000 * 1000).toLocaleString());
    expect(formatDate('0')).toBe(new Date(0).toLocaleString());
  });
});

describe('hashes and paths', () => {
  it.each([
    ['0123456789abcdef', '01234567...'],
    ['01234567', '01234567'],
    ['abc', 'abc'],
    ['', ''],
  ])('truncateHash(%s) = %s', (hash, expected) => {
    expect(truncateHash(hash)).toBe(expected);
  });

  it.each([
    ['C:\\Users\\ann\\a.txt', 'a.txt', 'C:/Users/ann'],
    ['/home/a.txt', 'a.txt', '/home'],
    ['a.txt', 'a.txt', '/'],
    ['/a.txt', 'a.txt', '/'],
    ['/home/ann/', 'ann', '/home/ann'],
    ['C:\\data\\', 'data', 'C:/data'],
    ['/home/mixed\\dir/b.bin', 'b.bin', '/home/mixed/dir'],
    ['', '', '/'],
    ['/', '', '/'],
    ['//a', 'a', '/'],
    ['a/b//', 'b', 'a/b/'],
  ])('%s: name %s, folder %s', (path, name, dir) => {
    expect(getFileName(path)).toBe(name);
    expect(getParentDir(path)).toBe(dir);
  });
});
