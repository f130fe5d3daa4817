// The page's two stores. Every operation replaces the whole value (new arrays and
// sets), so subscribers can compare by reference and views redraw only what changed.

import { derived, get, writable, type Readable } from 'svelte/store';
import { DEFAULT_POLICY, recoverableBytes, type KeepRule, type MarkingPolicy } from './keepRule';
import { anyNested, fileId, firstFolderHolding, longestFolderHolding, underAnyFolder } from './paths';
import { buildScanOptions } from './scanOptions';
import { toggleEntry, type FolderCopyEntry } from './folderCopies';
import * as markMenu from './markMenu';
import * as marks from './selection';
import { knownBytes, prepareMarks, rememberBytes } from './selection';
import type { DeleteFailure, DuplicateGroup, FileInfo, ScanErrorEntry, ScanOptions, ScanProgress, ScanResult, ScannedRoot, TrashEntry, DiskMode, FolderCopy } from './types';

export type SizeUnit = 'KB' | 'MB';

export interface FolderSettings {
  folders: string[];
  minFileSize: number | null;
  sizeUnit: SizeUnit;
  includeExtensions: string;
  excludeExtensions: string;
  useIncludeMode: boolean;
  followSymlinks: boolean;
  /** Wire paths of folders whose files are always kept (listed ones or any folder of the results); absent when none is. */
  protectedFolders?: string[];
  /** Wire paths of folders set "Keep copies here", in the order they were set; absent when none is. */
  preferredFolders?: string[];
  /** Which copy of each group stays; absent means the first found. */
  keepRule?: KeepRule;
  /** Raw text of the skip box: patterns one per line or comma-separated. */
  skipPatterns?: string;
  /** The number in the maximum-size box, in units of `maxSizeUnit`; null or absent when empty. */
  maxFileSize?: number | null;
  maxSizeUnit?: SizeUnit;
  /** Absent means on. */
  includeHidden?: boolean;
  oneFileSystem?: boolean;
  acrossRootsOnly?: boolean;
  /** What the folders' disks are; absent means detected by the backend. */
  diskMode?: DiskMode;
  /** Remember file fingerprints between scans; absent means off. */
  useCache?: boolean;
}

export type ScanStatus = 'idle' | 'scanning' | 'finished' | 'cancelled' | 'error';

export interface ProgressState {
  filesScanned: number;
  filesTotal: number | null;
  currentPhase: string;
  /** Only while hashing, from reports that carry them. */
  bytesHashed?: number;
  bytesTotal?: number;
}

export interface ScanState {
  status: ScanStatus;
  progress: ProgressState;
  duplicateGroups: DuplicateGroup[];
  errors: ScanErrorEntry[];
  selectedForDeletion: Set<string>;
  /** The marks that "Select All But One" and "Delete All Duplicates" made: they follow the keep rule. */
  ruleMarks: ReadonlySet<string>;
  durationMs: number;
  totalFilesScanned: number;
  errorMessage: string | null;
  /** Names the finished scan the groups come from; 0 while there is none. */
  resultsId: number;
  /** The groups as that scan delivered them, so restored files find their place again. */
  scanGroups: DuplicateGroup[];
  /** Wire paths removed from those groups since the scan. */
  removedFiles: ReadonlySet<string>;
  /** The folders that scan walked, as it found them: every action is checked against them. */
  roots: ScannedRoot[];
  /** The finished scan's share of fingerprints from the cache; absent when it did not use it. */
  fromCache?: { files: number; of: number };
  /** Folders that scan found to be whole copies of others, largest first. */
  folderCopies: FolderCopy[];
}

export function defaultSettings(): FolderSettings {
  return {
    folders: [],
    minFileSize: null,
    sizeUnit: 'KB',
    includeExtensions: '',
    excludeExtensions: '',
    useIncludeMode: true,
    followSymlinks: false,
  };
}

