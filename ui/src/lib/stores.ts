// The page's two stores. Every operation replaces the whole value (new arrays and
// sets), so subscribers can compare by reference and views redraw only what changed.

import { derived, writable, type Readable } from 'svelte/store';
import type { DuplicateGroup, ScanErrorEntry, ScanOptions, ScanProgress, ScanResult } from './types';

export type SizeUnit = 'KB' | 'MB';

export interface FolderSettings {
  folders: string[];
  minFileSize: number | null;
  sizeUnit: SizeUnit;
  includeExtensions: string;
  excludeExtensions: string;
  useIncludeMode: boolean;
  followSymlinks: boolean;
}

export type ScanStatus = 'idle' | 'scanning' | 'finished' | 'cancelled' | 'error';

export interface ProgressState {
  filesScanned: number;
  filesTotal: number | null;
  currentPhase: string;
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
    removeFolder: (path: string) => update((s) => ({ ...s, folders: s.folders.filter((f) => f !== path) })),
    clearFolders: () => update((s) => ({ ...s, folders: [] })),
    setMinFileSize: (value: number | null) => update((s) => ({ ...s, minFileSize: value })),
    setSizeUnit: (unit: SizeUnit) => update((s) => ({ ...s, sizeUnit: unit })),
    setIncludeExtensions: (text: string) => update((s) => ({ ...s, includeExtensions: text })),
    setExcludeExtensions: (text: string) => update((s) => ({ ...s, excludeExtensions: text })),
    setUseIncludeMode: (flag: boolean) => update((s) => ({ ...s, useIncludeMode: flag })),
    setFollowSymlinks: (flag: boolean) => update((s) => ({ ...s, followSymlinks: flag })),
  };
}

function withSelection(s: ScanState, change: (selection: Set<string>) => void): ScanState {
  const selection = new Set(s.selectedForDeletion);
  change(selection);
  return { ...s, selectedForDeletion: selection };
}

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
      })),
    finishScan: (result: ScanResult) =>
      update((s) => ({
        ...s,
        status: 'finished',
        duplicateGroups: [...result.duplicateGroups],
        errors: [...result.errors],
        durationMs: result.durationMs,
        totalFilesScanned: result.totalFilesScanned,
        progress: {
          filesScanned: result.totalFilesScanned,
          filesTotal: result.totalFilesScanned,
          currentPhase: 'complete',
        },
      })),
    cancelScan: () =>
      update((s) => ({ ...s, status: 'cancelled', progress: { ...s.progress, currentPhase: 'cancelled' } })),
    setError: (message: string) => update((s) => ({ ...s, status: 'error', errorMessage: message })),
    toggleFileSelection: (path: string) =>
      update((s) =>
        withSelection(s, (selection) => {
          if (!selection.delete(path)) selection.add(path);
        }),
      ),
    selectAllButOne: (group: DuplicateGroup) =>
      update((s) =>
        withSelection(s, (selection) => {
          for (const file of group.files.slice(1)) selection.add(file.path);
        }),
      ),
    clearGroupSelection: (group: DuplicateGroup) =>
      update((s) =>
        withSelection(s, (selection) => {
          for (const file of group.files) selection.delete(file.path);
        }),
      ),
    clearAllSelections: () => update((s) => ({ ...s, selectedForDeletion: new Set() })),
    selectAllDuplicates: () =>
      update((s) =>
        withSelection(s, (selection) => {
          for (const group of s.duplicateGroups) {
            for (const file of group.files.slice(1)) selection.add(file.path);
          }
        }),
      ),
    removeDeletedFiles: (paths: string[]) =>
      update((s) => {
        const gone = new Set(paths);
        const groups: DuplicateGroup[] = [];
        for (const group of s.duplicateGroups) {
          const files = group.files.filter((f) => !gone.has(f.path));
          // Untouched groups keep their identity so keyed views leave them alone.
          if (files.length === group.files.length) groups.push(group);
          else if (files.length >= 2) groups.push({ ...group, files });
        }
        return withSelection({ ...s, duplicateGroups: groups }, (selection) => {
          for (const path of gone) selection.delete(path);
        });
      }),
    dismissErrors: () => update((s) => ({ ...s, errors: [] })),
  };
}

export const folderStore = createFolderStore();
export const scanStore = createScanStore();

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

function countFiles(groups: DuplicateGroup[]): number {
  let total = 0;
  for (const group of groups) total += group.files.length;
  return total;
}

function wastedSpace(groups: DuplicateGroup[]): number {
  let total = 0;
  for (const group of groups) total += Math.max(group.files.length - 1, 0) * group.size;
  return total;
}

function selectedSize(s: ScanState): number {
  if (s.selectedForDeletion.size === 0) return 0;
  let total = 0;
  for (const group of s.duplicateGroups) {
    for (const file of group.files) if (s.selectedForDeletion.has(file.path)) total += file.size;
  }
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
