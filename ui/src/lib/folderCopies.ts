// Folders that are whole copies of others, as the scan found them: one entry each at the top of
// the results, listing the copy's files; their groups stay in the list below, where each copy
// can be looked at and kept or marked on its own. Marking an entry marks its copies (as the
// Mark menu's "in this folder" does: never a group's last live copy), and each file is still
// checked at the action as always.

import { formatBytes, getFileName, pluralize } from './format';
import { canMark, type MarkingPolicy } from './keepRule';
import { markInFolder } from './markMenu';
import { displayPath, fileId, underAnyFolder } from './paths';
import { withSelection, type SelectionState } from './selection';
import type { DuplicateGroup, FileInfo, FolderCopy } from './types';

/**
 * The original as a reader finds it from the copy: from the folder both lie in, named with that
 * folder ("Pictures/2019" beside "Pictures/backup 2019"); the whole path when they share only "/".
 */
export function originalText(copy: string, original: string): string {
  const a = displayPath(copy).split('/');
  const b = displayPath(original).split('/');
  let common = 0;
  while (common < Math.min(a.length, b.length) - 1 && a[common] === b[common]) common += 1;
  return common <= 1 ? b.join('/') : b.slice(common - 1).join('/');
}

/** "backup 2019 is a complete copy of Pictures/2019 · 180 files · 1.2 GB" */
export function folderCopyText(pair: FolderCopy): string {
  const name = getFileName(displayPath(pair.copy));
  return `${name} is a complete copy of ${originalText(pair.copy, pair.original)} · ${pluralize(pair.files, 'file')} · ${formatBytes(pair.bytes, 1)}`;
}

export interface FolderCopyEntry {
  pair: FolderCopy;
  /** The groups with a file in the copy, in list order. */
  groups: DuplicateGroup[];
  /** The files in the copy, in list order. */
  files: FileInfo[];
}

/**
 * The copies' entries, each with the groups that have a file in its copy, in list order. An entry
 * none of whose files is left is not shown.
 */
export function copyEntries(groups: DuplicateGroup[], pairs: readonly FolderCopy[]): FolderCopyEntry[] {
  if (pairs.length === 0) return [];
  const inCopy = pairs.map((pair) => underAnyFolder([pair.copy]));
  const entries: FolderCopyEntry[] = pairs.map((pair) => ({ pair, groups: [], files: [] }));
  for (const group of groups) {
    pairs.forEach((_, at) => {
      const inside = group.files.filter((file) => inCopy[at](fileId(file)));
      if (inside.length === 0) return;
      entries[at].groups.push(group);
      entries[at].files.push(...inside);
    });
  }
  return entries.filter((entry) => entry.files.length > 0);
}

/** How much of an entry is marked: its markable files all, some, or none. */
export function entryMarks(entry: FolderCopyEntry, selection: ReadonlySet<string>, policy: MarkingPolicy): 'all' | 'some' | 'none' {
  let marked = 0;
  let markable = 0;
  for (const file of entry.files) {
    if (selection.has(fileId(file))) marked += 1;
    else if (canMark(file, policy)) markable += 1;
  }
  if (marked === 0) return 'none';
  return markable === 0 ? 'all' : 'some';
}

/** Marks the entry's copies, or unmarks them when all are marked already. */
export function toggleEntry<S extends SelectionState>(s: S, entry: FolderCopyEntry, policy: MarkingPolicy): S {
  if (entryMarks(entry, s.selectedForDeletion, policy) !== 'all') return markInFolder(s, policy, entry.groups, entry.pair.copy);
  return withSelection(s, (selection) => {
    let bytes = 0;
    for (const file of entry.files) if (selection.delete(fileId(file))) bytes -= file.size;
    return bytes;
  });
}