function defaultScanState(): ScanState {
  return {
    status: 'idle',
    progress: { filesScanned: 0, filesTotal: null, currentPhase: '' },
    duplicateGroups: [],
    errors: [],
    selectedForDeletion: new Set(),
    ruleMarks: new Set(),
    durationMs: 0,
    totalFilesScanned: 0,
    errorMessage: null,
    resultsId: 0,
    scanGroups: [],
    removedFiles: new Set(),
    roots: [],
    folderCopies: [],
  };
}

function createFolderStore() {
  const { subscribe, set, update } = writable<FolderSettings>(defaultSettings());

  const addFolders = (paths: string[]) =>
    update((s) => {
      const seen = new Set(s.folders);
      const added: string[] = [];
      for (const path of paths) {
        if (!seen.has(path)) {
          seen.add(path);
          added.push(path);
        }
      }
      return added.length === 0 ? s : { ...s, folders: [...s.folders, ...added] };
    });

  return {
    subscribe,
    reset: () => set(defaultSettings()),
    addFolder: (path: string) => addFolders([path]),
    addFolders,
    // A folder's protection leaves with the folder.
    removeFolder: (path: string) =>
      update((s) => ({
        ...s,
        folders: s.folders.filter((f) => f !== path),
        ...(s.protectedFolders && { protectedFolders: s.protectedFolders.filter((f) => f !== path) }),
      })),
    clearFolders: () =>
      update((s) => ({
        ...s,
        folders: [],
        ...(s.protectedFolders && { protectedFolders: [] }),
        ...(s.preferredFolders && { preferredFolders: [] }),
      })),
    /** Moves a listed folder to another place in the list (clamped to its ends). */
    moveFolder: (path: string, to: number) =>
      update((s) => {
        const from = s.folders.indexOf(path);
        const place = Math.max(0, Math.min(to, s.folders.length - 1));
        if (from === -1 || from === place) return s;
        const folders = s.folders.filter((f) => f !== path);
        folders.splice(place, 0, path);
        return { ...s, folders };
      }),
    setMinFileSize: (value: number | null) => update((s) => ({ ...s, minFileSize: value })),
    setSizeUnit: (unit: SizeUnit) => update((s) => ({ ...s, sizeUnit: unit })),
    setIncludeExtensions: (text: string) => update((s) => ({ ...s, includeExtensions: text })),
    setExcludeExtensions: (text: string) => update((s) => ({ ...s, excludeExtensions: text })),
    setUseIncludeMode: (flag: boolean) => update((s) => ({ ...s, useIncludeMode: flag })),
    setFollowSymlinks: (flag: boolean) => update((s) => ({ ...s, followSymlinks: flag })),
    setFolderProtected: (path: string, flag: boolean) =>
      update((s) => {
        const others = (s.protectedFolders ?? []).filter((f) => f !== path);
        // Only a listed folder can be protected.
        return { ...s, protectedFolders: flag && s.folders.includes(path) ? [...others, path] : others };
      }),
    /** Protects or unprotects any folder, listed or not. */
    setProtected: (path: string, flag: boolean) =>
      update((s) => {
        const others = (s.protectedFolders ?? []).filter((f) => f !== path);
        return { ...s, protectedFolders: flag ? [...others, path] : others };
      }),
    /** "Keep copies here" on or off for a folder; a folder set again goes to the end. */
    setPreferred: (path: string, flag: boolean) =>
      update((s) => {
        const others = (s.preferredFolders ?? []).filter((f) => f !== path);
        return { ...s, preferredFolders: flag ? [...others, path] : others };
      }),
    setKeepRule: (rule: KeepRule) => update((s) => ({ ...s, keepRule: rule })),
    setSkipPatterns: (text: string) => update((s) => ({ ...s, skipPatterns: text })),
    setMaxFileSize: (value: number | null) => update((s) => ({ ...s, maxFileSize: value })),
    setMaxSizeUnit: (unit: SizeUnit) => update((s) => ({ ...s, maxSizeUnit: unit })),
    setIncludeHidden: (flag: boolean) => update((s) => ({ ...s, includeHidden: flag })),
    setOneFileSystem: (flag: boolean) => update((s) => ({ ...s, oneFileSystem: flag })),
    setAcrossRootsOnly: (flag: boolean) => update((s) => ({ ...s, acrossRootsOnly: flag })),
    setDiskMode: (mode: DiskMode) => update((s) => ({ ...s, diskMode: mode })),
    setUseCache: (flag: boolean) => update((s) => ({ ...s, useCache: flag })),
  };
}

