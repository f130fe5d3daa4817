// Deleting marked files with the checks the backend makes first, and undoing a move to
// the trash. Both ways of deleting (the bulk controls and a row's bin) come through here,
// so every request carries the same checks and every outcome is recorded the same way.

import { get } from 'svelte/store';
import { trackAction } from './actionProgress';
import { deleteFiles, restoreFiles } from './bridge';
import { offerEmptiedFolders, withdrawEmptiedFolders } from './emptiedFolders';
import { DEFAULT_POLICY, isLiveCopy, keptIndex, type MarkingPolicy } from './keepRule';
import { fileId } from './paths';
import { alreadyGone } from './deletion';
import { readFailure } from './scanStatus';
import { bulkMarksOf, defaultBulkMarks, knownBytes, plainGroup } from './selection';
import {
  cleanupStore,
  folderStore,
  groupsFullyMarked,
  markingPolicyOf,
  scanStore,
  selectionOfList,
  type FailureKind,
  type TrashBatch,
} from './stores';
import type { DeleteResult, DuplicateGroup, FileInfo, TrashEntry, VerifyEntry } from './types';

export interface DeletionPlan {
  /** The requested paths that belong to a group, in request order. */
  filePaths: string[];
  verify: VerifyEntry[];
}

/**
 * The copy the backend must find intact before removing files of `group`: the kept copy
 * when it is neither requested nor marked, else any live copy that is neither, else any copy
 * that stays after this request; null only when the request takes every copy.
 */
function copyThatStays(
  group: DuplicateGroup,
  requested: ReadonlySet<string>,
  policy: MarkingPolicy,
  selection: ReadonlySet<string>,
): FileInfo | null {
  // A copy in a trash or a snapshot does not count as one that stays: live copies come first.
  // Without lists of its own: this runs once for each of hundreds of thousands of groups.
  const files = group.files;
  const kept = keptIndex(group, policy, selection);
  let fallback: FileInfo | null = null;
  const consider = (file: FileInfo) => {
    const id = fileId(file);
    if (requested.has(id)) return false;
    fallback ??= file;
    return !selection.has(id);
  };
  if (kept >= 0 && consider(files[kept])) return files[kept];
  for (const file of files) if (isLiveCopy(file) && consider(file)) return file;
  for (const file of files) if (consider(file)) return file;
  return fallback;
}

/** What the backend checks `file` against: as the scan listed it, with the copy that stays. */
function verifyEntry(file: FileInfo, keep: FileInfo | null): VerifyEntry {
  const entry: VerifyEntry = { path: fileId(file), size: file.size, modified: file.modified, keep: keep && fileId(keep) };
  if (file.identity !== undefined) entry.identity = file.identity;
  if (keep?.identity !== undefined) entry.keepIdentity = keep.identity;
  return entry;
}

function isBulk(groups: DuplicateGroup[], paths: string[], policy: MarkingPolicy, selection: ReadonlySet<string>): boolean {
  return policy === DEFAULT_POLICY && selectionOfList(paths) === selection && bulkMarksOf(selection)?.groups === groups;
}

/**
 * The requested files of a selection that holds only the bulk marks of `groups`, group by group
 * in the list's order, with the copy that stays in each; undefined when `paths` is not that
 * selection's own list. No path is looked up: the groups say which files are marked.
 */
function bulkRequest(
  groups: DuplicateGroup[],
  paths: string[],
  policy: MarkingPolicy,
  selection: ReadonlySet<string>,
): Array<{ files: FileInfo[]; keep: FileInfo | null }> | undefined {
  if (!isBulk(groups, paths, policy, selection)) return undefined;
  const request: Array<{ files: FileInfo[]; keep: FileInfo | null }> = [];
  let count = 0;
  for (const group of groups) {
    const files = defaultBulkMarks(group);
    if (files.length === 0) continue;
    // A plain group keeps its first copy, which no bulk mark takes.
    const keep = plainGroup(group) ? group.files[0] : copyThatStays(group, selection, policy, selection);
    request.push({ files, keep });
    count += files.length;
  }
  // A path listed twice in the groups was marked once: the lookup below gets it right.
  return count === paths.length ? request : undefined;
}

/**
 * Builds the request for deleting `paths`. A path of no group is left out: there is no
 * scan record to check it against.
 */
