import { get } from 'svelte/store';
import { beforeEach, describe, expect, it } from 'vitest';
import {
  buildScanOptions,
  folderStore,
  groupCount,
  hasErrors,
  hasFolders,
  hasResults,
  hasSelection,
  isScanning,
  scanOptions,
  scanStore,
  selectedFilesCount,
  selectedFilesSize,
  totalDuplicateFiles,
  totalWastedSpace,
  type FolderSettings,
} from '../../src/lib/stores';
import type { DuplicateGroup, ScanResult } from '../../src/lib/types';

function group(hash: string, size: number, paths: string[]): DuplicateGroup {
  return { hash, size, files: paths.map((path) => ({ path, size, modified: null })) };
}

function result(groups: DuplicateGroup[], extra: Partial<ScanResult> = {}): ScanResult {
  return {
    duplicateGroups: groups,
    totalFilesScanned: 42,
    totalDuplicatesFound: 999, // never read by the page
    totalWastedSpace: 999,
    errors: [],
    durationMs: 1234,
    ...extra,
  };
}

const g1 = group('h1', 10, ['/a/1', '/b/1', '/c/1']);
const g2 = group('h2', 100, ['/a/2', '/b/2']);

beforeEach(() => {
  folderStore.reset();
  scanStore.reset();
});

describe('folderStore', () => {
  it('adds folders once each, in order, exact and case-sensitive', () => {
    folderStore.addFolders(['/a', '/B', '/b']);
    const before = get(folderStore);
    folderStore.addFolders(['/a', '/b']);
    expect(get(folderStore)).toBe(before); // nothing new: the value stays as it was
    folderStore.addFolders(['/c', '/a', '/d', '/c']);
    folderStore.addFolder('/A');
    folderStore.addFolder('/a');
    expect(get(folderStore).folders).toEqual(['/a', '/B', '/b', '/c', '/d', '/A']);
  });

  it('removes and clears folders while the filters stay', () => {
    folderStore.addFolders(['/a', '/b', '/c']);
    folderStore.setMinFileSize(5);
    folderStore.setIncludeExtensions('jpg');
    folderStore.removeFolder('/b');
    expect(get(folderStore).folders).toEqual(['/a', '/c']);
    folderStore.clearFolders();
    expect(get(folderStore)).toMatchObject({ folders: [], minFileSize: 5, includeExtensions: 'jpg' });
  });

  it('stores every setting unchanged and keeps both extension texts across mode switches', () => {
    folderStore.setMinFileSize(-3);
    folderStore.setSizeUnit('MB');
    folderStore.setIncludeExtensions(' jpg ');
    folderStore.setExcludeExtensions('tmp');
    folderStore.setUseIncludeMode(false);
    folderStore.setFollowSymlinks(true);
    folderStore.setUseIncludeMode(true);
    expect(get(folderStore)).toEqual({
      folders: [],
      minFileSize: -3,
      sizeUnit: 'MB',
      includeExtensions: ' jpg ',
      excludeExtensions: 'tmp',
      useIncludeMode: true,
      followSymlinks: true,
    });
    folderStore.reset();
    expect(get(folderStore).sizeUnit).toBe('KB');
  });

  it('replaces the value on every change and tells subscribers', () => {
    const seen: FolderSettings[] = [];
    const stop = folderStore.subscribe((v) => seen.push(v));
    folderStore.addFolder('/x');
    folderStore.addFolder('/y');
    stop();
    expect(seen).toHaveLength(3);
    expect(seen[0].folders).toEqual([]);
    expect(seen[1].folders).toEqual(['/x']); // not changed in place afterwards
    expect(seen[1].folders).not.toBe(seen[2].folders);
  });

  it('derives hasFolders', () => {
    expect(get(hasFolders)).toBe(false);
    folderStore.addFolder('/a');
    expect(get(hasFolders)).toBe(true);
  });
});

