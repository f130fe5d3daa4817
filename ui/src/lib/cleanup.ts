// Deleting marked files with the checks the backend makes first, and undoing a move to
// the trash. Both ways of deleting (the bulk controls and a row's bin) come through here,
// so every request carries the same checks and every outcome is recorded the same way.

import { get } from 'svelte/store';
import { deleteFiles, restoreFiles } from './bridge';
import { isLiveCopy, keptIndex, type MarkingPolicy } from './keepRule';
import { fileId } from './paths';
import { readFailure } from './scanStatus';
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
import type { DeleteResult, DuplicateGroup, FileInfo, VerifyEntry } from './types';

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
): string | null {
  // A copy in a trash or a snapshot does not count as one that stays: live copies come first.
  const kept = keptIndex(group, policy, selection);
  const ordered = [...(kept >= 0 ? [group.files[kept]] : []), ...group.files.filter(isLiveCopy), ...group.files];
  const candidates = ordered.map(fileId).filter((id) => !requested.has(id));
  return candidates.find((id) => !selection.has(id)) ?? candidates[0] ?? null;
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
  const requested = new Set(paths);
  const found = new Map<string, { file: FileInfo; group: DuplicateGroup }>();
  for (const group of groups) {
    for (const file of group.files) if (requested.has(fileId(file))) found.set(fileId(file), { file, group });
  }
  const keeps = new Map<DuplicateGroup, string | null>();
  const filePaths = paths.filter((path) => found.has(path));
  const verify = filePaths.map((path) => {
    const { file, group } = found.get(path)!;
    if (!keeps.has(group)) keeps.set(group, copyThatStays(group, requested, policy, selection));
    return { path, size: file.size, modified: file.modified, keep: keeps.get(group)! };
  });
  return { filePaths, verify };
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
export async function deleteChecked(paths: string[], useTrash: boolean): Promise<DeleteResult> {
  const scan = get(scanStore);
  const settings = get(folderStore);
  const plan = planDeletion(scan.duplicateGroups, paths, markingPolicyOf(settings), scan.selectedForDeletion);
  let outcome: DeleteResult;
  try {
    outcome = await deleteFiles(plan.filePaths, useTrash, { verify: plan.verify, protectedFolders: settings.protectedFolders ?? [] });
  } catch (err) {
    failAll('delete', plan.filePaths, err);
    throw err;
  }
  if (outcome.deleted.length > 0) scanStore.removeDeletedFiles(outcome.deleted);
  cleanupStore.reportFailures('delete', outcome.failed, outcome.deleted);
  if (useTrash && outcome.deleted.length > 0) cleanupStore.addTrashBatch(scan.resultsId, outcome.deleted);
  return outcome;
}

/**
 * Restores a batch from the trash. The batch leaves the list once the backend has
 * answered; if the call fails as a whole it stays, so the user can try again.
 */
export async function undoTrashBatch(batch: TrashBatch): Promise<void> {
  const current = get(cleanupStore).trashBatches.find((b) => b.id === batch.id);
  if (!current || current.restoring) return;
  cleanupStore.setRestoring(batch.id, true);
  let outcome;
  try {
    outcome = await restoreFiles(batch.paths);
  } catch (err) {
    failAll('restore', batch.paths, err);
    cleanupStore.setRestoring(batch.id, false);
    throw err;
  }
  if (outcome.restored.length > 0) scanStore.restoreFiles(batch.resultsId, outcome.restored);
  cleanupStore.reportFailures('restore', outcome.failed, outcome.restored);
  cleanupStore.removeTrashBatch(batch.id);
}
