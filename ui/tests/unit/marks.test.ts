// Which copy stays and what the marking operations mark: copies in a trash, a snapshot or on a
// read-only mount, empty files, marks made by hand against marks made by the rule, and the
// groups a filter leaves in scope.
import { get } from 'svelte/store';
import { beforeEach, describe, expect, it } from 'vitest';
import { summarizeRequest } from '../../src/lib/bulkSummary';
import { planDeletion } from '../../src/lib/cleanup';
import { canMark, DEFAULT_POLICY, filesToMark, keptIndex, type KeepRule, type MarkingPolicy } from '../../src/lib/keepRule';
import { listQuery, scopeFigures, scopeGroups, selectionInScope } from '../../src/lib/listScope';
import { fileRowView, groupRowView } from '../../src/lib/rowView';
import { folderStore, scanStore, selectionList } from '../../src/lib/stores';
import type { DuplicateGroup, FileInfo, FileLocation } from '../../src/lib/types';

type Row = string | [string, FileLocation] | [string, FileLocation | undefined, string | null];

// A file is a path, with a place and a modification time when the case needs them.
function group(hash: string, size: number, rows: Row[]): DuplicateGroup {
  const files = rows.map((row): FileInfo => {
    const [path, location, modified] = typeof row === 'string' ? [row, undefined, null] : [row[0], row[1], row[2] ?? null];
    return { path, size, modified, ...(location && { location }) };
  });
  return { hash, size, files };
}

const policy = (rule: KeepRule): MarkingPolicy => ({ rule, isProtected: () => false });
const paths = (files: FileInfo[]) => files.map((f) => f.path);
const selected = () => [...get(scanStore).selectedForDeletion];

function show(groups: DuplicateGroup[]) {
  scanStore.reset();
  folderStore.reset();
  scanStore.startScan();
  scanStore.finishScan({ duplicateGroups: groups, totalFilesScanned: 0, totalDuplicatesFound: 0, totalWastedSpace: 0, errors: [], durationMs: 1 });
}

