// The selection of files marked for deletion, and what is known about each selection. Every
// operation returns a new selection (and a new set of rule marks) and never changes one in place,
// so caches can be keyed by the set itself and views compare by reference.
//
// Marks made by "Select All But One" and "Delete All Duplicates" are the rule's marks: they follow
// the keep rule when it changes. A mark the user set or cleared by hand is never moved.

import { canMark, DEFAULT_POLICY, filesToMark, freesNothing, isLiveCopy, keptIndex, type MarkingPolicy } from './keepRule';
import { fileId } from './paths';
import type { DuplicateGroup, FileInfo } from './types';

export interface SelectionState {
  duplicateGroups: DuplicateGroup[];
  selectedForDeletion: Set<string>;
  /** The marks in the selection that the keep rule made. */
  ruleMarks: ReadonlySet<string>;
}

const NONE: ReadonlySet<string> = new Set();

// The bytes a selection holds, for the selections whose operation could tell: marking every copy
// of 200,000 groups then costs no second walk over every file to sum what it marked.
const selectionBytes = new WeakMap<ReadonlySet<string>, number>();

/** The byte total of a selection, when the operation that made it could tell. */
export const knownBytes = (selection: ReadonlySet<string>) => selectionBytes.get(selection);

export function rememberBytes(selection: ReadonlySet<string>, bytes: number): void {
  selectionBytes.set(selection, bytes);
}

/**
 * A copy of the selection changed by `change`, which returns the bytes it added less those it
 * took away, or undefined when it cannot tell. Marks it takes away stop being the rule's.
 */
export function withSelection<S extends SelectionState>(s: S, change: (selection: Set<string>) => number | void): S {
  const selection = new Set(s.selectedForDeletion);
  const delta = change(selection);
  const before = s.selectedForDeletion.size === 0 ? 0 : selectionBytes.get(s.selectedForDeletion);
  if (typeof delta === 'number' && before !== undefined) selectionBytes.set(selection, before + delta);
  return { ...s, selectedForDeletion: selection, ruleMarks: keepOnly(s.ruleMarks, selection) };
}

function keepOnly(marks: ReadonlySet<string>, selection: ReadonlySet<string>): ReadonlySet<string> {
  if (marks.size === 0) return marks;
  let all = true;
  for (const id of marks) {
    if (!selection.has(id)) {
      all = false;
      break;
    }
  }
  return all ? marks : new Set([...marks].filter((id) => selection.has(id)));
}

function withRuleMarks<S extends SelectionState>(s: S, added: readonly string[]): S {
  if (added.length === 0) return s;
  return { ...s, ruleMarks: new Set([...s.ruleMarks, ...added]) };
}