export function planDeletion(
  groups: DuplicateGroup[],
  paths: string[],
  policy: MarkingPolicy,
  selection: ReadonlySet<string>,
): DeletionPlan {
  const bulk = bulkRequest(groups, paths, policy, selection);
  if (bulk) {
    const verify: VerifyEntry[] = [];
    for (const { files, keep } of bulk) {
      for (const file of files) verify.push(verifyEntry(file, keep));
    }
    // The selection's list is in the order its marks were made, the groups' order.
    if (verify.every((entry, index) => entry.path === paths[index])) return { filePaths: paths, verify };
  }
  const requested = selectionOfList(paths) ?? new Set(paths);
  const found = new Map<string, { file: FileInfo; group: DuplicateGroup }>();
  for (const group of groups) {
    for (const file of group.files) if (requested.has(fileId(file))) found.set(fileId(file), { file, group });
  }
  const keeps = new Map<DuplicateGroup, FileInfo | null>();
  const filePaths = paths.filter((path) => found.has(path));
  const verify = filePaths.map((path) => {
    const { file, group } = found.get(path)!;
    if (!keeps.has(group)) keeps.set(group, copyThatStays(group, requested, policy, selection));
    return verifyEntry(file, keeps.get(group)!);
  });
  return { filePaths, verify };
}

/** What a request takes and leaves, without the plan's entry per file: for its summary. */
export interface RequestOutline {
  /** The requested paths that belong to a group, in no particular order. */
  paths: string[];
  bytes: number;
  /** The copy that stays in each group touched; none for a group losing every copy. */
  keeps: string[];
}

/**
 * For a selection of the bulk marks of `groups` only (and `paths` its own list): the outline of
 * the groups that are not plain, with the bytes of the whole request. A plain group's part is
 * known from the group itself: every copy but the first, which stays.
 */
export function bulkOthers(
  groups: DuplicateGroup[],
  paths: string[],
  policy: MarkingPolicy,
  selection: ReadonlySet<string>,
): RequestOutline | undefined {
  const bulk = isBulk(groups, paths, policy, selection) ? bulkMarksOf(selection) : undefined;
  const bytes = knownBytes(selection);
  if (!bulk || bytes === undefined) return undefined;
  const outline: RequestOutline = { paths: [], bytes, keeps: [] };
  for (const group of bulk.others) {
    for (const file of defaultBulkMarks(group)) outline.paths.push(fileId(file));
    const keep = copyThatStays(group, selection, policy, selection);
    if (keep !== null) outline.keeps.push(fileId(keep));
  }
  return outline;
}

export function outlineDeletion(
  groups: DuplicateGroup[],
  paths: string[],
  policy: MarkingPolicy,
  selection: ReadonlySet<string>,
): RequestOutline {
  const others = bulkOthers(groups, paths, policy, selection);
  if (others) return { paths, bytes: others.bytes, keeps: [...bulkMarksOf(selection)!.plainKeeps, ...others.keeps] };
  const plan = planDeletion(groups, paths, policy, selection);
  const keeps = new Set<string>();
  let bytes = 0;
  for (const entry of plan.verify) {
    bytes += entry.size;
    if (entry.keep !== null) keeps.add(entry.keep);
  }
  return { paths: plan.filePaths, bytes, keeps: [...keeps] };
}

/** Number of groups of which `paths` holds every copy. */
export function groupsLosingEveryCopy(groups: DuplicateGroup[], paths: Iterable<string>): number {
  // A selection's own list (selectionList) is answered from the selection, once per selection.
  const requested = selectionOfList(paths) ?? new Set(paths);
  if (requested.size === 0) return 0;
  return groupsFullyMarked(groups, requested);
}

function failAll(kind: FailureKind, paths: string[], failure: unknown) {
  const { message } = readFailure(failure);
  cleanupStore.reportFailures(kind, paths.map((path) => ({ path, reason: message })), []);
}

/**
 * Deletes the files, drops the deleted ones from the results, lists the failures and
 * remembers a move to the trash for undoing. A call that fails as a whole lists every
 * file with its message and rejects with the same value.
 */