describe('copies outside the ordinary places', () => {
  // The trashed copy is the first found and the oldest; the snapshot copy the longest path.
  const g = group('h', 10, [
    ['/home/u/.local/share/Trash/files/a', 'trash', '1'],
    ['/home/u/a', undefined, '5'],
    ['/mnt/snap/@2024-01-01/home/u/a', 'snapshot', '2'],
    ['/media/backup/a', 'readOnly', '3'],
  ]);

  it.each<[KeepRule, string]>([
    ['first', '/home/u/a'],
    ['oldest', '/media/backup/a'], // a read-only copy is real and may stay
    ['longest', '/media/backup/a'], // not the longer snapshot path
    ['shortest', '/home/u/a'],
  ])('%s never keeps a trashed or snapshot copy: keeps %s', (rule, kept) => {
    expect(g.files[keptIndex(g, policy(rule))].path).toBe(kept);
  });

  it('marks only trashed copies when one live copy would be left, and nothing in a snapshot or read-only', () => {
    expect(paths(filesToMark(g, policy('first')))).toEqual(['/home/u/.local/share/Trash/files/a']);
    const oneLive = group('o', 10, [['/t/a', 'trash'], '/home/a', ['/s/a', 'snapshot']]);
    expect(paths(filesToMark(oneLive, DEFAULT_POLICY))).toEqual(['/t/a']);
    expect(keptIndex(oneLive, DEFAULT_POLICY)).toBe(1);
    const noLive = group('n', 10, [['/t/a', 'trash'], ['/s/a', 'snapshot']]);
    expect(keptIndex(noLive, DEFAULT_POLICY)).toBe(-1);
    expect(filesToMark(noLive, DEFAULT_POLICY)).toEqual([]);
    expect(g.files.map((f) => canMark(f, DEFAULT_POLICY))).toEqual([true, true, false, false]);
  });

  it('refuses a hand mark on a snapshot or read-only copy, takes one on a trashed copy', () => {
    show([g]);
    for (const file of g.files) scanStore.toggleFile(file);
    expect(selected()).toEqual(['/home/u/.local/share/Trash/files/a', '/home/u/a']);
  });

  it('Delete All Duplicates, prepared ahead or not, marks the same files', () => {
    const plain = group('p', 4, ['/x/1', '/y/1']);
    const oneLive = group('o', 10, [['/t/a', 'trash'], '/home/a', ['/s/a', 'snapshot']]);
    show([plain, oneLive, g]);
    scanStore.selectAllDuplicates(); // the marks made ahead of time
    const prepared = selected();
    scanStore.clearAllSelections();
    scanStore.selectAllDuplicates({ ...DEFAULT_POLICY }); // the same rule, walked now
    expect(selected()).toEqual(prepared);
    expect(prepared).toEqual(['/y/1', '/t/a', '/home/u/.local/share/Trash/files/a']);
  });

  it('Delete All Duplicates: its plan and summary, read off the groups, are those worked out path by path', () => {
    const groups = [
      group('p', 4, ['/r/a/1', '/r/b/1', '/r/b/deep/1']),
      group('o', 10, [['/t/a', 'trash'], '/r/a/x', ['/s/a', 'snapshot']]),
      g,
      group('e', 0, ['/r/a/e', '/r/b/e']),
      group('f', 7, ['/elsewhere/q', '/r/b/q']),
    ];
    scanStore.reset();
    folderStore.reset();
    folderStore.addFolders(['/r/a', '/r/b']);
    scanStore.startScan();
    scanStore.finishScan({ duplicateGroups: groups, totalFilesScanned: 0, totalDuplicatesFound: 0, totalWastedSpace: 0, errors: [], durationMs: 1 });
    scanStore.selectAllDuplicates();
    const { duplicateGroups, selectedForDeletion: marked } = get(scanStore);
    const list = selectionList(marked);
    const roots = get(folderStore).folders;
    // A copy of the list is not the selection's own: its paths are looked up one by one.
    const read = summarizeRequest(duplicateGroups, list, roots, [], DEFAULT_POLICY, marked);
    expect(read).toEqual(summarizeRequest(duplicateGroups, [...list], roots, [], DEFAULT_POLICY, marked));
    expect(read).toEqual({
      from: [
        { folder: 'b/', count: 3 },
        { folder: 'files/', count: 1 },
        { folder: 't/', count: 1 },
      ],
      bytes: 4 + 4 + 10 + 10 + 7,
      kept: [
        { folder: 'a/', count: 2 },
        { folder: 'elsewhere/', count: 1 },
        { folder: 'u/', count: 1 },
      ],
      protectedFolders: [],
    });
    expect(planDeletion(duplicateGroups, list, DEFAULT_POLICY, marked)).toEqual(
      planDeletion(duplicateGroups, [...list], DEFAULT_POLICY, marked),
    );
  });
});

describe('empty files', () => {
  const empty = group('e', 0, ['/proj/a/__init__.py', '/proj/b/__init__.py', '/proj/c/__init__.py']);
  const full = group('f', 3, ['/x/a', '/y/a']);

  it('Delete All Duplicates leaves them, listed and markable by hand', () => {
    for (const policyUsed of [DEFAULT_POLICY, policy('newest')]) {
      show([empty, full]);
      scanStore.selectAllDuplicates(policyUsed);
      expect(selected()).toEqual(['/y/a']);
    }
    expect(get(scanStore).duplicateGroups).toHaveLength(2);
    scanStore.toggleFile(empty.files[1]);
    scanStore.selectAllButOne(empty); // asked for this one group, it marks as it does anywhere
    expect(selected()).toEqual(['/y/a', '/proj/b/__init__.py', '/proj/c/__init__.py']);
  });
});