describe('scanOptions', () => {
  const base: FolderSettings = {
    folders: ['/a', '/b'],
    minFileSize: null,
    sizeUnit: 'KB',
    includeExtensions: '',
    excludeExtensions: '',
    useIncludeMode: true,
    followSymlinks: false,
  };

  it.each<[string, Partial<FolderSettings>, Record<string, unknown>]>([
    ['defaults', {}, { rootPaths: ['/a', '/b'], followSymlinks: false }],
    ['size 5 KB', { minFileSize: 5 }, { rootPaths: ['/a', '/b'], minFileSize: 5120, followSymlinks: false }],
    ['size 5 MB', { minFileSize: 5, sizeUnit: 'MB' }, { rootPaths: ['/a', '/b'], minFileSize: 5242880, followSymlinks: false }],
    ['size 0', { minFileSize: 0 }, { rootPaths: ['/a', '/b'], followSymlinks: false }],
    ['negative size', { minFileSize: -1 }, { rootPaths: ['/a', '/b'], followSymlinks: false }],
    [
      'include list parsed',
      { includeExtensions: '  .JPG, png ,, ..bak  ' },
      { rootPaths: ['/a', '/b'], includeExtensions: ['jpg', 'png', '.bak'], followSymlinks: false },
    ],
    ['dot removed once, not trimmed again', { includeExtensions: '. txt' }, { rootPaths: ['/a', '/b'], includeExtensions: [' txt'], followSymlinks: false }],
    ['blank include text', { includeExtensions: '   ' }, { rootPaths: ['/a', '/b'], followSymlinks: false }],
    ['only empty pieces', { includeExtensions: ' , . ,  ' }, { rootPaths: ['/a', '/b'], includeExtensions: [], followSymlinks: false }],
    ['exclude text ignored in include mode', { excludeExtensions: 'tmp' }, { rootPaths: ['/a', '/b'], followSymlinks: false }],
    [
      'exclude mode sends only the exclude list',
      { useIncludeMode: false, includeExtensions: 'jpg', excludeExtensions: 'TMP, .Log' },
      { rootPaths: ['/a', '/b'], excludeExtensions: ['tmp', 'log'], followSymlinks: false },
    ],
    ['links followed', { followSymlinks: true }, { rootPaths: ['/a', '/b'], followSymlinks: true }],
    // The walk's newer choices go only when they change something, after the older keys.
    [
      'skip patterns, lines and commas',
      { skipPatterns: ' node_modules\n\n*.tmp, Pictures/backup* ,node_modules\n' },
      { rootPaths: ['/a', '/b'], followSymlinks: false, skipPatterns: ['node_modules', '*.tmp', 'Pictures/backup*'] },
    ],
    ['blank skip text', { skipPatterns: ' \n , ' }, { rootPaths: ['/a', '/b'], followSymlinks: false }],
    ['maximum 3 MB', { maxFileSize: 3, maxSizeUnit: 'MB' }, { rootPaths: ['/a', '/b'], followSymlinks: false, maxFileSize: 3145728 }],
    ['maximum 0 or empty', { maxFileSize: 0, includeHidden: true, oneFileSystem: false }, { rootPaths: ['/a', '/b'], followSymlinks: false }],
    [
      'hidden off, one file system, across roots',
      { minFileSize: 1, maxFileSize: 2, includeHidden: false, oneFileSystem: true, acrossRootsOnly: true },
      {
        rootPaths: ['/a', '/b'],
        minFileSize: 1024,
        followSymlinks: false,
        maxFileSize: 2048,
        includeHidden: false,
        oneFileSystem: true,
        acrossRootsOnly: true,
      },
    ],
    ['a hard disk said', { diskMode: 'hdd' }, { rootPaths: ['/a', '/b'], followSymlinks: false, diskMode: 'hdd' }],
    ['detection is the default, not sent', { diskMode: 'auto' }, { rootPaths: ['/a', '/b'], followSymlinks: false }],
  ])('%s', (_name, change, expected) => {
    const options = buildScanOptions({ ...base, ...change });
    expect(options).toStrictEqual(expected);
    // Key order on the wire follows the request record; omitted keys are absent, not null.
    expect(JSON.stringify(options)).toBe(JSON.stringify(expected));
  });

  it('follows the folder store', () => {
    folderStore.addFolders(['/x']);
    folderStore.setMinFileSize(2);
    folderStore.setSizeUnit('MB');
    folderStore.setUseIncludeMode(false);
    folderStore.setExcludeExtensions('iso');
    expect(get(scanOptions)).toStrictEqual({
      rootPaths: ['/x'],
      minFileSize: 2097152,
      excludeExtensions: ['iso'],
      followSymlinks: false,
    });
  });
});

