// The page's two stores. Every operation replaces the whole value (new arrays and
// sets), so subscribers can compare by reference and views redraw only what changed.

import { derived, writable, type Readable } from 'svelte/store';
import { DEFAULT_POLICY, filesToMark, keptIndex, type KeepRule, type MarkingPolicy } from './keepRule';
import { fileId, underAnyFolder } from './paths';
import type { DeleteFailure, DuplicateGroup, FileInfo, ScanErrorEntry, ScanOptions, ScanProgress, ScanResult, TrashEntry } from './types';

export type SizeUnit = 'KB' | 'MB';

export interface FolderSettings {
  folders: string[];
  minFileSize: number | null;
  sizeUnit: SizeUnit;
  includeExtensions: string;
  excludeExtensions: string;
  useIncludeMode: boolean;
  followSymlinks: boolean;
  /** Wire paths of listed folders whose files are always kept; absent when none is. */
  protectedFolders?: string[];
  /** Which copy of each group stays; absent means the first found. */
  keepRule?: KeepRule;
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
  durationMs: number;
  totalFilesScanned: number;
  errorMessage: string | null;
  /** Names the finished scan the groups come from; 0 while there is none. */
  resultsId: number;
  /** The groups as that scan delivered them, so restored files find their place again. */
  scanGroups: DuplicateGroup[];
  /** Wire paths removed from those groups since the scan. */
  removedFiles: ReadonlySet<string>;
}

function defaultSettings(): FolderSettings {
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
    durationMs: 0,
    totalFilesScanned: 0,
    errorMessage: null,
    resultsId: 0,
    scanGroups: [],
    removedFiles: new Set(),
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
    clearFolders: () => update((s) => ({ ...s, folders: [], ...(s.protectedFolders && { protectedFolders: [] }) })),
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
    setKeepRule: (rule: KeepRule) => update((s) => ({ ...s, keepRule: rule })),
  };
}