describe('copies with other names elsewhere', () => {
  // /b/a has a hard link outside the scan: removing it frees nothing.
  const linked = group('l', 100, ['/a/a', '/b/a', '/cc/a']);
  linked.files[1] = { ...linked.files[1], otherNames: true };
  const lone = group('m', 7, ['/x/m', '/y/m']);
  lone.files[0] = { ...lone.files[0], otherNames: true };
  const full = group('f', 3, ['/x/f', '/y/f']);

  it('are left out of the recoverable figures and of both bulk marks, and can still be ticked by hand', () => {
    for (const policyUsed of [DEFAULT_POLICY, policy('longest')]) {
      show([linked, lone, full]);
      scanStore.selectAllDuplicates(policyUsed);
      expect(selected()).toEqual(policyUsed === DEFAULT_POLICY ? ['/cc/a', '/y/m', '/y/f'] : ['/a/a', '/y/m', '/y/f']);
    }
    expect(groupRowView(linked, new Set(), DEFAULT_POLICY).recoverable).toBe(100);
    // What the bulk marks free: the kept copy is the one with other names, the other copy frees its bytes.
    expect(groupRowView(lone, new Set(), DEFAULT_POLICY).recoverable).toBe(7);
    expect(get(scopeFigures).wasted).toBe(100 + 7 + 3);
    const row = (file: FileInfo) => fileRowView(file, false, new Set(), DEFAULT_POLICY, new Set());
    expect(linked.files.map((file) => row(file).freesNothing)).toEqual([null, 'Other names elsewhere: frees nothing', null]);

    show([linked]);
    scanStore.selectAllButOne(linked);
    expect(selected()).toEqual(['/cc/a']);
    scanStore.toggleFile(linked.files[1]);
    expect(selected()).toEqual(['/cc/a', '/b/a']);
  });
});

describe('marks made by the rule follow it; marks made by hand stay', () => {
  const g = group('g', 10, [
    ['/a/old', undefined, '100'],
    ['/b/new', undefined, '300'],
    ['/c/mid', undefined, '200'],
  ]);
  const other = group('o', 10, ['/a/x', '/b/x']);
  const keptPath = () => g.files[keptIndex(g, policyOf(), get(scanStore).selectedForDeletion)]?.path;
  const policyOf = () => ({ rule: get(folderStore).keepRule ?? 'first', isProtected: () => false }) as MarkingPolicy;

  beforeEach(() => show([g, other]));

  it('moves the marks of Select All But One to the new kept copy, leaving the badge on an unmarked file', () => {
    folderStore.setKeepRule('oldest');
    scanStore.selectAllButOne(g, policyOf());
    expect(selected()).toEqual(['/b/new', '/c/mid']);
    folderStore.setKeepRule('newest');
    expect(selected().sort()).toEqual(['/a/old', '/c/mid']);
    expect(keptPath()).toBe('/b/new');
    folderStore.setKeepRule('oldest');
    expect(selected().sort()).toEqual(['/b/new', '/c/mid']);
  });

  it('never unticks a hand mark, and says so when every copy is marked', () => {
    scanStore.toggleFile(g.files[1]); // /b/new by hand
    folderStore.setKeepRule('oldest');
    scanStore.selectAllButOne(g, policyOf()); // marks /c/mid; /a/old stays
    expect(selected()).toEqual(['/b/new', '/c/mid']);
    folderStore.setKeepRule('newest'); // the rule's pick /b/new is marked by hand: /c/mid is next
    expect(selected().sort()).toEqual(['/a/old', '/b/new']);
    expect(keptPath()).toBe('/c/mid');
    scanStore.toggleFile(g.files[2]); // the kept copy by hand: nothing of the group stays
    expect(groupRowView(g, get(scanStore).selectedForDeletion, policyOf())).toMatchObject({ kept: -1, everyCopyMarked: true });
    expect(groupRowView(other, get(scanStore).selectedForDeletion, policyOf())).toMatchObject({ kept: 0, everyCopyMarked: false });
  });

  it('a mark the user cleared by hand does not come back with the rule', () => {
    scanStore.selectAllDuplicates(DEFAULT_POLICY);
    expect(selected()).toEqual(['/b/new', '/c/mid', '/b/x']);
    scanStore.toggleFile(other.files[1]); // /b/x unmarked by hand
    folderStore.setKeepRule('newest');
    expect(selected().sort()).toEqual(['/a/old', '/c/mid']);
  });
});