describe('scanStore lifecycle', () => {
  it('starts, progresses and finishes a scan', () => {
    scanStore.startScan();
    expect(get(scanStore)).toMatchObject({
      status: 'scanning',
      progress: { filesScanned: 0, filesTotal: null, currentPhase: 'counting' },
    });
    expect(get(isScanning)).toBe(true);

    scanStore.updateProgress({ filesScanned: 3, filesTotal: 10, currentPhase: 'hashing', message: null });
    expect(get(scanStore).progress).toEqual({ filesScanned: 3, filesTotal: 10, currentPhase: 'hashing' });
    scanStore.updateProgress({ filesScanned: 4, currentPhase: 'hashing' });
    expect(get(scanStore).progress.filesTotal).toBeNull(); // absent total is null, not 0
    expect(get(scanStore).status).toBe('scanning');

    const errors = [{ path: '/p', message: 'Permission denied' }];
    scanStore.finishScan(result([g1, g2], { errors }));
    const s = get(scanStore);
    expect(s).toMatchObject({ status: 'finished', durationMs: 1234, totalFilesScanned: 42, errorMessage: null });
    expect(s.progress).toEqual({ filesScanned: 42, filesTotal: 42, currentPhase: 'complete' });
    expect(s.duplicateGroups).toEqual([g1, g2]);
    expect(s.errors).toEqual(errors);
    expect(get(isScanning)).toBe(false);
    expect(get(hasResults)).toBe(true);
    expect(get(hasErrors)).toBe(true);
  });

  it('a new scan drops results, selection, errors and message but keeps the last figures', () => {
    scanStore.finishScan(result([g1], { errors: [{ path: '', message: 'x' }] }));
    scanStore.toggleFileSelection('/b/1');
    scanStore.setError('boom');
    scanStore.startScan();
    expect(get(scanStore)).toMatchObject({
      status: 'scanning',
      duplicateGroups: [],
      errors: [],
      errorMessage: null,
      durationMs: 1234,
      totalFilesScanned: 42,
    });
    expect(get(scanStore).selectedForDeletion.size).toBe(0);
  });

  it('cancels and fails without touching the counts', () => {
    scanStore.startScan();
    scanStore.updateProgress({ filesScanned: 7, filesTotal: 9, currentPhase: 'hashing' });
    scanStore.cancelScan();
    expect(get(scanStore)).toMatchObject({
      status: 'cancelled',
      progress: { filesScanned: 7, filesTotal: 9, currentPhase: 'cancelled' },
    });
    scanStore.setError('Path not found: /x');
    expect(get(scanStore)).toMatchObject({ status: 'error', errorMessage: 'Path not found: /x' });
    scanStore.setStatus('idle');
    expect(get(scanStore).status).toBe('idle');
    scanStore.reset();
    expect(get(scanStore)).toMatchObject({ status: 'idle', errorMessage: null, durationMs: 0, progress: { currentPhase: '' } });
  });

  it('finishing keeps the selection and the error message', () => {
    scanStore.toggleFileSelection('/a/1');
    scanStore.setError('late');
    scanStore.finishScan(result([g1]));
    expect([...get(scanStore).selectedForDeletion]).toEqual(['/a/1']);
    expect(get(scanStore).errorMessage).toBe('late');
  });
});