/**
 * The preferred folders' ranks: folders set "Keep copies here" first, in the order they were set
 * (a choice about one folder outweighs the list's order), then the scanned folders in their
 * order, each file taken as in the longest scanned folder that holds it, then anything else.
 * Undefined when that order is the walk's own: nothing set "Keep copies here", the folders in the
 * order they were scanned in and none inside another.
 */
export function folderPreference(settings: FolderSettings, scanned: readonly string[]): ((wirePath: string) => number) | undefined {
  const keepHere = settings.preferredFolders ?? [];
  const folders = settings.folders;
  const stillListed = scanned.filter((folder) => folders.includes(folder));
  const sameOrder = folders.filter((folder) => scanned.includes(folder)).every((folder, index) => folder === stillListed[index]);
  if (keepHere.length === 0 && (folders.length < 2 || (sameOrder && !anyNested(folders)))) return undefined;
  const inKeepHere = firstFolderHolding(keepHere);
  const inFolder = longestFolderHolding(folders);
  const last = keepHere.length + folders.length;
  return (wirePath) => {
    const here = inKeepHere(wirePath);
    if (here !== -1) return here;
    const root = inFolder(wirePath);
    return root === -1 ? last : keepHere.length + root;
  };
}

/** What the marking operations leave alone and which copy they keep, from the settings and the folders the results were scanned from. */
export function markingPolicyOf(settings: FolderSettings, scanned: readonly string[] = settings.folders): MarkingPolicy {
  const folders = settings.protectedFolders ?? [];
  const rule = settings.keepRule ?? 'first';
  const preference = folderPreference(settings, scanned);
  if (folders.length === 0 && rule === 'first' && !preference) return DEFAULT_POLICY;
  return { rule, isProtected: underAnyFolder(folders), ...(preference && { preference }) };
}

// A group keeps the key of the scan's group it was cut from, so its view (expanded or not)
// survives deletions of any of its files, the first one included. Two groups can share a
// hash (links and files holding the links' text), but never a file.
const groupKeys = new WeakMap<DuplicateGroup, string>();

export function groupKey(group: DuplicateGroup): string {
  return groupKeys.get(group) ?? `${group.hash}\u0000${group.files.length > 0 ? fileId(group.files[0]) : ''}`;
}

function cutFrom(original: DuplicateGroup, files: DuplicateGroup['files']): DuplicateGroup {
  const group = { ...original, files };
  groupKeys.set(group, groupKey(original));
  return group;
}

let lastResultsId = 0;