describe('a filter scopes the bulk actions and the summary', () => {
  const groups = [
    group('a', 100, ['/home/Pictures/a.jpg', '/backup/Pictures/a.jpg']),
    group('b', 10, ['/home/Music/b.mp3', '/backup/Music/b.mp3', '/old/Music/b.mp3']),
    group('c', 1, ['/home/Pictures/c.png', '/home/Pictures/2019/c.png']),
  ];

  beforeEach(() => show(groups));

  it('counts and marks only the groups shown, in the scan order, and everything again without a filter', () => {
    expect(get(scopeFigures)).toEqual({ groups: 3, files: 7, wasted: 100 + 20 + 1 });
    listQuery.update((q) => ({ ...q, filter: 'pictures', sort: 'size', descending: false }));
    expect(get(scopeFigures)).toEqual({ groups: 2, files: 4, wasted: 101 });
    const scope = scopeGroups(get(scanStore).duplicateGroups, get(listQuery).filter);
    expect(scope.map((g) => g.hash)).toEqual(['a', 'c']);
    scanStore.selectAllDuplicates(DEFAULT_POLICY, scope);
    expect(selected()).toEqual(['/backup/Pictures/a.jpg', '/home/Pictures/2019/c.png']);

    scanStore.toggleFile(groups[1].files[2]); // a hand mark outside the filter
    const all = get(scanStore).duplicateGroups;
    expect(selectionInScope(get(scanStore).selectedForDeletion, scope, all)).toEqual(['/backup/Pictures/a.jpg', '/home/Pictures/2019/c.png']);
    expect(selectionInScope(get(scanStore).selectedForDeletion, all, all)).toHaveLength(3);

    listQuery.update((q) => ({ ...q, filter: '' }));
    expect(scopeGroups(all, '')).toBe(all);
    expect(get(scopeFigures).groups).toBe(3);
  });

  it('a new scan shows its results whole again', () => {
    listQuery.set({ filter: 'music', sort: 'name' });
    show(groups);
    expect(get(listQuery)).toEqual({ filter: '', sort: 'recoverable' });
  });
});

describe('what a closed group tells', () => {
  it('names the first folder, counts the others, shows the kept folder by its end and the dates', () => {
    const g = group('d', 5, [
      ['/home/ann/Phone import/DCIM/Camera/2019/IMG_1.jpg', undefined, String(Date.UTC(2023, 0, 2, 12) / 1000)],
      ['/home/ann/Pictures/2019/IMG_1.jpg', undefined, String(Date.UTC(2019, 2, 4, 12) / 1000)],
      ['/backup/Pictures/2019/IMG_1.jpg', 'trash', null],
    ]);
    const policyNewest = policy('newest');
    expect(groupRowView(g, new Set(), policyNewest).details).toEqual({
      folder: '/home/ann/Phone import/DCIM/Camera/2019',
      otherFolders: 2,
      folders: ['/home/ann/Pictures/2019', '/backup/Pictures/2019'],
      keeps: '…/DCIM/Camera/2019', // cut at a separator, keeping the end
      keepsFull: '/home/ann/Phone import/DCIM/Camera/2019',
      dates: '2019-03-04 – 2023-01-02',
    });
    const same = group('s', 5, ['/x/a', '/x/b']);
    // Both copies in one folder: the label names the file that stays.
    expect(groupRowView(same, new Set(), DEFAULT_POLICY).details).toMatchObject({ otherFolders: 0, keeps: '/x/a', dates: null });
    // Folders that share a beginning, a name with a backslash, a folder met again later.
    const near = group('n', 5, ['/x/a', '/x/b', '/xy/c', '/x/y/d', '/x/e\\f', '/x/g', '/xy/h']);
    expect(groupRowView(near, new Set(), DEFAULT_POLICY).details).toMatchObject({
      folder: '/x',
      otherFolders: 3,
      folders: ['/xy', '/x/y', '/x/e'],
    });
  });
});

describe('the copy a deletion is checked against', () => {
  it('is a live copy that stays, never a trashed one while a live one is left', async () => {
    const { planDeletion } = await import('../../src/lib/cleanup');
    const g = group('v', 10, [['/t/a', 'trash'], '/home/a', '/usb/a']);
    const keepOf = (paths: string[], selection: string[] = paths) =>
      planDeletion([g], paths, DEFAULT_POLICY, new Set(selection)).verify.map((v) => v.keep);
    expect(keepOf(['/home/a'])).toEqual(['/usb/a']);
    expect(keepOf(['/t/a'])).toEqual(['/home/a']);
    expect(keepOf(['/home/a', '/usb/a'])).toEqual(['/t/a', '/t/a']); // only the trashed copy is left: the backend refuses it
  });
});
