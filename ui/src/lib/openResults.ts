// "Open Results…": a result saved before, read and decoded by the backend, shown as a scan's
// result is when it finishes. Every action on it checks each file against the disk as always,
// so an entry that changed since it was saved is refused with its reason.

import { actionStatus } from './actionProgress';
import { openResults } from './bridge';
import { scannedFolders, scanStore } from './stores';
import type { OpenedResults } from './types';
import { walkProgress } from './walkProgress';

/** The one place where a result read from a file becomes the page's current result. */
export function showOpenedResults(opened: OpenedResults): void {
  walkProgress.reset();
  actionStatus.clearOutcome();
  // A new set of results: the marks, the removed files and the list's view start afresh.
  scanStore.startScan();
  scanStore.finishScan(opened.result);
  // Its walk order is that of the folders it was scanned from, when it names them.
  scannedFolders.set((opened.result.roots ?? []).map((root) => root.path));
}

/** Asks for a saved result and shows it: its wire path, or null when the user cancelled. */
export async function openSavedResults(): Promise<string | null> {
  const opened = await openResults();
  if (opened === null) return null;
  showOpenedResults(opened);
  return opened.path;
}
