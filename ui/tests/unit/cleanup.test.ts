import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deleteChecked, groupsLosingEveryCopy, planDeletion, undoTrashBatch } from '../../src/lib/cleanup';
import { everyCopyLine, failureTitle, trashBatchLine } from '../../src/lib/deletion';
import { DEFAULT_POLICY } from '../../src/lib/keepRule';
import { underAnyFolder } from '../../src/lib/paths';
import {
  cleanupStore,
  folderStore,
  groupKey,
  hasResults,
  markingPolicy,
  scanStore,
  totalWastedSpace,
} from '../../src/lib/stores';
import type { DuplicateGroup, FileInfo, ScanResult } from '../../src/lib/types';
import { deferred, installFakeHost, removeFakeHost } from './fakeHost';

const file = (path: string, modified: string | null = null, rawPath?: string): FileInfo => ({
  path,
  size: 10,
  modified,
  ...(rawPath && { rawPath }),
});
const group = (hash: string, files: FileInfo[]): DuplicateGroup => ({ hash, size: 10, files });

function result(groups: DuplicateGroup[]): ScanResult {
  return { duplicateGroups: groups, totalFilesScanned: 9, totalDuplicatesFound: 0, totalWastedSpace: 0, errors: [], durationMs: 5 };
}

// Two groups share a hash: links whose text equals the bytes of two files.
const g1 = group('h1', [file('/a/1', '300'), file('/b/1', '100'), file('/c/1', '200')]);
const g2 = group('h2', [file('/a/2'), file('/b/2')]);
const g3 = group('h2', [file('/l/2'), file('/m/2')]);
const selected = () => [...get(scanStore).selectedForDeletion];
const shown = () => get(scanStore).duplicateGroups.map((g) => [g.hash, ...g.files.map((f) => f.path)]);

beforeEach(() => {
  folderStore.reset();
  scanStore.reset();
  cleanupStore.reset();
});

afterEach(() => {
  removeFakeHost();
  vi.restoreAllMocks();
});

describe('protection and the keep rule in the settings', () => {
  it('protects listed folders only, and a removed folder takes its protection along', () => {
    folderStore.addFolders(['/a', '/b', '/c']);
    folderStore.setFolderProtected('/a', true);
    folderStore.setFolderProtected('/b', true);
    folderStore.setFolderProtected('/nowhere', true);
    folderStore.setFolderProtected('/b', true);
    expect(get(folderStore).protectedFolders).toEqual(['/a', '/b']);
    folderStore.removeFolder('/a');
    expect(get(folderStore).protectedFolders).toEqual(['/b']);
    folderStore.addFolder('/a');
    expect(get(folderStore).protectedFolders).toEqual(['/b']); // added again: not protected
    folderStore.setFolderProtected('/b', false);
    expect(get(folderStore).protectedFolders).toEqual([]);
    folderStore.setFolderProtected('/c', true);
    folderStore.clearFolders();
    expect(get(folderStore).protectedFolders).toEqual([]);
  });

  it('the default policy keeps the first and protects nothing', () => {
    expect(get(markingPolicy)).toBe(DEFAULT_POLICY);
    folderStore.addFolder('/b');
    folderStore.setFolderProtected('/b', true);
    folderStore.setKeepRule('newest');
    expect(get(markingPolicy).rule).toBe('newest');
    expect(get(markingPolicy).isProtected('/b/1')).toBe(true);
  });
});

