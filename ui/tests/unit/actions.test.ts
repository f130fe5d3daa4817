import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { actionOutcomeLine, actionProgressLine, actionStatus, trackAction } from '../../src/lib/actionProgress';
import { folderNames, fromLine, keptLine, protectedLine, summarizeRequest, totalLine } from '../../src/lib/bulkSummary';
import { deleteChecked, NOT_RECORDED, undoTrashBatch } from '../../src/lib/cleanup';
import { DEFAULT_POLICY, type MarkingPolicy } from '../../src/lib/keepRule';
import { underAnyFolder } from '../../src/lib/paths';
import { replaceChecked } from '../../src/lib/replacement';
import { cleanupStore, folderStore, scanStore } from '../../src/lib/stores';
import type { DuplicateGroup, ScanResult } from '../../src/lib/types';
import { walkLine } from '../../src/lib/walkProgress';
import { deferred, installFakeHost, removeFakeHost } from './fakeHost';

const group = (hash: string, size: number, paths: string[]): DuplicateGroup => ({
  hash,
  size,
  files: paths.map((path) => ({ path, size, modified: null })),
});
const result = (groups: DuplicateGroup[]): ScanResult => ({
  duplicateGroups: groups,
  totalFilesScanned: 9,
  totalDuplicatesFound: 0,
  totalWastedSpace: 0,
  errors: [],
  durationMs: 5,
});

beforeEach(() => {
  folderStore.reset();
  scanStore.reset();
  cleanupStore.reset();
  actionStatus.reset();
});

afterEach(() => {
  removeFakeHost();
  vi.restoreAllMocks();
});

describe('texts of the actions and the walk', () => {
  it.each([
    [actionProgressLine({ action: 'trash', done: 120, total: 1946 }), 'Moving to the trash: 120 of 1,946'],
    [actionProgressLine({ action: 'delete', done: 2000, total: 1946 }), 'Deleting permanently: 1,946 of 1,946'],
    [actionProgressLine({ action: 'replace', done: 0, total: 3 }), 'Replacing with links: 0 of 3'],
    [actionProgressLine({ action: 'restore', done: 7, total: 9 }), 'Restoring from the trash: 7 of 9'],
    [
      actionProgressLine({ action: 'trash', done: 0, total: 8748, bytesCompared: 3.1 * 2 ** 30, bytesToCompare: 13 * 2 ** 30 }),
      'Moving to the trash: 0 of 8,748 · Checking copies: 3.1 GB of 13 GB',
    ],
    [actionProgressLine({ action: 'replace', done: 2, total: 3, bytesCompared: 0, bytesToCompare: 0 }), 'Replacing with links: 2 of 3'],
    [actionOutcomeLine({ action: 'trash', count: 1946, bytes: 5.04 * 2 ** 30 }), '1,946 files (5.04 GB) moved to the trash'],
    [actionOutcomeLine({ action: 'delete', count: 1, bytes: 1024 }), '1 file (1 KB) deleted permanently'],
    [actionOutcomeLine({ action: 'replace', count: 2, bytes: 2048 }), '2 files (2 KB) replaced by links to their kept copies'],
    [actionOutcomeLine({ action: 'restore', count: 3, bytes: null }), '3 files put back in their folders'],
    [actionOutcomeLine({ action: 'restore', count: 1, bytes: null }), '1 file put back in its folder'],
    [actionOutcomeLine({ action: 'replace', count: 1, bytes: 5 }), '1 file (5 Bytes) replaced by a link to its kept copy'],
    [actionOutcomeLine({ action: 'trash', count: 0, bytes: 0 }), null],
    [walkLine({ filesFound: 12345, foldersFound: 678 }), '12,345 files found in 678 folders'],
    [walkLine({ filesFound: 1, foldersFound: 1 }), '1 file found in 1 folder'],
  ])('%s', (text, expected) => {
    expect(text).toBe(expected);
  });
});