// Marks files, returning the bytes newly marked; `added` collects their ids.
function mark(selection: Set<string>, files: Iterable<FileInfo>, added: string[]): number {
  let bytes = 0;
  for (const file of files) {
    const id = fileId(file);
    if (selection.has(id)) continue;
    selection.add(id);
    added.push(id);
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

/** What "Delete All Duplicates" marks in one group: never an empty file, which frees nothing. */
function bulkMarks(group: DuplicateGroup, policy: MarkingPolicy, selection: ReadonlySet<string>): FileInfo[] {
  if (group.size === 0) return [];
  return filesToMark(group, policy, selection).filter((file) => file.size > 0);
}

/** A group whose files all lie in ordinary places and free their space, so the default policy keeps the first and marks the rest. */
export const plainGroup = (group: DuplicateGroup) =>
  group.size > 0 && group.files.every((file) => file.location === undefined && !freesNothing(file));

/**
 * The bytes "Delete All Duplicates" frees in a group from no marks: the copy that stays, protected
 * copies, copies out of reach and empty files are left out, so a group's figure, the button's and
 * the confirmation's agree.
 */
export function bulkRecoverableBytes(group: DuplicateGroup, policy: MarkingPolicy): number {
  if (policy === DEFAULT_POLICY && plainGroup(group)) return (group.files.length - 1) * group.size;
  return bulkMarks(group, policy, NONE).length * group.size;
}

// Worked out once per list and policy: the summary asks on every selection change.
const recoverableLists = new WeakMap<DuplicateGroup[], { policy: MarkingPolicy; bytes: number }>();

export function recoverableSpace(groups: DuplicateGroup[], policy: MarkingPolicy): number {
  const known = recoverableLists.get(groups);
  if (known?.policy === policy) return known.bytes;
  let bytes = 0;
  for (const group of groups) bytes += bulkRecoverableBytes(group, policy);
  recoverableLists.set(groups, { policy, bytes });
  return bytes;
}

/** What "Delete All Duplicates" marks in one group under the default policy, from no marks. */
export function defaultBulkMarks(group: DuplicateGroup): FileInfo[] {
  return plainGroup(group) ? group.files.slice(1) : bulkMarks(group, DEFAULT_POLICY, NONE);
}

/** A selection that holds exactly defaultBulkMarks of every group of a list, in the list's order. */
export interface BulkMarks {
  groups: DuplicateGroup[];
  /** The first copy of each plain group with marks: the copy that stays. */
  plainKeeps: string[];
  /** The groups with marks that are not plain. */
  others: DuplicateGroup[];
}

// A deletion's plan and summary read such a selection off the groups instead of looking up
// 200,000 paths.
const bulkSelections = new WeakMap<ReadonlySet<string>, BulkMarks>();

export const bulkMarksOf = (selection: ReadonlySet<string>) => bulkSelections.get(selection);

// "Delete All Duplicates" marks every copy but the kept one: for 200,000 groups a set of 200,000
// paths, which takes WebKit most of a second to build. For the default policy (the first copy
// kept, nothing protected) that set is made ahead, a slice of groups per task once the groups are
// in, with its list and its byte total, so the operation only has to take it.
const PREPARE_SLICE = 10000; // files per task, a few milliseconds

/**
 * Runs `work` in a task of its own once the next frame is drawn, so work made ahead never delays
 * the list's first frame; returns what stops it from running.
 */
export function afterNextFrame(work: () => void): () => void {
  if (typeof requestAnimationFrame === 'undefined') {
    const timer = setTimeout(work, 0);
    return () => clearTimeout(timer);
  }
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => (timer = setTimeout(work, 0)));
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

/**
 * Calls `step` with a budget of files a task at a time, from the frame after the next, until it
 * says it is done; the returned function stops it.
 */
export function inSlices(step: (budget: number) => boolean): () => void {
  let stop = afterNextFrame(slice);
  function slice(): void {
    if (step(PREPARE_SLICE)) return;
    const timer = setTimeout(slice, 0);
    stop = () => clearTimeout(timer);
  }
  return () => stop();
}

class PreparedMarks {
  readonly selection = new Set<string>();
  readonly list: string[] = [];
  readonly #plainKeeps: string[] = [];
  readonly #others: DuplicateGroup[] = [];
  #bytes = 0;
  #unmarkable = 0; // groups with no file: "every copy" of them is marked
  #group = 0;
  #file = 1; // the first file of each group is the one kept
  #stop: () => void;

  constructor(readonly groups: DuplicateGroup[]) {
    this.#stop = inSlices((budget) => {
      this.#step(budget);
      return this.#group >= this.groups.length;
    });
  }

  #add(file: FileInfo): void {
    const id = fileId(file);
    if (this.selection.has(id)) return;
    this.selection.add(id);
    this.list.push(id);
    this.#bytes += file.size;
  }

  // Marks up to `budget` more files; a group of 900,000 files is spread over many tasks.
  #step(budget: number): void {
    while (this.#group < this.groups.length && budget > 0) {
      const group = this.groups[this.#group];
      const files = group.files;
      if (files.length === 0) this.#unmarkable += 1;
      if (this.#file === 1 && files.length > 0 && !plainGroup(group)) {
        // Empty files, trashed or read-only copies: the rule decides, for the whole group at once.
        const marks = bulkMarks(group, DEFAULT_POLICY, NONE);
        for (const file of marks) this.#add(file);
        if (marks.length > 0) this.#others.push(group);
        budget -= files.length;
        this.#group += 1;
        continue;
      }
      if (this.#file === 1 && files.length > 1) this.#plainKeeps.push(fileId(files[0]));
      const stop = Math.min(files.length, this.#file + budget);
      budget -= stop - this.#file;
      for (; this.#file < stop; this.#file++) this.#add(files[this.#file]);
      if (this.#file >= files.length) {
        this.#group += 1;
        this.#file = 1;
      }
    }
  }

  /** The whole set, made now if the tasks have not got there yet. */
  take(): Set<string> {
    this.#stop();
    this.#step(Infinity);
    selectionBytes.set(this.selection, this.#bytes);
    selectionLists.set(this.selection, this.list);
    listSelections.set(this.list, this.selection);
    fullyMarked.set(this.selection, { groups: this.groups, count: this.#unmarkable });
    bulkSelections.set(this.selection, { groups: this.groups, plainKeeps: this.#plainKeeps, others: this.#others });
    return this.selection;
  }

  cancel(): void {
    this.#stop();
  }
}

let prepared: PreparedMarks | null = null;

/** Starts making the marks of `groups` ahead, when they are a new list. */
export function prepareMarks(groups: DuplicateGroup[]): void {
  if (prepared?.groups === groups) return;
  prepared?.cancel();
  prepared = groups.length > 0 ? new PreparedMarks(groups) : null;
}

/** Marks or unmarks one file by hand; a file that cannot be marked is left alone. */
export function toggleFile<S extends SelectionState>(s: S, file: FileInfo, policy: MarkingPolicy): S {
  const id = fileId(file);
  if (!s.selectedForDeletion.has(id) && !canMark(file, policy)) return s;
  return handMark(s, id, file.size);
}

/** toggleFile by path, for a file that is not at hand; only protection is checked. */
export function togglePath<S extends SelectionState>(s: S, path: string, policy: MarkingPolicy): S {
  if (!s.selectedForDeletion.has(path) && policy.isProtected(path)) return s;
  return handMark(s, path);
}

function handMark<S extends SelectionState>(s: S, id: string, size?: number): S {
  const next = withSelection(s, (selection) => {
    if (selection.delete(id)) return size === undefined ? undefined : -size;
    selection.add(id);
    return size;
  });
  // Marked again by hand, a file is no longer the rule's to move.
  if (!next.ruleMarks.has(id)) return next;
  const ruleMarks = new Set(next.ruleMarks);
  ruleMarks.delete(id);
  return { ...next, ruleMarks };
}

export function selectAllButOne<S extends SelectionState>(s: S, group: DuplicateGroup, policy: MarkingPolicy): S {
  const added: string[] = [];
  const next = withSelection(s, (selection) => mark(selection, filesToMark(group, policy, s.selectedForDeletion), added));
  return withRuleMarks(next, added);
}

export function clearGroup<S extends SelectionState>(s: S, group: DuplicateGroup): S {
  return withSelection(s, (selection) => {
    let bytes = 0;
    for (const file of group.files) if (selection.delete(fileId(file))) bytes -= file.size;
    return bytes;
  });
}

export function clearAll<S extends SelectionState>(s: S): S {
  return { ...s, selectedForDeletion: new Set(), ruleMarks: NONE };
}

/** Marks every copy but the kept one in `groups` (every group unless given), never an empty file. */
export function selectAllDuplicates<S extends SelectionState>(
  s: S,
  policy: MarkingPolicy,
  groups: DuplicateGroup[] = s.duplicateGroups,
): S {
  if (
    policy === DEFAULT_POLICY &&
    s.selectedForDeletion.size === 0 &&
    groups === s.duplicateGroups &&
    prepared?.groups === s.duplicateGroups
  ) {
    const selection = prepared.take();
    return { ...s, selectedForDeletion: selection, ruleMarks: selection };
  }
  const added: string[] = [];
  const next = withSelection(s, (selection) => {
    let bytes = 0;
    for (const group of groups) {
      // The common case without a list per group: hundreds of thousands of groups pass here.
      if (policy === DEFAULT_POLICY && s.selectedForDeletion.size === 0 && plainGroup(group)) {
        for (let index = 1; index < group.files.length; index++) bytes += mark(selection, [group.files[index]], added);
      } else {
        bytes += mark(selection, bulkMarks(group, policy, s.selectedForDeletion), added);
      }
    }
    return bytes;
  });
  return withRuleMarks(next, added);
}

/** Unmarks the marked files that have become protected. */
export function unmarkProtected<S extends SelectionState>(s: S, policy: MarkingPolicy): S {
  const marked = [...s.selectedForDeletion].filter((path) => policy.isProtected(path));
  if (marked.length === 0) return s;
  return withSelection(s, (selection) => {
    for (const path of marked) selection.delete(path);
  });
}

/** Drops `paths` from the selection, as files that left the groups. */
export function unmark<S extends SelectionState>(s: S, paths: Iterable<string>): S {
  return withSelection(s, (selection) => {
    for (const path of paths) selection.delete(path);
  });
}

/**
 * Moves the rule's marks to follow `policy`: in each group holding some, they are taken away and
 * the group is marked again around its new kept copy. Marks set by hand stay where they are.
 */
export function followRule<S extends SelectionState>(s: S, policy: MarkingPolicy): S {
  if (s.ruleMarks.size === 0) return s;
  const selection = new Set(s.selectedForDeletion);
  const ruleMarks = new Set<string>();
  let moved = false;
  for (const group of s.duplicateGroups) {
    const ids = group.files.map(fileId);
    if (!ids.some((id) => s.ruleMarks.has(id))) continue;
    for (const id of ids) if (s.ruleMarks.has(id)) selection.delete(id);
    for (const file of filesToMark(group, policy, selection)) {
      const id = fileId(file);
      if (selection.has(id)) continue;
      selection.add(id);
      ruleMarks.add(id);
      if (!s.ruleMarks.has(id)) moved = true;
    }
  }
  for (const id of s.ruleMarks) if (!ruleMarks.has(id) && s.selectedForDeletion.has(id)) moved = true;
  if (!moved) return s;
  return { ...s, selectedForDeletion: selection, ruleMarks };
}

/** Whether every live copy of the group is marked: nothing of it would stay. */
export function everyCopyMarked(group: DuplicateGroup, policy: MarkingPolicy, selection: ReadonlySet<string>): boolean {
  return selection.size > 0 && group.files.some(isLiveCopy) && keptIndex(group, policy, selection) === -1;
}