function createScanStore() {
  const { subscribe, set, update } = writable<ScanState>(defaultScanState());

  return {
    subscribe,
    reset: () => set(defaultScanState()),
    setStatus: (status: ScanStatus) => update((s) => ({ ...s, status })),
    updateProgress: (payload: ScanProgress) =>
      update((s) => ({
        ...s,
        progress: {
          filesScanned: payload.filesScanned,
          filesTotal: payload.filesTotal ?? null,
          currentPhase: payload.currentPhase,
          ...(typeof payload.bytesTotal === 'number' && {
            bytesHashed: typeof payload.bytesHashed === 'number' ? payload.bytesHashed : 0,
            bytesTotal: payload.bytesTotal,
          }),
        },
      })),
    startScan: () =>
      update((s) => ({
        ...s,
        status: 'scanning',
        duplicateGroups: [],
        errors: [],
        selectedForDeletion: new Set(),
        ruleMarks: new Set(),
        progress: { filesScanned: 0, filesTotal: null, currentPhase: 'counting' },
        errorMessage: null,
        resultsId: 0,
        scanGroups: [],
        removedFiles: new Set(),
        roots: [],
        folderCopies: [],
      })),
    finishScan: (result: ScanResult) =>
      update((s) => ({
        ...s,
        status: 'finished',
        duplicateGroups: [...result.duplicateGroups],
        errors: [...result.errors],
        durationMs: result.durationMs,
        totalFilesScanned: result.totalFilesScanned,
        fromCache:
          result.filesFromCache !== undefined && result.filesFingerprinted !== undefined
            ? { files: result.filesFromCache, of: result.filesFingerprinted }
            : undefined,
        resultsId: ++lastResultsId,
        scanGroups: result.duplicateGroups,
        removedFiles: new Set(),
        roots: Array.isArray(result.roots) ? result.roots : [],
        folderCopies: Array.isArray(result.folderCopies) ? result.folderCopies : [],
        progress: {
          filesScanned: result.totalFilesScanned,
          filesTotal: result.totalFilesScanned,
          currentPhase: 'complete',
        },
      })),
    cancelScan: () =>
      update((s) => ({ ...s, status: 'cancelled', progress: { ...s.progress, currentPhase: 'cancelled' } })),
    setError: (message: string) => update((s) => ({ ...s, status: 'error', errorMessage: message })),
    /** toggleFileSelection for a file at hand, which is also checked for where it lies. */
    toggleFile: (file: FileInfo, policy: MarkingPolicy = DEFAULT_POLICY) => update((s) => marks.toggleFile(s, file, policy)),
    /** A protected file is never marked; unmarking one is always allowed. */
    toggleFileSelection: (path: string, policy: MarkingPolicy = DEFAULT_POLICY) => update((s) => marks.togglePath(s, path, policy)),
    selectAllButOne: (group: DuplicateGroup, policy: MarkingPolicy = DEFAULT_POLICY) =>
      update((s) => marks.selectAllButOne(s, group, policy)),
    clearGroupSelection: (group: DuplicateGroup) => update((s) => marks.clearGroup(s, group)),
    clearAllSelections: () => update((s) => marks.clearAll(s)),
    /** Marks every copy but the kept one of `groups` (the shown ones under a filter), or of every group. */
    selectAllDuplicates: (policy: MarkingPolicy = DEFAULT_POLICY, groups?: DuplicateGroup[]) =>
      update((s) => marks.selectAllDuplicates(s, policy, groups)),
    /** The Mark menu's marks, over `groups` (the shown ones under a filter). */
    markInFolder: (policy: MarkingPolicy, groups: DuplicateGroup[], folder: string) =>
      update((s) => markMenu.markInFolder(s, policy, groups, folder)),
    markMatching: (policy: MarkingPolicy, groups: DuplicateGroup[], filter: string) =>
      update((s) => markMenu.markMatching(s, policy, groups, filter)),
    /** Marks a folder copy's files, or unmarks them when all are marked. */
    toggleFolderCopy: (entry: FolderCopyEntry, policy: MarkingPolicy) => update((s) => toggleEntry(s, entry, policy)),
    invertMarks: (policy: MarkingPolicy, groups: DuplicateGroup[]) => update((s) => markMenu.invertMarks(s, policy, groups)),
    clearMarks: (groups: DuplicateGroup[]) => update((s) => markMenu.clearMarks(s, groups)),
    /** Unmarks the marked files that have become protected. */
    unmarkProtected: (policy: MarkingPolicy) => update((s) => marks.unmarkProtected(s, policy)),
    /** Moves the marks the rule made to follow a new keep rule or protection. */
    followRule: (policy: MarkingPolicy) => update((s) => marks.followRule(s, policy)),
    removeDeletedFiles: (paths: string[]) =>
      update((s) => {
        const gone = new Set(paths);
        const groups: DuplicateGroup[] = [];
        for (const group of s.duplicateGroups) {
          const files = group.files.filter((f) => !gone.has(fileId(f)));
          // Untouched groups keep their identity so keyed views leave them alone.
          if (files.length === group.files.length) groups.push(group);
          else if (files.length >= 2) groups.push(cutFrom(group, files));
        }
        const removedFiles = new Set([...s.removedFiles, ...gone]);
        return marks.unmark({ ...s, duplicateGroups: groups, removedFiles }, gone);
      }),
    /**
     * Files back from the trash re-enter the results they were deleted from, unmarked, at
     * their place in the scan's order; a group that had fallen below two files comes back.
     * Files of another scan's results leave the groups alone.
     */
    restoreFiles: (resultsId: number, paths: string[]) =>
      update((s) => {
        if (resultsId === 0 || resultsId !== s.resultsId) return s;
        const back = paths.filter((path) => s.removedFiles.has(path));
        if (back.length === 0) return s;
        const removedFiles = new Set(s.removedFiles);
        for (const path of back) removedFiles.delete(path);
        const shown = new Map(s.duplicateGroups.map((group) => [groupKey(group), group]));
        const groups: DuplicateGroup[] = [];
        for (const original of s.scanGroups) {
          const files = original.files.filter((f) => !removedFiles.has(fileId(f)));
          if (files.length < 2) continue;
          const current = shown.get(groupKey(original));
          // Both are the scan's group minus removed files, so equal lengths mean equal groups.
          if (current && current.files.length === files.length) groups.push(current);
          else if (files.length === original.files.length) groups.push(original);
          else groups.push(cutFrom(original, files));
        }
        return marks.unmark({ ...s, duplicateGroups: groups, removedFiles }, back);
      }),
    dismissErrors: () => update((s) => ({ ...s, errors: [] })),
  };
}