describe('an action counts from its own reports', () => {
  it('listens before sending, follows reports of its kind and size only, and ends with its outcome', async () => {
    const host = installFakeHost();
    const call = deferred<number>();
    let listening = -1;
    const run = vi.fn(() => {
      listening = host.listenerCount('action_progress');
      return call.promise;
    });
    const tracked = trackAction('trash', 10, run, (n) => ({ action: 'trash', count: n, bytes: 50 }));
    expect(get(actionStatus).running).toEqual({ action: 'trash', done: 0, total: 10 });
    await vi.waitFor(() => expect(run).toHaveBeenCalled());
    expect(listening).toBe(1); // already listening when the command goes out
    host.emit('action_progress', { action: 'trash', done: 4, total: 10 });
    host.emit('action_progress', { action: 'restore', done: 9, total: 10 }); // another action
    host.emit('action_progress', { action: 'trash', done: 1, total: 1 }); // a row's bin meanwhile
    host.emit('action_progress', { action: 'trash', done: 3, total: 10 }); // late, out of order
    expect(get(actionStatus).running).toEqual({ action: 'trash', done: 4, total: 10 });
    // Bytes compared move on inside one file, while the file count stands still.
    host.emit('action_progress', { action: 'trash', done: 4, total: 10, bytesCompared: 500, bytesToCompare: 2000 });
    host.emit('action_progress', { action: 'trash', done: 4, total: 10, bytesCompared: 300, bytesToCompare: 2000 });
    expect(get(actionStatus).running).toEqual({ action: 'trash', done: 4, total: 10, bytesCompared: 500, bytesToCompare: 2000 });
    call.resolve(10);
    await expect(tracked).resolves.toBe(10);
    expect(get(actionStatus)).toEqual({ running: null, outcome: { action: 'trash', count: 10, bytes: 50 } });
    expect(host.listenerCount('action_progress')).toBe(0);

    // A failed call leaves no count and no outcome behind.
    const failing = trackAction('delete', 2, () => Promise.reject(new Error('gone')), () => ({ action: 'delete', count: 0, bytes: 0 }));
    await expect(failing).rejects.toThrow('gone');
    expect(get(actionStatus)).toEqual({ running: null, outcome: null });
    expect(host.listenerCount('action_progress')).toBe(0);
  });

  it('a deletion and a replacement count the bytes of what was done, from the scan records', async () => {
    const host = installFakeHost();
    scanStore.finishScan(result([group('a', 1000, ['/p/a1', '/q/a2', '/r/a3']), group('b', 30, ['/p/b1', '/q/b2'])]));
    host.answers.delete_files = { deleted: ['/q/a2', '/q/b2'], failed: [{ path: '/r/a3', reason: 'Permission denied' }] };
    await deleteChecked(['/q/a2', '/r/a3', '/q/b2'], false);
    expect(get(actionStatus).outcome).toEqual({ action: 'delete', count: 2, bytes: 1030 });
    host.answers.replace_files = { replaced: ['/r/a3'], failed: [] };
    await replaceChecked(['/r/a3'], 'hardlink');
    expect(get(actionStatus).outcome).toEqual({ action: 'replace', count: 1, bytes: 1000 });
  });
});

describe('Undo restores the trash items its deletion made', () => {
  const g = group('a', 10, ['/p/x', '/q/x', '/r/x']);

  it('keeps the items of each batch and sends them with the same paths', async () => {
    const host = installFakeHost();
    scanStore.finishScan(result([g]));
    host.answers.delete_files = (args?: Record<string, unknown>) => ({
      deleted: args!.filePaths,
      failed: [],
      // An item for a path that was not deleted is not this batch's.
      trashed: [
        { path: '/q/x', entry: '/home/u/.local/share/Trash/files/x.2' },
        { path: '/elsewhere', entry: '/home/u/.local/share/Trash/files/e' },
      ],
    });
    await deleteChecked(['/q/x'], true);
    const [batch] = get(cleanupStore).trashBatches;
    expect(batch.entries).toEqual([{ path: '/q/x', entry: '/home/u/.local/share/Trash/files/x.2' }]);

    host.answers.restore_files = { restored: ['/q/x'], failed: [] };
    await undoTrashBatch(batch);
    expect(host.calls.at(-1)!.args).toEqual({
      filePaths: ['/q/x'],
      entries: [{ path: '/q/x', entry: '/home/u/.local/share/Trash/files/x.2' }],
    });
    expect(get(scanStore).duplicateGroups[0].files.map((f) => f.path)).toEqual(['/p/x', '/q/x', '/r/x']);
    expect(get(actionStatus).outcome).toEqual({ action: 'restore', count: 1, bytes: null });
  });

  it('a path without an item of its own is not searched for but listed; a backend that names none gets the paths', async () => {
    const host = installFakeHost();
    scanStore.finishScan(result([g]));
    cleanupStore.addTrashBatch(get(scanStore).resultsId, ['/q/x', '/r/x'], [{ path: '/r/x', entry: '/t/files/x' }]);
    host.answers.restore_files = { restored: ['/r/x'], failed: [] };
    await undoTrashBatch(get(cleanupStore).trashBatches[0]);
    expect(host.calls.at(-1)!.args).toEqual({ filePaths: ['/r/x'], entries: [{ path: '/r/x', entry: '/t/files/x' }] });
    expect(get(cleanupStore).failures.restore).toEqual([{ path: '/q/x', reason: NOT_RECORDED }]);

    host.answers.delete_files = { deleted: ['/q/x'], failed: [] };
    await deleteChecked(['/q/x'], true);
    host.answers.restore_files = { restored: ['/q/x'], failed: [] };
    await undoTrashBatch(get(cleanupStore).trashBatches[0]);
    expect(host.calls.at(-1)).toEqual({ command: 'restore_files', args: { filePaths: ['/q/x'] }, argCount: 1 });
  });
});

