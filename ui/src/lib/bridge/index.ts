// The only way the page talks to the backend. Outside the desktop application every
// command answers with a canned value so the page can be previewed in a browser.

import type {
  ActionProgress,
  DeleteResult,
  ExportFormat,
  OpenedResults,
  FilePeek,
  LinkKind,
  RemoveFoldersResult,
  ReplaceResult,
  RestoreResult,
  ScanOptions,
  ScanProgress,
  ScanResult,
  ScannedRoot,
  TrashEntry,
  VerifyEntry,
  WalkProgress,
} from '../types';
import { runFileAction } from '../fileAction';
import { isShellAvailable, type HostEvent, type Unlisten } from './host';

export { isShellAvailable };

export const ScanEvents = {
  SCAN_PROGRESS: 'scan_progress',
  SCAN_FINISHED: 'scan_finished',
  SCAN_ERROR: 'scan_error',
  SCAN_CANCELLED: 'scan_cancelled',
  WALK_PROGRESS: 'walk_progress',
} as const;

export const ACTION_PROGRESS = 'action_progress';

type InvokeFn = <T>(command: string, args?: Record<string, unknown>) => Promise<T>;
type ListenFn = <T>(event: string, handler: (e: HostEvent<T>) => void) => Promise<Unlisten>;
export type UnlistenFn = () => Promise<void>;

let coreModule: Promise<typeof import('./core')> | null = null;
let eventModule: Promise<typeof import('./event')> | null = null;

// Loaded at the first call that needs them; a failed load is forgotten so the next call retries.
export async function loadInvoke(): Promise<InvokeFn | undefined> {
  if (!isShellAvailable()) return undefined;
  coreModule ??= import('./core').catch((err: unknown) => {
    coreModule = null;
    throw err;
  });
  return (await coreModule).invoke;
}

export async function loadListen(): Promise<ListenFn | undefined> {
  if (!isShellAvailable()) return undefined;
  eventModule ??= import('./event').catch((err: unknown) => {
    eventModule = null;
    throw err;
  });
  return (await eventModule).listen;
}

async function call<T>(command: string, args: Record<string, unknown> | undefined, mockLine: string, mock: () => T): Promise<T> {
  const invoke = await loadInvoke();
  if (!invoke) {
    console.log(mockLine);
    return mock();
  }
  return invoke<T>(command, args);
}

// A command that acts on files: the page shows it running until it answers.
const act = <T>(...args: Parameters<typeof call<T>>) => runFileAction(() => call<T>(...args));

export function startScan(options: ScanOptions): Promise<ScanResult> {
  return call('start_scan', { options: withoutUndefined(options) }, '[Mock] startScan called', () => ({
    duplicateGroups: [],
    totalFilesScanned: 0,
    totalDuplicatesFound: 0,
    totalWastedSpace: 0,
    errors: [],
    durationMs: 0,
    roots: [],
  }));
}

export async function cancelScan(): Promise<void> {
  await call('cancel_scan', undefined, '[Mock] cancelScan called', () => undefined);
}

/** Checks the backend makes before removing each file. */
export interface DeleteChecks {
  /** One entry per path, in the same order. */
  verify?: VerifyEntry[];
  /** Wire paths of folders whose files the backend refuses to remove. */
  protectedFolders?: string[];
  /** The scan's folders as the result gave them: each file is reached from the one holding it. */
  roots?: ScannedRoot[];
}

export function deleteFiles(filePaths: string[], useTrash: boolean, checks?: DeleteChecks): Promise<DeleteResult> {
  const args = checks ? { filePaths, useTrash, ...withoutUndefined(checks) } : { filePaths, useTrash };
  return act('delete_files', args, '[Mock] deleteFiles called', () => ({ deleted: [], failed: [] }));
}

/**
 * Puts files that a deletion moved to the trash back where they were. With `entries` (as the
 * deletion returned them) exactly those items of the trash are restored; `filePaths` then
 * names the same paths.
 */
export function restoreFiles(filePaths: string[], entries?: TrashEntry[]): Promise<RestoreResult> {
  const args = entries && entries.length > 0 ? { filePaths, entries } : { filePaths };
  return act('restore_files', args, '[Mock] restoreFiles called', () => ({ restored: [], failed: [] }));
}

/**
 * Replaces each file by a link of `linkKind` to its group's kept copy (the `keep` of its verify
 * entry), after the same checks as a deletion.
 */
export function replaceFiles(
  filePaths: string[],
  linkKind: LinkKind,
  checks: DeleteChecks & { verify: VerifyEntry[] },
): Promise<ReplaceResult> {
  return act('replace_files', { filePaths, linkKind, ...withoutUndefined(checks) }, '[Mock] replaceFiles called', () => ({
    replaced: [],
    failed: [],
  }));
}

