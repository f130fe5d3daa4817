// The one place that decides what a row of the results list shows, from the group, the file and
// the page's state; the list's markup only draws it. Keep rules, protected folders, the filter and
// the sort all reach the rows through here. Counts that walk a whole group are kept per group until
// the selection or the marking policy changes, so a group of 900,000 files is walked once per change.

import { getFileName, getParentDir } from './format';
import { canMark, freesNothing, isActionable, keptIndex, type MarkingPolicy } from './keepRule';
import { fileId } from './paths';
import { dateRange, firstName, middleCut } from './resultsView';
import { bulkRecoverableBytes, everyCopyMarked } from './selection';
import { groupKey } from './stores';
import type { DuplicateGroup, FileInfo, FileLocation } from './types';

export type TextParts = [string] | [string, string];

export interface GroupRowView {
  key: string;
  /** Number of its files in the selection. */
  selected: number;
  recoverable: number;
  /** Index of the copy that stays; -1 when none does. */
  kept: number;
  /** The first file's name, for the collapsed header, cut in the middle when long. */
  firstName: TextParts;
  firstPath: string;
  /** What a closed group tells about its copies, on the header's second line. */
  details: GroupDetails;
  /** Every live copy is marked: nothing of the group would stay. */
  everyCopyMarked: boolean;
}

export interface GroupDetails {
  /** The first file's folder. */
  folder: string;
  /** How many other folders hold copies, when they differ from the first one's. */
  otherFolders: number;
  /** The folders of the other copies, for the tooltip. */
  folders: string[];
  /** The kept copy's folder shortened to its end, with the file's name when its folder holds another copy; null when no copy stays. */
  keeps: string | null;
  keepsFull: string | null;
  /** "2019-03-04" or "2019-03-04 – 2023-01-02"; null when no time is known. */
  dates: string | null;
}

export interface FileRowView {
  id: string;
  name: TextParts;
  folder: TextParts;
  kept: boolean;
  protected: boolean;
  selected: boolean;
  open: boolean;
  /** Whether the check box can mark it (unmarking is always possible). */
  markable: boolean;
  /** Whether the row's bin and the Delete key may delete it. */
  deletable: boolean;
  /** The short mark of a copy outside the ordinary places. */
  place: string | null;
  /** The mark of a copy whose removal would free nothing; null for one that frees its space. */
  freesNothing: string | null;
}

/** Row marks for copies that do not count or cannot be acted on. */
export const PLACE_MARKS: Record<FileLocation, string> = {
  trash: 'In the trash',
  snapshot: 'In a snapshot',
  readOnly: 'Read-only',
};

/** Why a copy's check box is off, as its tooltip. */
export const PLACE_HINTS: Partial<Record<FileLocation, string>> = {
  snapshot: 'A snapshot copy cannot be deleted or replaced',
  readOnly: 'On a read-only file system: this copy cannot be deleted or replaced',
};

export const EVERY_COPY_MARKED = 'every copy marked';

/** The mark of a copy with other names (hard links) the group does not list. */
export const OTHER_NAMES = 'Other names elsewhere: frees nothing';

// Folders longer than this keep their end: "…/Pictures/2019".
const FOLDER_TAIL = 20;

/** A folder shortened to its last characters, cut at a separator where one is near. */
export function folderTail(folder: string): string {
  const chars = Array.from(folder);
  if (chars.length <= FOLDER_TAIL) return folder;
  const tail = chars.slice(-FOLDER_TAIL).join('');
  const slash = tail.indexOf('/');
  return `…${slash >= 0 && slash < tail.length - 1 ? tail.slice(slash) : `/${tail}`}`;
}