describe('marking with a policy', () => {
  beforeEach(() => scanStore.finishScan(result([g1, g2, g3])));

  it('leaves the kept copy and protected files unmarked, however files are marked', () => {
    folderStore.addFolders(['/a', '/l']);
    folderStore.setFolderProtected('/l', true);
    folderStore.setKeepRule('oldest');
    const policy = get(markingPolicy);
    scanStore.selectAllButOne(g1, policy);
    expect(selected()).toEqual(['/a/1', '/c/1']); // /b/1 is the oldest
    scanStore.clearAllSelections();
    scanStore.selectAllDuplicates(policy);
    expect(selected()).toEqual(['/a/1', '/c/1', '/b/2', '/m/2']); // /l/2 kept: protected
    scanStore.toggleFileSelection('/l/2', policy);
    expect(selected()).not.toContain('/l/2');
    scanStore.toggleFileSelection('/l/2'); // marked before its folder was protected
    scanStore.unmarkProtected(policy);
    expect(selected()).toEqual(['/a/1', '/c/1', '/b/2', '/m/2']);
    folderStore.setFolderProtected('/a', true);
    scanStore.unmarkProtected(get(markingPolicy));
    expect(selected()).toEqual(['/c/1', '/b/2', '/m/2']);
  });
});

describe('restoring files', () => {
  beforeEach(() => scanStore.finishScan(result([g1, g2, g3])));
  const resultsId = () => get(scanStore).resultsId;

  it('puts files back in their groups, in scan order and unmarked; a vanished group comes back in place', () => {
    const id = resultsId();
    scanStore.toggleFileSelection('/c/1');
    scanStore.removeDeletedFiles(['/a/1', '/b/2']);
    expect(shown()).toEqual([['h1', '/b/1', '/c/1'], ['h2', '/l/2', '/m/2']]);
    const untouched = get(scanStore).duplicateGroups[1];

    scanStore.toggleFileSelection('/a/1'); // a stale mark of a deleted file
    scanStore.restoreFiles(id, ['/b/2', '/a/1', '/never/deleted']);
    expect(shown()).toEqual([['h1', '/a/1', '/b/1', '/c/1'], ['h2', '/a/2', '/b/2'], ['h2', '/l/2', '/m/2']]);
    expect(get(scanStore).duplicateGroups[0]).toBe(g1);
    expect(get(scanStore).duplicateGroups[2]).toBe(untouched);
    expect(selected()).toEqual(['/c/1']);
    expect(get(totalWastedSpace)).toBe(40);
    expect(get(scanStore).status).toBe('finished');
  });

  it('brings back every result once all were deleted', () => {
    scanStore.removeDeletedFiles(['/a/1', '/b/1', '/a/2', '/l/2']);
    expect(get(hasResults)).toBe(false);
    scanStore.restoreFiles(resultsId(), ['/a/2']);
    expect(shown()).toEqual([['h2', '/a/2', '/b/2']]);
    expect(get(hasResults)).toBe(true);
  });

  it('leaves the results of another scan alone', () => {
    const id = resultsId();
    scanStore.removeDeletedFiles(['/a/2']);
    scanStore.finishScan(result([g1]));
    const before = get(scanStore);
    scanStore.restoreFiles(id, ['/a/2']);
    expect(get(scanStore)).toBe(before);
    scanStore.startScan();
    scanStore.restoreFiles(0, ['/a/2']);
    expect(get(scanStore).duplicateGroups).toEqual([]);
  });

  it('keys groups uniquely and for good, even when their first file goes', () => {
    const keys = [g1, g2, g3].map(groupKey);
    expect(new Set(keys).size).toBe(3);
    scanStore.removeDeletedFiles(['/a/1']);
    expect(groupKey(get(scanStore).duplicateGroups[0])).toBe(keys[0]);
    scanStore.removeDeletedFiles(['/b/1']);
    scanStore.restoreFiles(resultsId(), ['/b/1']);
    expect(groupKey(get(scanStore).duplicateGroups[0])).toBe(keys[0]);
  });
});