describe('selection', () => {
  beforeEach(() => scanStore.finishScan(result([g1, g2])));
  const selected = () => [...get(scanStore).selectedForDeletion];

  it('toggles a path and replaces the set each time', () => {
    const before = get(scanStore).selectedForDeletion;
    scanStore.toggleFileSelection('/b/1');
    expect(before.size).toBe(0);
    expect(selected()).toEqual(['/b/1']);
    scanStore.toggleFileSelection('/b/1');
    expect(selected()).toEqual([]);
    scanStore.toggleFileSelection('/not/in/any/group'); // not checked against the groups
    expect(selected()).toEqual(['/not/in/any/group']);
  });

  it('selects all but one copy of a group, keeping earlier picks and their order', () => {
    scanStore.selectAllButOne(g1);
    expect(selected()).toEqual(['/b/1', '/c/1']); // the first file is kept
    scanStore.clearGroupSelection(g1);
    scanStore.toggleFileSelection('/c/1');
    scanStore.toggleFileSelection('/a/1');
    scanStore.selectAllButOne(g1);
    expect(selected()).toEqual(['/c/1', '/a/1']); // /a/1, marked by hand, hands the keeping on to /b/1
    scanStore.clearGroupSelection(g1);
    expect(selected()).toEqual([]);
  });

  it('selects every copy but one across groups, then clears', () => {
    scanStore.toggleFileSelection('/a/2');
    scanStore.selectAllDuplicates();
    expect(selected()).toEqual(['/a/2', '/b/1', '/c/1']); // /b/2 stays: /a/2 was marked by hand
    expect(get(selectedFilesCount)).toBe(3);
    expect(get(hasSelection)).toBe(true);
    expect(get(selectedFilesSize)).toBe(100 + 10 + 10);
    scanStore.clearAllSelections();
    expect(get(hasSelection)).toBe(false);
    expect(get(selectedFilesSize)).toBe(0);
  });
});

describe('removing deleted files', () => {
  beforeEach(() => scanStore.finishScan(result([g1, g2], { errors: [{ path: '/p', message: 'm' }] })));

  it('drops the rows, groups left with one file and the paths from the selection', () => {
    expect(get(groupCount)).toBe(2);
    expect(get(totalDuplicateFiles)).toBe(5);
    expect(get(totalWastedSpace)).toBe(2 * 10 + 100);

    scanStore.toggleFileSelection('/b/1');
    scanStore.toggleFileSelection('/a/2');
    scanStore.toggleFileSelection('/c/1');
    scanStore.removeDeletedFiles(['/b/1', '/a/2']);

    const s = get(scanStore);
    expect(s.duplicateGroups.map((g) => g.hash)).toEqual(['h1']);
    expect(s.duplicateGroups[0].files.map((f) => f.path)).toEqual(['/a/1', '/c/1']);
    expect([...s.selectedForDeletion]).toEqual(['/c/1']);
    expect(s).toMatchObject({ status: 'finished', totalFilesScanned: 42, durationMs: 1234 });
    expect(s.errors).toHaveLength(1);
    expect(g1.files).toHaveLength(3); // the scan's records are not changed in place
    expect(get(totalDuplicateFiles)).toBe(2);
    expect(get(totalWastedSpace)).toBe(10);

    scanStore.removeDeletedFiles(['/c/1']);
    expect(get(groupCount)).toBe(0);
    expect(get(hasResults)).toBe(false);
    expect(get(scanStore).status).toBe('finished');
  });

  it('keeps untouched groups as they were', () => {
    scanStore.removeDeletedFiles(['/c/1']);
    const [first, second] = get(scanStore).duplicateGroups;
    expect(first.files.map((f) => f.path)).toEqual(['/a/1', '/b/1']);
    expect(second).toBe(g2);
  });

  it('dismisses problems alone', () => {
    scanStore.dismissErrors();
    expect(get(hasErrors)).toBe(false);
    expect(get(groupCount)).toBe(2);
  });
});

it('is reachable as __scanStore on the window', () => {
  expect(window.__scanStore).toBe(scanStore);
});