export type FailureKind = 'delete' | 'restore' | 'replace';

/** Files a deletion moved to the trash, for undoing it. */
export interface TrashBatch {
  id: number;
  /** The results the files were deleted from (see `resultsId`). */
  resultsId: number;
  /** Wire paths, in request order. */
  paths: string[];
  /** The items the deletion made in the trash, so Undo restores exactly those; empty when not known. */
  entries: TrashEntry[];
  /** A restore call for the batch is running. */
  restoring: boolean;
  /** The batch holds folders a cleanup left empty, not files. */
  folders?: boolean;
}

export interface CleanupState {
  /** Newest first. */
  trashBatches: TrashBatch[];
  /** Files that could not be deleted, restored or replaced, each with its latest reason. */
  failures: Record<FailureKind, DeleteFailure[]>;
}

export const TRASH_BATCHES_KEPT = 5;

function defaultCleanupState(): CleanupState {
  return { trashBatches: [], failures: { delete: [], restore: [], replace: [] } };
}

// The trash outlives every scan, so what was moved there, and what could not be, is kept
// for the page's whole life, apart from the scan's state.
function createCleanupStore() {
  const { subscribe, set, update } = writable<CleanupState>(defaultCleanupState());
  let lastBatchId = 0;

  return {
    subscribe,
    reset: () => set(defaultCleanupState()),
    addTrashBatch: (resultsId: number, paths: string[], entries: TrashEntry[] = [], folders = false) =>
      update((s) => ({
        ...s,
        trashBatches: [
          { id: ++lastBatchId, resultsId, paths: [...paths], entries, restoring: false, ...(folders && { folders }) },
          ...s.trashBatches,
        ].slice(0, TRASH_BATCHES_KEPT),
      })),
    setRestoring: (id: number, flag: boolean) =>
      update((s) => ({ ...s, trashBatches: s.trashBatches.map((b) => (b.id === id ? { ...b, restoring: flag } : b)) })),
    removeTrashBatch: (id: number) => update((s) => ({ ...s, trashBatches: s.trashBatches.filter((b) => b.id !== id) })),
    /** Adds the failures of one call; files that have since succeeded leave the list. */
    reportFailures: (kind: FailureKind, failed: DeleteFailure[], succeeded: string[]) =>
      update((s) => {
        if (failed.length === 0 && s.failures[kind].length === 0) return s;
        const settled = new Set([...succeeded, ...failed.map((f) => f.path)]);
        const latest = new Map(failed.map((f) => [f.path, f])); // a path sent twice is listed once
        const list = [...s.failures[kind].filter((f) => !settled.has(f.path)), ...latest.values()];
        return { ...s, failures: { ...s.failures, [kind]: list } };
      }),
    dismissFailures: (kind: FailureKind) => update((s) => ({ ...s, failures: { ...s.failures, [kind]: [] } })),
  };
}