describe('planning a deletion', () => {
  const groups = [g1, g2];
  const plan = (paths: string[], selection: string[] = paths, policy = DEFAULT_POLICY) =>
    planDeletion(groups, paths, policy, new Set(selection));
  const keeps = (p: ReturnType<typeof plan>) => p.verify.map((v) => v.keep);

  it('checks each file against its scan record and a copy that stays', () => {
    const p = plan(['/c/1', '/b/2', '/b/1']);
    expect(p.filePaths).toEqual(['/c/1', '/b/2', '/b/1']);
    expect(p.verify).toEqual([
      { path: '/c/1', size: 10, modified: '200', keep: '/a/1' },
      { path: '/b/2', size: 10, modified: null, keep: '/a/2' },
      { path: '/b/1', size: 10, modified: '100', keep: '/a/1' },
    ]);
  });

  it.each<[string, string[], string[], (string | null)[]]>([
    ['the kept copy when it stays unmarked', ['/b/1'], ['/b/1'], ['/a/1']],
    ['another unmarked copy when the kept one is marked', ['/a/1'], ['/a/1'], ['/b/1']],
    ['an unmarked copy before a marked one', ['/a/1'], ['/a/1', '/b/1'], ['/c/1']],
    ['a marked copy outside the request when nothing else stays', ['/a/1'], ['/a/1', '/b/1', '/c/1'], ['/b/1']],
    ['none when the request takes every copy', ['/a/2', '/b/2'], ['/a/2', '/b/2'], [null, null]],
  ])('keep: %s', (_name, paths, selection, expected) => {
    expect(keeps(plan(paths, selection))).toEqual(expected);
  });

  it('follows the keep rule and protection, sends wire paths and skips paths of no group', () => {
    const newest = { rule: 'newest' as const, isProtected: () => false };
    expect(keeps(plan(['/b/1'], ['/b/1'], newest))).toEqual(['/a/1']);
    expect(keeps(plan(['/a/1'], ['/a/1'], { rule: 'first', isProtected: underAnyFolder(['/c']) }))).toEqual(['/c/1']);

    const raw = group('h9', [file('/r/a\uFFFD', '1', '\u0000/r/a%FF'), file('/r/a\uFFFD', '1')]);
    const p = planDeletion([raw], ['\u0000/r/a%FF', '/gone'], DEFAULT_POLICY, new Set());
    expect(p).toEqual({
      filePaths: ['\u0000/r/a%FF'],
      verify: [{ path: '\u0000/r/a%FF', size: 10, modified: '1', keep: '/r/a\uFFFD' }],
    });
  });

  it('counts the groups that lose every copy', () => {
    expect(groupsLosingEveryCopy([g1, g2, g3], ['/a/1', '/b/1', '/a/2', '/b/2', '/l/2', '/m/2'])).toBe(2);
    expect(groupsLosingEveryCopy([g1, g2], [])).toBe(0);
  });
});

it.each<[string, string]>([
  [everyCopyLine(1), 'Every copy is marked in 1 group: no copy of it will remain.'],
  [everyCopyLine(1200), 'Every copy is marked in 1200 groups: no copy of them will remain.'],
  [failureTitle('delete', 1), '1 file could not be deleted'],
  [failureTitle('restore', 2), '2 files could not be restored'],
  [trashBatchLine(1), 'Moved 1 file to the trash'],
  [trashBatchLine(0), 'Moved 0 files to the trash'],
])('text %j', (text, expected) => expect(text).toBe(expected));

describe('failure list and trash batches', () => {
  it('lists each failed path once with its latest reason, until it succeeds or is dismissed', () => {
    cleanupStore.reportFailures('delete', [{ path: '/a', reason: 'busy' }, { path: '/b', reason: 'gone' }], ['/c']);
    cleanupStore.reportFailures('delete', [{ path: '/a', reason: 'Changed since the scan' }], ['/b']);
    expect(get(cleanupStore).failures.delete).toEqual([{ path: '/a', reason: 'Changed since the scan' }]);
    const before = get(cleanupStore);
    cleanupStore.reportFailures('restore', [], ['/x']);
    expect(get(cleanupStore)).toBe(before);
    cleanupStore.dismissFailures('delete');
    expect(get(cleanupStore).failures.delete).toEqual([]);
  });

  it('keeps the five newest batches, newest first', () => {
    for (let i = 1; i <= 6; i++) cleanupStore.addTrashBatch(1, [`/f${i}`]);
    expect(get(cleanupStore).trashBatches.map((b) => b.paths[0])).toEqual(['/f6', '/f5', '/f4', '/f3', '/f2']);
  });
});