/** What the marking operations leave alone, from the settings. */
export function markingPolicyOf(settings: FolderSettings): MarkingPolicy {
  const folders = settings.protectedFolders ?? [];
  if (folders.length === 0 && (settings.keepRule ?? 'first') === 'first') return DEFAULT_POLICY;
  return { rule: settings.keepRule ?? 'first', isProtected: underAnyFolder(folders) };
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

// The bytes a selection holds, for the selections whose operation could tell: marking every copy
// of 200,000 groups then costs no second walk over every file to sum what it marked.
const selectionBytes = new WeakMap<ReadonlySet<string>, number>();

/**
 * A copy of the selection changed by `change`, which returns the bytes it added less those it
 * took away, or undefined when it cannot tell.
 */
function withSelection(s: ScanState, change: (selection: Set<string>) => number | void): ScanState {
  const selection = new Set(s.selectedForDeletion);
  const delta = change(selection);
  const before = s.selectedForDeletion.size === 0 ? 0 : selectionBytes.get(s.selectedForDeletion);
  if (typeof delta === 'number' && before !== undefined) selectionBytes.set(selection, before + delta);
  return { ...s, selectedForDeletion: selection };
}

// Marks files, returning the bytes newly marked.
function mark(selection: Set<string>, files: Iterable<FileInfo>): number {
  let bytes = 0;
  for (const file of files) {
    const id = fileId(file);
    if (selection.has(id)) continue;
    selection.add(id);
    bytes += file.size;
  }
  return bytes;
}

// A selection as a list, made once per selection: the dialogs read its length and first paths.
const selectionLists = new WeakMap<ReadonlySet<string>, string[]>();
const listSelections = new WeakMap<readonly string[], ReadonlySet<string>>();

export function selectionList(selection: ReadonlySet<string>): string[] {
  let list = selectionLists.get(selection);
  if (!list) {
    list = [...selection];
    selectionLists.set(selection, list);
    listSelections.set(list, selection);
  }
  return list;
}

/** The selection a list came from, when selectionList made it. */
export function selectionOfList(list: Iterable<string>): ReadonlySet<string> | undefined {
  return Array.isArray(list) ? listSelections.get(list) : undefined;
}

const fullyMarked = new WeakMap<ReadonlySet<string>, { groups: DuplicateGroup[]; count: number }>();

/** Number of groups whose every file is in the selection, once per selection and group list. */
export function groupsFullyMarked(groups: DuplicateGroup[], selection: ReadonlySet<string>): number {
  const known = fullyMarked.get(selection);
  if (known && known.groups === groups) return known.count;
  let count = 0;
  for (const group of groups) {
    let all = true;
    for (const file of group.files) {
      if (!selection.has(fileId(file))) {
        all = false;
        break;
      }
    }
    if (all) count += 1;
  }
  fullyMarked.set(selection, { groups, count });
  return count;
}

// "Delete All Duplicates" marks every copy but the kept one: for 200,000 groups a set of 200,000
// paths, which takes WebKit most of a second to build. For the default policy (the first copy
// kept, nothing protected) that set is made ahead, a slice of groups per task once the groups are
// in, with its list and its byte total, so the operation only has to take it. Like every selection
// it is never changed in place.
const PREPARE_SLICE = 5000; // files per task

class PreparedMarks {
  readonly selection = new Set<string>();
  readonly list: string[] = [];
  #bytes = 0;
  #unmarkable = 0; // groups with no file: "every copy" of them is marked
  #group = 0;
  #file = 1; // the first file of each group is the one kept
  #timer: ReturnType<typeof setTimeout> | undefined;

  constructor(readonly groups: DuplicateGroup[]) {
    this.#timer = setTimeout(() => this.#slice(), 0);
  }

  #slice(): void {
    this.#step(PREPARE_SLICE);
    if (this.#group < this.groups.length) this.#timer = setTimeout(() => this.#slice(), 0);
  }

  // Marks up to `budget` more files; a group of 900,000 files is spread over many tasks.
  #step(budget: number): void {
    while (this.#group < this.groups.length && budget > 0) {
      const files = this.groups[this.#group].files;
      if (files.length === 0) this.#unmarkable += 1;
      const stop = Math.min(files.length, this.#file + budget);
      budget -= stop - this.#file;
      for (; this.#file < stop; this.#file++) {
        const id = fileId(files[this.#file]);
        if (this.selection.has(id)) continue;
        this.selection.add(id);
        this.list.push(id);
        this.#bytes += files[this.#file].size;
      }
      if (this.#file >= files.length) {
        this.#group += 1;
        this.#file = 1;
      }
    }
  }

  /** The whole set, made now if the tasks have not got there yet. */
  take(): Set<string> {
    clearTimeout(this.#timer);
    this.#step(Infinity);
    selectionBytes.set(this.selection, this.#bytes);
    selectionLists.set(this.selection, this.list);
    listSelections.set(this.list, this.selection);
    fullyMarked.set(this.selection, { groups: this.groups, count: this.#unmarkable });
    return this.selection;
  }

  cancel(): void {
    clearTimeout(this.#timer);
  }
}

let prepared: PreparedMarks | null = null;

// Starts making the marks of `groups` ahead, when they are a new list.
function prepareMarks(groups: DuplicateGroup[]): void {
  if (prepared?.groups === groups) return;
  prepared?.cancel();
  prepared = groups.length > 0 ? new PreparedMarks(groups) : null;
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
        progress: { filesScanned: 0, filesTotal: null, currentPhase: 'counting' },
        errorMessage: null,
        resultsId: 0,
        scanGroups: [],
        removedFiles: new Set(),
      })),
    finishScan: (result: ScanResult) =>
      update((s) => ({
        ...s,
        status: 'finished',
        duplicateGroups: [...result.duplicateGroups],
        errors: [...result.errors],
        durationMs: result.durationMs,
        totalFilesScanned: result.totalFilesScanned,
        resultsId: ++lastResultsId,
        scanGroups: result.duplicateGroups,
        removedFiles: new Set(),
        progress: {
          filesScanned: result.totalFilesScanned,
          filesTotal: result.totalFilesScanned,
          currentPhase: 'complete',
        },
      })),
    cancelScan: () =>
      update((s) => ({ ...s, status: 'cancelled', progress: { ...s.progress, currentPhase: 'cancelled' } })),
    setError: (message: string) => update((s) => ({ ...s, status: 'error', errorMessage: message })),
    /** toggleFileSelection for a file at hand, whose size then need not be looked up. */
    toggleFile: (file: FileInfo, policy: MarkingPolicy = DEFAULT_POLICY) =>
      update((s) => {
        const id = fileId(file);
        if (!s.selectedForDeletion.has(id) && policy.isProtected(id)) return s;
        return withSelection(s, (selection) => {
          if (selection.delete(id)) return -file.size;
          selection.add(id);
          return file.size;
        });
      }),
    /** A protected file is never marked; unmarking one is always allowed. */
    toggleFileSelection: (path: string, policy: MarkingPolicy = DEFAULT_POLICY) =>
      update((s) => {
        if (!s.selectedForDeletion.has(path) && policy.isProtected(path)) return s;
        return withSelection(s, (selection) => {
          if (!selection.delete(path)) selection.add(path);
        });
      }),
    selectAllButOne: (group: DuplicateGroup, policy: MarkingPolicy = DEFAULT_POLICY) =>
      update((s) => withSelection(s, (selection) => mark(selection, filesToMark(group, policy)))),
    clearGroupSelection: (group: DuplicateGroup) =>
      update((s) =>
        withSelection(s, (selection) => {
          let bytes = 0;
          for (const file of group.files) if (selection.delete(fileId(file))) bytes -= file.size;
          return bytes;
        }),
      ),
    clearAllSelections: () => update((s) => ({ ...s, selectedForDeletion: new Set() })),
    selectAllDuplicates: (policy: MarkingPolicy = DEFAULT_POLICY) =>
      update((s) => {
        if (policy === DEFAULT_POLICY && s.selectedForDeletion.size === 0 && prepared?.groups === s.duplicateGroups) {
          return { ...s, selectedForDeletion: prepared.take() };
        }
        return withSelection(s, (selection) => {
          // filesToMark, without a list per group: hundreds of thousands of groups pass here.
          let bytes = 0;
          for (const group of s.duplicateGroups) {
            const kept = keptIndex(group, policy);
            const files = group.files;
            for (let index = 0; index < files.length; index++) {
              const id = fileId(files[index]);
              if (index === kept || policy.isProtected(id) || selection.has(id)) continue;
              selection.add(id);
              bytes += files[index].size;
            }
          }
          return bytes;
        });
      }),
    /** Unmarks the marked files that have become protected. */
    unmarkProtected: (policy: MarkingPolicy) =>
      update((s) => {
        const marked = [...s.selectedForDeletion].filter((path) => policy.isProtected(path));
        if (marked.length === 0) return s;
        return withSelection(s, (selection) => {
          for (const path of marked) selection.delete(path);
        });
      }),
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
        return withSelection({ ...s, duplicateGroups: groups, removedFiles }, (selection) => {
          for (const path of gone) selection.delete(path);
        });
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
        return withSelection({ ...s, duplicateGroups: groups, removedFiles }, (selection) => {
          for (const path of back) selection.delete(path);
        });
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
    addTrashBatch: (resultsId: number, paths: string[], entries: TrashEntry[] = []) =>
      update((s) => ({
        ...s,
        trashBatches: [{ id: ++lastBatchId, resultsId, paths: [...paths], entries, restoring: false }, ...s.trashBatches].slice(
          0,
          TRASH_BATCHES_KEPT,
        ),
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

declare global {
  interface Window {
    __scanStore?: typeof scanStore;
  }
}

if (typeof window !== 'undefined') window.__scanStore = scanStore;

/**
 * Parses a comma-separated extension text; undefined when the text is blank,
 * so the key is left out of the request.
 */
export function parseExtensions(text: string): string[] | undefined {
  const trimmed = text.trim();
  if (trimmed === '') return undefined;
  return trimmed
    .split(',')
    .map((piece) => piece.trim().toLowerCase())
    .map((piece) => (piece.startsWith('.') ? piece.slice(1) : piece))
    .filter((piece) => piece !== '');
}

export function buildScanOptions(settings: FolderSettings): ScanOptions {
  const { minFileSize, sizeUnit, useIncludeMode } = settings;
  const extensions = parseExtensions(useIncludeMode ? settings.includeExtensions : settings.excludeExtensions);
  // Keys in the order of the request record; an omitted key is absent, never null.
  return {
    rootPaths: [...settings.folders],
    ...(minFileSize !== null && minFileSize > 0 && { minFileSize: minFileSize * (sizeUnit === 'MB' ? 1048576 : 1024) }),
    ...(extensions && { [useIncludeMode ? 'includeExtensions' : 'excludeExtensions']: extensions }),
    followSymlinks: settings.followSymlinks,
  };
}

/** A filter counts as set even when it is not sent (blank text, the inactive mode's list). */
export function hasActiveFilters(settings: FolderSettings): boolean {
  return (
    (settings.minFileSize !== null && settings.minFileSize !== 0) ||
    settings.includeExtensions !== '' ||
    settings.excludeExtensions !== '' ||
    settings.followSymlinks
  );
}

// Figures of a group list are worked out once per list: a selection change leaves the list as it
// is, and walking hundreds of thousands of groups on every tick of a check box adds up.
function perList<T>(compute: (groups: DuplicateGroup[]) => T): (groups: DuplicateGroup[]) => T {
  const cache = new WeakMap<DuplicateGroup[], T>();
  return (groups) => {
    if (!cache.has(groups)) cache.set(groups, compute(groups));
    return cache.get(groups)!;
  };
}

const countFiles = perList((groups) => {
  let total = 0;
  for (const group of groups) total += group.files.length;
  return total;
});

const wastedSpace = perList((groups) => {
  let total = 0;
  for (const group of groups) total += Math.max(group.files.length - 1, 0) * group.size;
  return total;
});

/** Marked files that are in the groups shown; a mark left on a file whose group went does not count. */
function selectedSize(s: ScanState): number {
  if (s.selectedForDeletion.size === 0) return 0;
  const known = selectionBytes.get(s.selectedForDeletion);
  if (known !== undefined) return known;
  let total = 0;
  for (const group of s.duplicateGroups) {
    for (const file of group.files) if (s.selectedForDeletion.has(fileId(file))) total += file.size;
  }
  selectionBytes.set(s.selectedForDeletion, total);
  return total;
}

export const hasFolders: Readable<boolean> = derived(folderStore, (s) => s.folders.length > 0);
export const scanOptions: Readable<ScanOptions> = derived(folderStore, buildScanOptions);
export const markingPolicy: Readable<MarkingPolicy> = derived(folderStore, markingPolicyOf);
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