export const folderStore = createFolderStore();
export const scanStore = createScanStore();
// Every new list of groups (a scan's result, one after a deletion or a restore) gets its marks made ahead.
scanStore.subscribe((s) => prepareMarks(s.duplicateGroups));
export const cleanupStore = createCleanupStore();
/** The folders, in their order, that the results shown were scanned from. */
export const scannedFolders = writable<string[]>([]);
export const markingPolicy: Readable<MarkingPolicy> = derived([folderStore, scannedFolders], ([settings, scanned]) =>
  markingPolicyOf(settings, scanned),
);
// A new keep rule or folder order moves the marks the rule made (a newly protected folder unmarks its files instead).
let lastRule: KeepRule = 'first';
let lastPreference: string | null = null;
markingPolicy.subscribe((policy) => {
  const settings = get(folderStore);
  const preference = policy.preference ? JSON.stringify([settings.preferredFolders ?? [], settings.folders]) : null;
  if (policy.rule === lastRule && preference === lastPreference) return;
  lastRule = policy.rule;
  lastPreference = preference;
  scanStore.followRule(policy);
});
export { groupsFullyMarked, selectionList, selectionOfList } from './selection';

declare global {
  interface Window {
    __scanStore?: typeof scanStore;
  }
}

if (typeof window !== 'undefined') window.__scanStore = scanStore;

export { buildScanOptions, hasActiveFilters, parseExtensions, parseSkipPatterns } from './scanOptions';

// Figures of a group list are worked out once per list: a selection change leaves the list as it
// is, and walking hundreds of thousands of groups on every tick of a check box adds up.
function perList<T>(compute: (groups: DuplicateGroup[]) => T): (groups: DuplicateGroup[]) => T {
  const cache = new WeakMap<DuplicateGroup[], T>();
  return (groups) => {
    if (!cache.has(groups)) cache.set(groups, compute(groups));
    return cache.get(groups)!;
  };
}

// One walk for both: a first walk over 200,000 groups just parsed costs tens of milliseconds.
const listFigures = perList((groups) => {
  let files = 0;
  let wasted = 0;
  for (const group of groups) {
    files += group.files.length;
    wasted += recoverableBytes(group);
  }
  return { files, wasted };
});

export const countFiles = (groups: DuplicateGroup[]) => listFigures(groups).files;
export const wastedSpace = (groups: DuplicateGroup[]) => listFigures(groups).wasted;

/** Marked files that are in the groups shown; a mark left on a file whose group went does not count. */
function selectedSize(s: ScanState): number {
  if (s.selectedForDeletion.size === 0) return 0;
  const known = knownBytes(s.selectedForDeletion);
  if (known !== undefined) return known;
  let total = 0;
  for (const group of s.duplicateGroups) {
    for (const file of group.files) if (s.selectedForDeletion.has(fileId(file))) total += file.size;
  }
  rememberBytes(s.selectedForDeletion, total);
  return total;
}

export const hasFolders: Readable<boolean> = derived(folderStore, (s) => s.folders.length > 0);
export const scanOptions: Readable<ScanOptions> = derived(folderStore, buildScanOptions);
export const isScanning: Readable<boolean> = derived(scanStore, (s) => s.status === 'scanning');
export const hasResults: Readable<boolean> = derived(
  scanStore,
  (s) => s.status === 'finished' && s.duplicateGroups.length > 0,
);
export const hasErrors: Readable<boolean> = derived(scanStore, (s) => s.errors.length > 0);
export const groupCount: Readable<number> = derived(scanStore, (s) => s.duplicateGroups.length);
export const totalDuplicateFiles: Readable<number> = derived(scanStore, (s) => countFiles(s.duplicateGroups));
export const totalWastedSpace: Readable<number> = derived(scanStore, (s) => wastedSpace(s.duplicateGroups));
export const selectedFilesCount: Readable<number> = derived(scanStore, (s) => s.selectedForDeletion.size);
export const hasSelection: Readable<boolean> = derived(scanStore, (s) => s.selectedForDeletion.size > 0);
export const selectedFilesSize: Readable<number> = derived(scanStore, selectedSize);
