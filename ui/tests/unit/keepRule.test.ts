import { describe, expect, it } from 'vitest';
import { DEFAULT_POLICY, filesToMark, keptIndex, type KeepRule } from '../../src/lib/keepRule';
import { defaultSettings, markingPolicyOf, type FolderSettings } from '../../src/lib/stores';
import { underAnyFolder } from '../../src/lib/paths';
import type { DuplicateGroup } from '../../src/lib/types';

function group(files: Array<[string, string | null]>): DuplicateGroup {
  return { hash: 'h', size: 1, files: files.map(([path, modified]) => ({ path, size: 1, modified })) };
}

const policy = (rule: KeepRule, protectedFolders: string[] = []) => ({ rule, isProtected: underAnyFolder(protectedFolders) });

describe('keep rule', () => {
  const g = group([
    ['/b/long/path/f', '99'],
    ['/a/f', null],
    ['/ccc/f', '100'],
    ['/dd/f', '1000'],
    ['/ee/f', '1000'],
    ['/😀/fff', '100'],
  ]);

  it.each<[KeepRule, string[], number]>([
    ['first', [], 0],
    ['oldest', [], 0], // 99 < 100 as numbers, not as text
    ['newest', [], 3], // tie with index 4: the first found
    ['shortest', [], 1],
    ['longest', [], 0],
    ['first', ['/dd'], 3],
    ['oldest', ['/dd', '/ee', '/ccc'], 2], // protected files first, then the rule among them
    ['newest', ['/ccc', '/ee'], 4],
    ['longest', ['/ccc', '/😀'], 2], // 6 code points each, though '/😀/fff' is 7 UTF-16 units
  ])('%s with protected %j keeps index %i', (rule, folders, index) => {
    expect(keptIndex(g, policy(rule, folders))).toBe(index);
  });

  it('never prefers an unknown time, and falls back to the first when every time is unknown', () => {
    const unknown = group([['/x/1', null], ['/x/2', '5'], ['/x/3', 'soon']]);
    expect(keptIndex(unknown, policy('oldest'))).toBe(1);
    expect(keptIndex(unknown, policy('newest'))).toBe(1);
    const none = group([['/x/1', null], ['/x/2', null]]);
    expect(keptIndex(none, policy('newest'))).toBe(0);
  });

  it('marks every copy but the kept one, never a protected one', () => {
    const paths = (files: { path: string }[]) => files.map((f) => f.path);
    expect(paths(filesToMark(g, policy('newest')))).toEqual(['/b/long/path/f', '/a/f', '/ccc/f', '/ee/f', '/😀/fff']);
    expect(paths(filesToMark(g, policy('first', ['/a', '/ccc'])))).toEqual(['/b/long/path/f', '/dd/f', '/ee/f', '/😀/fff']);
    expect(filesToMark(group([['/p/1', null], ['/p/2', null]]), policy('first', ['/p']))).toEqual([]);
  });
});

describe('the kept copy is never a marked one', () => {
  it('moves to the next pick of the rule among the unmarked copies, and is none when all are marked', () => {
    const g = group([['/a', '3'], ['/b', '1'], ['/c', '2']]);
    expect(keptIndex(g, policy('oldest'), new Set(['/b']))).toBe(2);
    expect(keptIndex(g, policy('first'), new Set(['/a']))).toBe(1);
    expect(keptIndex(g, policy('first'), new Set(['/a', '/b', '/c']))).toBe(-1);
    expect(filesToMark(g, policy('first'), new Set(['/a', '/b', '/c']))).toEqual([]);
  });
});

describe('preferred folders', () => {
  // The shape: copies in Downloads and Desktop were found before the originals.
  const home = group([
    ['/h/Desktop/beach.jpg', '300'],
    ['/h/Downloads/beach.jpg', '100'],
    ['/h/Pictures/2019/beach.jpg', '200'],
    ['/h/Pictures/backup 2019/beach.jpg', '50'],
  ]);
  const scanned = ['/h/Desktop', '/h/Downloads', '/h/Pictures'];
  const settings = (change: Partial<FolderSettings>): FolderSettings => ({ ...defaultSettings(), folders: scanned, ...change });
  const kept = (change: Partial<FolderSettings>) => home.files[keptIndex(home, markingPolicyOf(settings(change), scanned))].path;

  it.each<[string, Partial<FolderSettings>, string]>([
    ['the walk order as scanned', {}, '/h/Desktop/beach.jpg'],
    ['the rule within the walk order', { keepRule: 'oldest' }, '/h/Pictures/backup 2019/beach.jpg'],
    ['Pictures moved first', { folders: ['/h/Pictures', '/h/Desktop', '/h/Downloads'] }, '/h/Pictures/2019/beach.jpg'],
    // The folder's order outweighs the rule; the rule decides inside the folder.
    ['Pictures first, then the oldest', { folders: ['/h/Pictures', '/h/Desktop', '/h/Downloads'], keepRule: 'oldest' }, '/h/Pictures/backup 2019/beach.jpg'],
    ['Downloads moved first, the rule newest', { folders: ['/h/Downloads', '/h/Desktop', '/h/Pictures'], keepRule: 'newest' }, '/h/Downloads/beach.jpg'],
    // "Keep copies here" outweighs the folders' order, and its own order counts.
    ['Keep copies here on Pictures', { preferredFolders: ['/h/Pictures'] }, '/h/Pictures/2019/beach.jpg'],
    ['Keep copies here on a subfolder', { preferredFolders: ['/h/Pictures/2019', '/h/Downloads'], keepRule: 'oldest' }, '/h/Pictures/2019/beach.jpg'],
    // Protection comes before any preference.
    ['protected Downloads beats Keep copies here', { preferredFolders: ['/h/Pictures'], protectedFolders: ['/h/Downloads'] }, '/h/Downloads/beach.jpg'],
  ])('%s', (_name, change, path) => {
    expect(kept(change)).toBe(path);
  });

  it('a file counts in the longest scanned folder that holds it, and the walk order stays the default', () => {
    const nested = group([['/h/Pictures/backup 2019/a', null], ['/h/Pictures/a', null]]);
    const folders = ['/h/Pictures', '/h/Pictures/backup 2019'];
    const policy = markingPolicyOf(settings({ folders }), folders);
    expect(keptIndex(nested, policy)).toBe(1);
    expect(markingPolicyOf(settings({}), scanned)).toBe(DEFAULT_POLICY);
    // A folder added since the scan leaves the order as it was.
    expect(markingPolicyOf(settings({ folders: ['/h/Music', ...scanned] }), scanned)).toBe(DEFAULT_POLICY);
  });
});
