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
  /** Device and inode the scan saw ("DEV:INO", decimal), which every action compares. */
  identity?: string;
  /** The file has names the group does not list (hard links elsewhere): removing this one frees nothing. */
  otherNames?: boolean;
}

/** A folder the scan was asked for, as it found it: a wire path and its identity. */
export interface ScannedRoot {
  path: string;
  identity: string;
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
  /** Largest first; absent when there are none. */
  folderCopies?: FolderCopy[];
  /** Absent from older backends. */
  roots?: ScannedRoot[];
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
  /** How files are read: absent is 'auto' (from the system). */
  diskMode?: DiskMode;
  useCache?: boolean;
}

export type DiskMode = 'auto' | 'hdd' | 'ssd';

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
  /** Folders (wire paths) this deletion left empty, innermost first; absent when none. */
  emptiedFolders?: string[];
}

/** remove_empty_folders: `trashed` lists the folders outermost first, the order to put them back in. */
export interface RemoveFoldersResult {
  removed: string[];
  failed: DeleteFailure[];
  trashed: TrashEntry[];
}

/** What the backend checks before removing one file. */
export interface VerifyEntry {
  path: string;
  size: number;
  modified: string | null;
  /** A copy of the same group that stays; null when every copy is being removed. */
  keep: string | null;
  /** What the scan saw of the file and of `keep`; absent when it did not say. */
  identity?: string;
  keepIdentity?: string;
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

export type ActionKind = 'delete' | 'trash' | 'replace' | 'restore' | 'removeFolders';

/** How far a running file action is: sent at most every 100 ms, and once with done == total at the end. */
export interface ActionProgress {
  action: ActionKind;
  done: number;
  total: number;
  /** While copies are compared byte for byte: bytes compared so far, of the bytes to compare. */
  bytesCompared?: number;
  bytesToCompare?: number;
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

/** look_at_file: a file's kind from its first bytes, its type name and size, and a text's first lines. */
export interface FilePeek {
  kind: 'image' | 'text' | 'other';
  type: string;
  size: number;
  lines?: string[];
}

/** A folder whose whole content (every file at any depth, by relative path and content) is another's. Paths are wire paths. */
export interface FolderCopy {
  copy: string;
  original: string;
  files: number;
  bytes: number;
}
