// Folders a cleanup left empty: offered for removal to the trash right after it, only those the
// backend named for that cleanup, and undone from the Undo strip as its files are.

import { get, writable } from 'svelte/store';
import { trackAction } from './actionProgress';
import { removeEmptyFolders } from './bridge';
import { readFailure } from './scanStatus';
import { cleanupStore, scanStore } from './stores';
import type { RemoveFoldersResult } from './types';

/** Wire paths of the folders the last cleanup that emptied any left empty, innermost first. */
export const emptiedFolders = writable<string[]>([]);

export function offerEmptiedFolders(folders: string[] | undefined): void {
  if (Array.isArray(folders) && folders.length > 0) emptiedFolders.set([...folders]);
}

export function withdrawEmptiedFolders(): void {
  emptiedFolders.set([]);
}

/** "Remove 3 folders left empty" */
export function removeFoldersLabel(count: number): string {
  return `Remove ${count} folder${count === 1 ? '' : 's'} left empty`;
}

/** Moves the offered folders to the trash; what moved can be put back from the Undo strip. */
export async function removeEmptiedFolders(): Promise<RemoveFoldersResult | null> {
  const folders = get(emptiedFolders);
  if (folders.length === 0) return null;
  let outcome: RemoveFoldersResult;
  try {
    outcome = await trackAction(
      'removeFolders',
      folders.length,
      () => removeEmptyFolders(folders),
      (result) => ({ action: 'removeFolders', count: result.removed.length, bytes: null }),
    );
  } catch (err) {
    const { message } = readFailure(err);
    cleanupStore.reportFailures('delete', folders.map((path) => ({ path, reason: message })), []);
    throw err;
  }
  withdrawEmptiedFolders();
  cleanupStore.reportFailures('delete', outcome.failed, outcome.removed);
  if (outcome.removed.length > 0) {
    const removed = new Set(outcome.removed);
    const entries = (outcome.trashed ?? []).filter((item) => removed.has(item.path));
    cleanupStore.addTrashBatch(get(scanStore).resultsId, outcome.removed, entries, true);
  }
  return outcome;
}