describe('deleting and undoing through the host', () => {
  it('sends the checks, drops deleted rows, lists failures and remembers a move to the trash', async () => {
    const host = installFakeHost();
    host.answers.delete_files = { deleted: ['/b/1'], failed: [{ path: '/c/1', reason: 'No identical copy remains' }] };
    folderStore.addFolders(['/x/', '/a']);
    folderStore.setFolderProtected('/x/', true);
    // What the scan saw of each file and folder goes with every request; a file it said nothing of
    // goes without.
    const seen = group('h1', [
      { ...file('/a/1', '300'), identity: '2049:9007199254740993' },
      { ...file('/b/1', '100'), identity: '2049:12' },
      file('/c/1', '200'),
    ]);
    const roots = [{ path: '/a', identity: '2049:2' }, { path: '/b', identity: '2049:3' }];
    scanStore.finishScan({ ...result([seen, g2]), roots });
    const id = get(scanStore).resultsId;

    await deleteChecked(['/b/1', '/c/1'], true);
    expect(host.calls.at(-1)!.args).toEqual({
      filePaths: ['/b/1', '/c/1'],
      useTrash: true,
      verify: [
        { path: '/b/1', size: 10, modified: '100', keep: '/a/1', identity: '2049:12', keepIdentity: '2049:9007199254740993' },
        { path: '/c/1', size: 10, modified: '200', keep: '/a/1', keepIdentity: '2049:9007199254740993' },
      ],
      protectedFolders: ['/x/'],
      roots,
    });
    expect(shown()).toEqual([['h1', '/a/1', '/c/1'], ['h2', '/a/2', '/b/2']]);
    expect(get(cleanupStore).failures.delete).toEqual([{ path: '/c/1', reason: 'No identical copy remains' }]);
    expect(get(cleanupStore).trashBatches).toEqual([{ id: expect.any(Number), resultsId: id, paths: ['/b/1'], entries: [], restoring: false }]);

    host.answers.delete_files = { deleted: ['/b/2'], failed: [] };
    await deleteChecked(['/b/2'], false);
    expect(get(cleanupStore).trashBatches).toHaveLength(1); // permanent deletion offers no undo
  });

  it('undoes a batch once, lists what stayed in the trash and keeps a batch whose call failed', async () => {
    const host = installFakeHost();
    scanStore.finishScan(result([g1, g2]));
    host.answers.delete_files = { deleted: ['/b/1', '/a/2'], failed: [] };
    await deleteChecked(['/b/1', '/a/2'], true);
    const [batch] = get(cleanupStore).trashBatches;

    const call = deferred<unknown>();
    host.answers.restore_files = () => call.promise;
    const undo = undoTrashBatch(batch);
    expect(get(cleanupStore).trashBatches[0].restoring).toBe(true);
    await undoTrashBatch(batch); // a second click while the first runs does nothing
    call.resolve({ restored: ['/a/2'], failed: [{ path: '/b/1', reason: 'A file already exists at this path' }] });
    await undo;
    expect(host.calls.filter((c) => c.command === 'restore_files')).toEqual([
      { command: 'restore_files', args: { filePaths: ['/b/1', '/a/2'] }, argCount: 1 },
    ]);
    expect(shown()).toEqual([['h1', '/a/1', '/c/1'], ['h2', '/a/2', '/b/2']]);
    expect(get(cleanupStore).trashBatches).toEqual([]);
    expect(get(cleanupStore).failures.restore).toEqual([{ path: '/b/1', reason: 'A file already exists at this path' }]);

    cleanupStore.addTrashBatch(get(scanStore).resultsId, ['/b/1']);
    host.answers.restore_files = () => Promise.reject('Command restore_files not found');
    await expect(undoTrashBatch(get(cleanupStore).trashBatches[0])).rejects.toBe('Command restore_files not found');
    expect(get(cleanupStore).trashBatches[0]).toMatchObject({ paths: ['/b/1'], restoring: false });
    expect(get(cleanupStore).failures.restore).toEqual([{ path: '/b/1', reason: 'Command restore_files not found' }]);
  });
});