/** A day as YYYY-MM-DD in local time, short enough for a header. */
export function formatDay(seconds: number): string {
  const date = new Date(seconds * 1000);
  if (Number.isNaN(date.getTime())) return '?';
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

function memo<V, K>(compute: (group: DuplicateGroup, key: K) => V) {
  const cache = new WeakMap<DuplicateGroup, { key: K; value: V }>();
  return (group: DuplicateGroup, key: K): V => {
    const hit = cache.get(group);
    if (hit && hit.key === key) return hit.value;
    const value = compute(group, key);
    cache.set(group, { key, value });
    return value;
  };
}

function memo2<V, K1, K2>(compute: (group: DuplicateGroup, a: K1, b: K2) => V) {
  const cache = new WeakMap<DuplicateGroup, { a: K1; b: K2; value: V }>();
  return (group: DuplicateGroup, a: K1, b: K2): V => {
    const hit = cache.get(group);
    if (hit && hit.a === a && hit.b === b) return hit.value;
    const value = compute(group, a, b);
    cache.set(group, { a, b, value });
    return value;
  };
}

export const countSelected = memo((group: DuplicateGroup, selection: ReadonlySet<string>) => {
  if (selection.size === 0) return 0;
  let count = 0;
  for (const file of group.files) if (selection.has(fileId(file))) count += 1;
  return count;
});

export const keptIn = memo2((group: DuplicateGroup, policy: MarkingPolicy, selection: ReadonlySet<string>) =>
  keptIndex(group, policy, selection),
);

/** No copy can be marked (protected, snapshots, read-only): "all but one" has nothing to mark. */
export const allProtected = memo((group: DuplicateGroup, policy: MarkingPolicy) => !group.files.some((file) => canMark(file, policy)));

const folderFacts = memo((group: DuplicateGroup, _: null) => {
  const first = group.files.length > 0 ? getParentDir(group.files[0].path) : '';
  const others = new Set<string>();
  let last = first;
  for (const file of group.files) {
    // Copies in one folder come together in walk order: a path in the last folder is passed over
    // without cutting a string from it, and the set is asked only when the folder changes.
    const path = file.path;
    if (path.startsWith(last) && path.lastIndexOf('/') === last.length && path.indexOf('\\', last.length) < 0) continue;
    const folder = getParentDir(path);
    if (folder === last) continue;
    last = folder;
    if (folder !== first) others.add(folder);
  }
  const range = dateRange(group);
  let dates: string | null = null;
  if (range) {
    const [oldest, newest] = [formatDay(range.oldest), formatDay(range.newest)];
    dates = oldest === newest ? oldest : `${oldest} – ${newest}`;
  }
  return { folder: first, folders: [...others], dates };
});

/** The kept copy's folder, and its name too when another copy of the group shares that folder. */
function keptLabel(group: DuplicateGroup, kept: number): { keeps: string; keepsFull: string } {
  const path = group.files[kept].path;
  const folder = getParentDir(path);
  const shared = group.files.some((file, index) => index !== kept && getParentDir(file.path) === folder);
  if (!shared) return { keeps: folderTail(folder), keepsFull: folder };
  const tail = folderTail(folder);
  return { keeps: `${tail.endsWith('/') ? tail : `${tail}/`}${getFileName(path)}`, keepsFull: path };
}

function details(group: DuplicateGroup, kept: number): GroupDetails {
  const facts = folderFacts(group, null);
  const label = kept >= 0 ? keptLabel(group, kept) : null;
  return {
    folder: facts.folder,
    otherFolders: facts.folders.length,
    folders: facts.folders,
    keeps: label?.keeps ?? null,
    keepsFull: label?.keepsFull ?? null,
    dates: facts.dates,
  };
}

export function groupRowView(group: DuplicateGroup, selection: ReadonlySet<string>, policy: MarkingPolicy): GroupRowView {
  const kept = keptIn(group, policy, selection);
  return {
    key: groupKey(group),
    selected: countSelected(group, selection),
    recoverable: bulkRecoverableBytes(group, policy),
    kept,
    firstName: middleCut(firstName(group)),
    firstPath: group.files[0]?.path ?? '',
    details: details(group, kept),
    everyCopyMarked: kept === -1 && everyCopyMarked(group, policy, selection),
  };
}

export function fileRowView(
  file: FileInfo,
  kept: boolean,
  selection: ReadonlySet<string>,
  policy: MarkingPolicy,
  open: ReadonlySet<string>,
): FileRowView {
  const id = fileId(file);
  const isProtected = policy.isProtected(id);
  return {
    id,
    name: middleCut(getFileName(file.path)),
    folder: middleCut(getParentDir(file.path)),
    kept,
    protected: isProtected,
    selected: selection.has(id),
    open: open.has(id),
    markable: canMark(file, policy),
    deletable: !isProtected && isActionable(file),
    place: file.location ? PLACE_MARKS[file.location] : null,
    freesNothing: freesNothing(file) ? OTHER_NAMES : null,
  };
}