describe('the summary of a bulk request by folder', () => {
  it('names folders by their last component, or by as many as tell them apart', () => {
    const names = folderNames(['/home/ann/Pictures', '/mnt/backup/Pictures/', '/home/ann/Music old laptop', '/']);
    expect([...names.values()]).toEqual(['ann/Pictures/', 'backup/Pictures/', 'Music old laptop/', '/']);
  });

  it('counts requested files and kept copies by their deepest scanned folder, most first', () => {
    const roots = ['/h/Pictures', '/h/Pictures/2019', '/b/backup', '/h/Music', '/h/Videos'];
    const groups = [
      group('1', 100, ['/b/backup/1.jpg', '/h/Pictures/1.jpg', '/h/Pictures/2019/1.jpg']),
      group('2', 100, ['/b/backup/2.jpg', '/h/Pictures/2.jpg']),
      group('3', 5, ['/b/backup/3.mp3', '/h/Music/3.mp3']),
      group('4', 7, ['/h/Videos/4.mkv', '/tmp/loose/4.mkv']),
    ];
    const request = ['/h/Pictures/1.jpg', '/h/Pictures/2019/1.jpg', '/h/Pictures/2.jpg', '/h/Music/3.mp3', '/tmp/loose/4.mkv'];
    const summary = summarizeRequest(groups, request, roots, ['/b/backup', '/nowhere'], DEFAULT_POLICY, new Set(request));
    expect(summary).toEqual({
      from: [
        { folder: 'Pictures/', count: 2 },
        { folder: '2019/', count: 1 },
        { folder: 'loose/', count: 1 },
        { folder: 'Music/', count: 1 },
      ],
      bytes: 312,
      kept: [
        { folder: 'backup/', count: 3 },
        { folder: 'Videos/', count: 1 },
      ],
      protectedFolders: ['backup/'],
    });
    expect(fromLine(summary.from)).toBe('2 files from Pictures/ · 1 from 2019/ · 1 from loose/ · and 1 more folder');
    expect(keptLine(summary.kept)).toBe('Kept: 3 copies in backup/ · 1 in Videos/');
    expect(totalLine(summary.bytes)).toBe('Total: 312 Bytes');
    expect(protectedLine(summary.protectedFolders)).toBe('Protected, never touched: backup/');
  });

  it('the kept copy is the one the rule keeps, and a group marked whole keeps nothing', () => {
    const groups = [group('1', 10, ['/a/1', '/b/1']), group('2', 10, ['/a/2', '/b/2'])];
    const policy: MarkingPolicy = { rule: 'first', isProtected: underAnyFolder(['/b']) };
    const request = ['/a/1', '/a/2', '/b/2'];
    const summary = summarizeRequest(groups, request, ['/a', '/b'], [], policy, new Set(request));
    expect(summary.kept).toEqual([{ folder: 'b/', count: 1 }]);
    expect(fromLine([{ folder: 'x/', count: 1 }])).toBe('1 file from x/');
    expect(keptLine([{ folder: 'x/', count: 1 }])).toBe('Kept: 1 copy in x/');
  });
});
