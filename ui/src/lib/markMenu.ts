// The "Mark" menu: marks made without deleting anything, over the groups in scope (those the
// filter shows, or every group). None of them leaves a group with every live copy marked, and
// none marks a protected, snapshot or read-only copy. These marks are the user's own: a change
// of the keep rule never moves them.

import { canMark, isLiveCopy, keptIndex, type MarkingPolicy } from './keepRule';
import { fileId, underAnyFolder, wireParent } from './paths';
import { withSelection, type SelectionState } from './selection';
import type { DuplicateGroup, FileInfo } from './types';

/**
 * Marks `chosen` copies of one group into `selection`, except, when they would leave no live
 * copy unmarked, the one the rule keeps among them. Returns the bytes marked.
 */
function markSparing(group: DuplicateGroup, chosen: FileInfo[], policy: MarkingPolicy, selection: Set<string>): number {
  if (chosen.length === 0) return 0;
  const ids = new Set(chosen.map(fileId));
  const left = group.files.some((file) => isLiveCopy(file) && !ids.has(fileId(file)) && !selection.has(fileId(file)));
  const spared = left ? -1 : keptIndex(group, policy, selection);
  let bytes = 0;
  group.files.forEach((file, index) => {
    const id = fileId(file);
    if (index === spared || !ids.has(id) || selection.has(id)) return;
    selection.add(id);
    bytes += file.size;
  });
  return bytes;
}

/** Marks the copies under `folder` in the groups that keep a live, unmarked copy outside it. */
export function markInFolder<S extends SelectionState>(s: S, policy: MarkingPolicy, groups: DuplicateGroup[], folder: string): S {
  const inside = underAnyFolder([folder]);
  return withSelection(s, (selection) => {
    let bytes = 0;
    for (const group of groups) {
      const chosen: FileInfo[] = [];
      let elsewhere = false;
      for (const file of group.files) {
        const id = fileId(file);
        if (inside(id)) {
          if (canMark(file, policy)) chosen.push(file);
        } else if (isLiveCopy(file) && !selection.has(id)) elsewhere = true;
      }
      if (elsewhere) bytes += markSparing(group, chosen, policy, selection);
    }
    return bytes;
  });
}

/** Marks the copies whose path holds `filter`, in any case, as the filter by path reads it. */
export function markMatching<S extends SelectionState>(s: S, policy: MarkingPolicy, groups: DuplicateGroup[], filter: string): S {
  const needle = filter.toLowerCase();
  if (needle === '') return s;
  return withSelection(s, (selection) => {
    let bytes = 0;
    for (const group of groups) {
      const chosen = group.files.filter((file) => canMark(file, policy) && file.path.toLowerCase().includes(needle));
      bytes += markSparing(group, chosen, policy, selection);
    }
    return bytes;
  });
}

/** Unmarks what is marked and marks what is not, sparing the kept copy where every copy would be marked. */
export function invertMarks<S extends SelectionState>(s: S, policy: MarkingPolicy, groups: DuplicateGroup[]): S {
  return withSelection(s, (selection) => {
    let bytes = 0;
    for (const group of groups) {
      const chosen: FileInfo[] = [];
      for (const file of group.files) {
        const id = fileId(file);
        if (selection.delete(id)) bytes -= file.size;
        else if (canMark(file, policy)) chosen.push(file);
      }
      bytes += markSparing(group, chosen, policy, selection);
    }
    return bytes;
  });
}

/** Unmarks every file of the groups. */
export function clearMarks<S extends SelectionState>(s: S, groups: DuplicateGroup[]): S {
  if (s.selectedForDeletion.size === 0) return s;
  return withSelection(s, (selection) => {
    let bytes = 0;
    for (const group of groups) for (const file of group.files) if (selection.delete(fileId(file))) bytes -= file.size;
    return bytes;
  });
}

/**
 * The folders a copy can be marked in, each once and sorted: the scanned folders, every folder
 * holding a copy, and the folders between those and the scanned folder they lie in.
 */
export function foldersOfGroups(groups: DuplicateGroup[], scanned: readonly string[]): string[] {
  const folders = new Set<string>(scanned);
  const inScanned = underAnyFolder(scanned);
  for (const group of groups) {
    for (const file of group.files) {
      let folder = wireParent(fileId(file));
      while (!folders.has(folder)) {
        folders.add(folder);
        const up = wireParent(folder);
        if (up === folder || !inScanned(up)) break;
        folder = up;
      }
    }
  }
  return [...folders].sort();
}