export async function deleteChecked(paths: string[], useTrash: boolean): Promise<DeleteResult & { gone: string[] }> {
  const scan = get(scanStore);
  const settings = get(folderStore);
  const plan = planDeletion(scan.duplicateGroups, paths, markingPolicyOf(settings), scan.selectedForDeletion);
  const checks = { verify: plan.verify, protectedFolders: settings.protectedFolders ?? [], roots: scan.roots };
  let outcome: DeleteResult;
  try {
    outcome = await trackAction(
      useTrash ? 'trash' : 'delete',
      plan.filePaths.length,
      () => deleteFiles(plan.filePaths, useTrash, checks),
      (result) => ({ action: useTrash ? 'trash' : 'delete', count: result.deleted.length, bytes: bytesOf(plan.verify, result.deleted) }),
    );
  } catch (err) {
    failAll('delete', plan.filePaths, err);
    throw err;
  }
  // A file gone before the deletion reached it is no failure to list and keep marked: it leaves
  // the results like a deleted one, but it is not counted as deleted nor put in a batch to undo.
  const gone = outcome.failed.filter((f) => alreadyGone(f.reason)).map((f) => f.path);
  const failed = gone.length > 0 ? outcome.failed.filter((f) => !alreadyGone(f.reason)) : outcome.failed;
  const settled = gone.length > 0 ? [...outcome.deleted, ...gone] : outcome.deleted;
  if (settled.length > 0) scanStore.removeDeletedFiles(settled);
  cleanupStore.reportFailures('delete', failed, settled);
  if (useTrash && outcome.deleted.length > 0) {
    cleanupStore.addTrashBatch(scan.resultsId, outcome.deleted, trashEntriesOf(outcome));
  }
  offerEmptiedFolders(outcome.emptiedFolders);
  return { ...outcome, failed, gone };
}

/** The bytes of the `done` paths, from the sizes the request was checked against. */
export function bytesOf(verify: VerifyEntry[], done: string[]): number {
  const sizes = new Map(verify.map((entry) => [entry.path, entry.size]));
  let total = 0;
  for (const path of done) total += sizes.get(path) ?? 0;
  return total;
}

/** The trash items a deletion made, for the deleted paths only; none from a backend that does not say. */
export function trashEntriesOf(outcome: DeleteResult): TrashEntry[] {
  if (!Array.isArray(outcome.trashed)) return [];
  const deleted = new Set(outcome.deleted);
  return outcome.trashed.filter((item) => deleted.has(item.path) && typeof item.entry === 'string');
}

export const NOT_RECORDED = 'Its place in the trash was not recorded';

/**
 * What an Undo sends: with the batch's trash items, exactly those are restored and the paths
 * are theirs; without (an older backend), the paths alone, which the backend looks up. A path
 * of the batch with no item of its own is not sent: searching the trash for it could bring
 * back another file of that name.
 */
export function restoreRequest(batch: TrashBatch): { filePaths: string[]; entries?: TrashEntry[]; unrecorded: string[] } {
  if (batch.entries.length === 0) return { filePaths: batch.paths, unrecorded: [] };
  const recorded = new Set(batch.entries.map((item) => item.path));
  return {
    filePaths: batch.entries.map((item) => item.path),
    entries: batch.entries,
    unrecorded: batch.paths.filter((path) => !recorded.has(path)),
  };
}

/**
 * Restores a batch from the trash. The batch leaves the list once the backend has
 * answered; if the call fails as a whole it stays, so the user can try again.
 */
export async function undoTrashBatch(batch: TrashBatch): Promise<void> {
  const current = get(cleanupStore).trashBatches.find((b) => b.id === batch.id);
  if (!current || current.restoring) return;
  cleanupStore.setRestoring(batch.id, true);
  const { filePaths, entries, unrecorded } = restoreRequest(current);
  let outcome;
  try {
    outcome = await trackAction(
      'restore',
      filePaths.length,
      () => restoreFiles(filePaths, entries),
      (result) => ({ action: 'restore', count: result.restored.length, bytes: null, ...(current.folders && { folders: true }) }),
    );
  } catch (err) {
    failAll('restore', filePaths, err);
    cleanupStore.setRestoring(batch.id, false);
    throw err;
  }
  if (outcome.restored.length > 0) scanStore.restoreFiles(batch.resultsId, outcome.restored);
  // Files back in their folders: the folders they left are no longer empty.
  if (outcome.restored.length > 0 && !current.folders) withdrawEmptiedFolders();
  const failed = [...outcome.failed, ...unrecorded.map((path) => ({ path, reason: NOT_RECORDED }))];
  cleanupStore.reportFailures('restore', failed, outcome.restored);
  cleanupStore.removeTrashBatch(batch.id);
}