/** Asks where to save `content` and writes it there: the saved wire path, or null when the user cancels. */
export function saveExport(format: ExportFormat, content: string, suggestedName: string): Promise<string | null> {
  return call('save_export', { format, content, suggestedName }, '[Mock] saveExport called', () => null);
}

/** Asks for a saved result (Export's JSON, pairwick-cli --json) and reads it: null when the user cancels. */
export function openResults(): Promise<OpenedResults | null> {
  return call('open_results', undefined, '[Mock] openResults called', () => null);
}

/** Moves to the trash folders a deletion reported in `emptiedFolders`, each while still the same and empty. */
export function removeEmptyFolders(folders: string[]): Promise<RemoveFoldersResult> {
  return act('remove_empty_folders', { folders }, '[Mock] removeEmptyFolders called', () => ({ removed: folders, failed: [], trashed: [] }));
}

/** Opens a file of the current result with its default application (`path`: its wire path). */
export function openFile(path: string): Promise<void> {
  return call('open_file', { path }, '[Mock] openFile called', () => undefined);
}

/** Asks the file manager to show a file of the current result selected in its folder. */
export function showInFolder(path: string): Promise<void> {
  return call('show_in_folder', { path }, '[Mock] showInFolder called', () => undefined);
}

/** What a file of the current result is: a picture, text (with its first lines) or something else. */
export function lookAtFile(path: string): Promise<FilePeek> {
  return call('look_at_file', { path }, '[Mock] lookAtFile called', () => ({ kind: 'other', type: 'Data', size: 0 }));
}

/** Where the window serves a picture of a file of the current result, at most `size` pixels a side. */
export function thumbnailUrl(path: string, size = 256): string {
  return `/.thumbnail?path=${encodeURIComponent(path)}&size=${size}`;
}

/** Forgets every fingerprint remembered between scans. */
export function clearFingerprintCache(): Promise<null> {
  return call('clear_fingerprint_cache', undefined, '[Mock] clearFingerprintCache called', () => null);
}

export function selectFolders(): Promise<string[]> {
  return call('select_folders', undefined, '[Mock] selectFolders called', () => ['/mock/test/folder']);
}

function withoutUndefined<T extends object>(value: T): Partial<T> {
  return Object.fromEntries(Object.entries(value).filter(([, v]) => v !== undefined)) as Partial<T>;
}

async function subscribe<T>(event: string, handler: (payload: T) => void): Promise<UnlistenFn> {
  const listen = await loadListen();
  if (!listen) return async () => {};
  const unlisten = await listen<T>(event, (e) => handler(e.payload));
  return async () => {
    await unlisten();
  };
}

export const onScanProgress = (handler: (progress: ScanProgress) => void) => subscribe(ScanEvents.SCAN_PROGRESS, handler);
export const onScanFinished = (handler: (result: ScanResult) => void) => subscribe(ScanEvents.SCAN_FINISHED, handler);
export const onScanError = (handler: (message: string) => void) => subscribe(ScanEvents.SCAN_ERROR, handler);
export const onScanCancelled = (handler: () => void) => subscribe<unknown>(ScanEvents.SCAN_CANCELLED, () => handler());
export const onWalkProgress = (handler: (progress: WalkProgress) => void) => subscribe(ScanEvents.WALK_PROGRESS, handler);
export const onActionProgress = (handler: (progress: ActionProgress) => void) => subscribe(ACTION_PROGRESS, handler);

export interface ScanEventHandlers {
  onProgress?: (progress: ScanProgress) => void;
  onFinished?: (result: ScanResult) => void;
  onError?: (message: string) => void;
  onCancelled?: () => void;
  onWalk?: (progress: WalkProgress) => void;
}

/** Subscribes one after another and returns one operation that ends them all, in the same order. */
export async function listenToScanEvents(handlers: ScanEventHandlers): Promise<UnlistenFn> {
  const endings: UnlistenFn[] = [];
  const endAll = async () => {
    for (const end of endings) await end();
  };
  const steps: Array<() => Promise<UnlistenFn> | undefined> = [
    () => handlers.onProgress && onScanProgress(handlers.onProgress),
    () => handlers.onFinished && onScanFinished(handlers.onFinished),
    () => handlers.onError && onScanError(handlers.onError),
    () => handlers.onCancelled && onScanCancelled(handlers.onCancelled),
    () => handlers.onWalk && onWalkProgress(handlers.onWalk),
  ];
  try {
    for (const step of steps) {
      const pending = step();
      if (pending) endings.push(await pending);
    }
  } catch (err) {
    // Leave no half-made set of subscriptions behind.
    await endAll().catch(() => {});
    throw err;
  }
  return endAll;
}
