import { fireEvent, waitFor } from '@testing-library/svelte';
import { get } from 'svelte/store';
import { afterEach, describe, expect, it } from 'vitest';
import { copyEntries, entryMarks, folderCopyText, originalText, toggleEntry } from '../../src/lib/folderCopies';
import { DEFAULT_POLICY } from '../../src/lib/keepRule';
import { scanStore } from '../../src/lib/stores';
import type { DuplicateGroup, FolderCopy } from '../../src/lib/types';
import { removeFakeHost } from './fakeHost';
import { renderWithResult } from './resultPage';

const file = (path: string, size = 100) => ({ path, size, modified: null });
const group = (hash: string, ...paths: string[]): DuplicateGroup => ({ hash: hash.repeat(32), size: 100, files: paths.map((p) => file(p)) });
const P = '/home/ann/Pictures';
const pair: FolderCopy = { copy: `${P}/backup 2019`, original: `${P}/2019`, files: 2, bytes: 1_288_490_189 };
const groups = [
  group('a', `${P}/2019/a.jpg`, `${P}/backup 2019/a.jpg`),
  group('b', '/home/ann/x.txt', '/home/ann/y.txt'),
  group('c', `${P}/2019/sub/c.jpg`, `${P}/backup 2019/sub/c.jpg`, `${P}/backup 2019x/c.jpg`),
];

describe('folder copy texts', () => {
  it.each([
    [`${P}/backup 2019`, `${P}/2019`, 'Pictures/2019'],
    ['/home/ann/old/Pictures', '/home/ann/Pictures', 'ann/Pictures'],
    ['/mnt/usb/2019', '/home/ann/2019', '/home/ann/2019'],
    ['/a/b/c/copy', '/a/b/d/e/orig', 'b/d/e/orig'],
  ])('%s beside %s reads %s', (copy, original, expected) => expect(originalText(copy, original)).toBe(expected));

  it('names the copy, the original, the count and the size', () => {
    expect(folderCopyText({ ...pair, files: 180 })).toBe('backup 2019 is a complete copy of Pictures/2019 · 180 files · 1.2 GB');
    expect(folderCopyText({ ...pair, files: 1 })).toMatch(/· 1 file ·/);
  });
});

describe('foldIntoCopies', () => {
  it("gathers the copy's files (by whole folder names) and the groups they are in", () => {
    const [entry, ...more] = copyEntries(groups, [pair]);
    expect(more).toEqual([]);
    expect(entry.groups.map((g) => g.hash[0])).toEqual(['a', 'c']);
    // "backup 2019x" is another folder.
    expect(entry.files.map((f) => f.path)).toEqual([`${P}/backup 2019/a.jpg`, `${P}/backup 2019/sub/c.jpg`]);
    expect(copyEntries([groups[1]], [pair])).toEqual([]);
  });

  it('marks every copy in the folder, never a last copy, and unmarks them on a second toggle', () => {
    const [entry] = copyEntries(groups, [pair]);
    const base = { duplicateGroups: groups, selectedForDeletion: new Set<string>(), ruleMarks: new Set<string>() };
    const marked = toggleEntry(base, entry, DEFAULT_POLICY);
    expect([...marked.selectedForDeletion].sort()).toEqual([`${P}/backup 2019/a.jpg`, `${P}/backup 2019/sub/c.jpg`]);
    expect(entryMarks(entry, marked.selectedForDeletion, DEFAULT_POLICY)).toBe('all');
    expect(toggleEntry(marked, entry, DEFAULT_POLICY).selectedForDeletion.size).toBe(0);

    // With the original's copies marked, the copy's own are the last ones: they stay unmarked.
    const originals = { ...base, selectedForDeletion: new Set([`${P}/2019/a.jpg`]) };
    const spared = toggleEntry(originals, entry, DEFAULT_POLICY);
    expect(spared.selectedForDeletion.has(`${P}/backup 2019/a.jpg`)).toBe(false);
    expect(entryMarks(entry, spared.selectedForDeletion, DEFAULT_POLICY)).toBe('some');
  });
});

describe('the folder copy entry', () => {
  afterEach(() => removeFakeHost());

  it('stands above the groups; its box marks its files, and it goes with the last of them', async () => {
    await renderWithResult(groups);
    scanStore.finishScan({ duplicateGroups: groups, totalFilesScanned: 7, totalDuplicatesFound: 7, totalWastedSpace: 0, errors: [], durationMs: 5, folderCopies: [pair] });
    await waitFor(() => expect(document.querySelector('.folder-copy')).not.toBeNull());
    expect(document.querySelector('.folder-copy')!.textContent).toContain('backup 2019 is a complete copy of Pictures/2019 · 2 files · 1.2 GB');
    expect(document.querySelectorAll('li.group')).toHaveLength(3);

    await fireEvent.click(document.querySelector('.folder-copy input[type=checkbox]')!);
    expect(get(scanStore).selectedForDeletion.size).toBe(2);
    await fireEvent.click(document.querySelector('.folder-copy button.arrow')!);
    expect([...document.querySelectorAll('.copy-files li .mono')].map((e) => e.textContent)).toEqual(['a.jpg', 'sub/c.jpg']);

    scanStore.removeDeletedFiles([`${P}/backup 2019/a.jpg`, `${P}/backup 2019/sub/c.jpg`]);
    await waitFor(() => expect(document.querySelector('.folder-copy')).toBeNull());
    expect(document.querySelectorAll('li.group')).toHaveLength(2);
  });
});
