import { describe, expect, it } from 'vitest';
import { dateRange, middleCut, shownGroups, type SortKey } from '../../src/lib/resultsView';
import { DEFAULT_POLICY } from '../../src/lib/keepRule';
import { groupRowView } from '../../src/lib/rowView';
import type { DuplicateGroup } from '../../src/lib/types';

function group(hash: string, size: number, paths: string[]): DuplicateGroup {
  return { hash, size, files: paths.map((path) => ({ path, size, modified: null })) };
}

// In the scan's order: most recoverable space first.
const scan = [
  group('a', 100, ['/home/ann/Photos/Beach.JPG', '/backup/beach.jpg', '/usb/beach.jpg']), // 200 recoverable
  group('b', 150, ['/home/ann/zebra.png', '/backup/zebra.png']), // 150
  group('c', 100, ['/home/ann/apple.txt', '/backup/apple.txt']), // 100
  group('d', 30, ['/srv/Émile.doc', '/backup/émile.doc', '/usb/émile.doc', '/tmp/émile.doc']), // 90
];
const hashes = (groups: DuplicateGroup[]) => groups.map((g) => g.hash).join('');

describe('shownGroups', () => {
  it('is the scan list itself with no filter and the default order', () => {
    expect(shownGroups(scan, { filter: '', sort: 'recoverable' })).toBe(scan);
  });

  it('orders by size and copies largest first, by the first name A to Z; ties keep the scan order', () => {
    const order = (sort: SortKey) => hashes(shownGroups(scan, { filter: '', sort }));
    expect(order('size')).toBe('bacd');
    expect(order('copies')).toBe('dabc');
    expect(order('name')).toBe('cabd'); // apple, Beach, zebra, Émile: case folded, then by code unit
    expect(shownGroups(scan, { filter: '', sort: 'size' })).toBe(shownGroups(scan, { filter: '', sort: 'size' }));
    expect(hashes(scan)).toBe('abcd'); // the scan's list is never reordered in place
  });

  it('keeps groups with a file whose path holds the filter anywhere, in any case, in the chosen order', () => {
    const shown = (filter: string, sort: SortKey = 'recoverable') => hashes(shownGroups(scan, { filter, sort }));
    expect(shown('BEACH')).toBe('a');
    expect(shown('/backup/')).toBe('abcd');
    expect(shown('/backup/', 'size')).toBe('bacd');
    expect(shown('émile')).toBe('d');
    expect(shown('ÉMILE.DOC')).toBe('d');
    expect(shown('ann/')).toBe('abc'); // a folder part matches too
    expect(shown('png/backup')).toBe(''); // a match never runs from one path into the next
    expect(shown('nothing like it')).toBe('');
  });

  it('finds the same groups when a path changes length in lower case, and with groups of no file', () => {
    const odd = [
      group('x', 5, ['/İstanbul/a.jpg', '/b/a.jpg']), // İ lower-cases to two code units
      group('y', 5, []),
      group('z', 5, ['/c/STANBUL.jpg', '/d/x.jpg']),
    ];
    expect(hashes(shownGroups(odd, { filter: 'stanbul', sort: 'recoverable' }))).toBe('xz');
    expect(hashes(shownGroups([odd[1], odd[2]], { filter: 'X.JPG', sort: 'recoverable' }))).toBe('z');
  });
});

describe('middleCut', () => {
  it.each([
    ['beach.jpg', ['beach.jpg']],
    ['exactly-twenty-four.jpg!', ['exactly-twenty-four.jpg!']],
    ['IMG_20230718_101530_HDR_final.jpg', ['IMG_20230718_101530_H', 'DR_final.jpg']],
    ['/home/ann/Pictures/2023/Holidays', ['/home/ann/Pictures/2', '023/Holidays']],
  ])('%s', (text, parts) => {
    expect(middleCut(text)).toEqual(parts);
    expect(middleCut(text).join('')).toBe(text);
  });

  it('never cuts a character in two', () => {
    const name = `${'📷'.repeat(20)}.jpg`; // 44 code units, 24 characters: stays whole
    expect(middleCut(name)).toEqual([name]);
    const longer = `${'📷'.repeat(30)}.jpg`;
    const [head, tail] = middleCut(longer);
    expect(tail).toBe(`${'📷'.repeat(8)}.jpg`);
    expect(head + tail).toBe(longer);
  });
});

describe('orders with a direction, by folder and by date', () => {
  const dated = (hash: string, files: Array<[string, string | null]>): DuplicateGroup => ({
    hash,
    size: 1,
    files: files.map(([path, modified]) => ({ path, size: 1, modified })),
  });
  const list = [
    dated('a', [['/m/x', '200'], ['/z/x', '900']]), // newest 900
    dated('b', [['/b/y', null], ['/c/y', null]]), // no date known
    dated('c', [['/Z/w', '500'], ['/a/w', '100']]), // newest 500
  ];
  const order = (sort: SortKey, descending?: boolean) => hashes(shownGroups(list, { filter: '', sort, descending }));

  it.each<[SortKey, boolean | undefined, string]>([
    ['date', undefined, 'acb'], // newest first; unknown last
    ['date', false, 'bca'],
    ['folder', undefined, 'bac'], // the first file's folder, case folded: /b, /m, /z
    ['folder', true, 'cab'],
    ['name', true, 'bac'], // y, x, w
    ['recoverable', false, 'abc'], // equal figures keep the scan's order in either direction
  ])('%s descending=%s gives %s', (sort, descending, expected) => {
    expect(order(sort, descending)).toBe(expected);
  });
});

describe('dateRange', () => {
  it('counts only whole seconds, as the wire writes them', () => {
    const files = ['1700000000', '-5', '', '-', '1e3', ' 7', '12a', '0x10', null, '1600000000'].map((modified, i) => ({
      path: `/d/f${i}`,
      size: 1,
      modified,
    }));
    expect(dateRange({ hash: 'h', size: 1, files })).toEqual({ oldest: -5, newest: 1700000000 });
    expect(dateRange({ hash: 'h', size: 1, files: files.slice(2, 9) })).toBeNull();
  });
});

describe('the kept-copy label', () => {
  it.each<[string, string[], string, string]>([
    ['a folder of its own', ['/a/x.img', '/home/ann/Backups/x.img'], '/a', '/a'],
    // The cut falls on a separator: one slash after the ellipsis, never two.
    ['a long folder cut at a slash', ['/home/ann/Backups/disk images/x.img', '/b/x.img'], '…/Backups/disk images', '/home/ann/Backups/disk images'],
    [
      'a folder holding two copies names the file',
      ['/home/ann/Backups/disk images/laptop-2018.img', '/home/ann/Backups/disk images/laptop-2018 (copy).img'],
      '…/Backups/disk images/laptop-2018.img',
      '/home/ann/Backups/disk images/laptop-2018.img',
    ],
    ['two copies at the top', ['/x.img', '/y.img'], '/x.img', '/x.img'],
  ])('%s', (_name, paths, keeps, full) => {
    const view = groupRowView(group('h', 1, paths), new Set(), DEFAULT_POLICY);
    expect([view.details.keeps, view.details.keepsFull]).toEqual([keeps, full]);
  });
});
