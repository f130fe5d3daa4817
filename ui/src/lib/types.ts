// Records exchanged with the backend, as they arrive in JSON.

export interface FileInfo {
  /** Display text: bytes that are not valid UTF-8 show as U+FFFD. */
  path: string;
  size: number;
  /** Whole seconds since 1970-01-01 UTC as decimal text, or null when unknown. */
  modified: string | null;
  /** The escaped wire path, present only when the path's bytes are not valid UTF-8. */
  rawPath?: string;
  /** Where the copy lies when it is not an ordinary file: it then does not count, or cannot be acted on. */
  location?: FileLocation;
}

/** A trash or a snapshot copy never stays; a read-only one stays but cannot be acted on. */
export type FileLocation = 'trash' | 'snapshot' | 'readOnly';

export interface ScanErrorEntry {
  path: string;
  message: string;
}

export interface DuplicateGroup {
  hash: string;
  size: number;
  files: FileInfo[];
}

export interface ScanResult {
  duplicateGroups: DuplicateGroup[];
  totalFilesScanned: number;
  totalDuplicatesFound: number;
  totalWastedSpace: number;
  errors: ScanErrorEntry[];
  durationMs: number;
  /** The folders the scan walked, as it found them; absent from older results. */
  roots?: Array<{ path: string; identity?: string }>;
  /** With the fingerprint cache only: how many of the files that needed a fingerprint had it from the cache. */
  filesFromCache?: number;
  filesFingerprinted?: number;
}

/** A result saved before and opened again: where it was read from and what it holds. */
export interface OpenedResults {
  /** Wire path of the file. */
  path: string;
  result: ScanResult;
}

export type ScanPhase = 'counting' | 'grouping' | 'hashing' | 'finalizing' | 'complete' | 'cancelled';

export interface ScanProgress {
  filesScanned: number;
  filesTotal?: number | null;
  currentPhase: string;
  message?: string | null;
  /** While hashing: bytes read so far and bytes to read, so progress moves inside a large file. */
  bytesHashed?: number;
  bytesTotal?: number;
}

export interface ScanOptions {
  rootPaths: string[];
  minFileSize?: number;
  includeExtensions?: string[];
  excludeExtensions?: string[];
  followSymlinks: boolean;
  skipPatterns?: string[];
  maxFileSize?: number;
  includeHidden?: boolean;
  oneFileSystem?: boolean;
  acrossRootsOnly?: boolean;
  useCache?: boolean;
}

export interface DeleteFailure {
  path: string;
  reason: string;
}

/** A file a deletion moved to the trash: its path as requested, and its item in the trash's files/ folder. */
export interface TrashEntry {
  path: string;
  entry: string;
}

export interface DeleteResult {
  deleted: string[];
  failed: DeleteFailure[];
  /** One per file that went to the trash; empty for a permanent deletion, absent from older backends. */
  trashed?: TrashEntry[];
}

/** What the backend checks before removing one file. */
export interface VerifyEntry {
  path: string;
  size: number;
  modified: string | null;
  /** A copy of the same group that stays; null when every copy is being removed. */
  keep: string | null;
}

export interface RestoreResult {
  restored: string[];
  failed: DeleteFailure[];
}

/** How a replaced file comes to share its kept copy's data: one inode, or shared blocks. */
export type LinkKind = 'hardlink' | 'clone';

export interface ReplaceResult {
  replaced: string[];
  failed: DeleteFailure[];
}

export type ActionKind = 'delete' | 'trash' | 'replace' | 'restore';

/** How far a running file action is: sent at most every 100 ms, and once with done == total at the end. */
export interface ActionProgress {
  action: ActionKind;
  done: number;
  total: number;
}

/** Files met and folders entered so far while the folders are walked. */
export interface WalkProgress {
  filesFound: number;
  foldersFound: number;
}

export type ExportFormat = 'csv' | 'json';

export interface ErrorResponse {
  code: string;
  message: string;
  path?: string;
}
