// While the folders are walked the scan has no total yet: a running count of the files met and
// the folders entered shows it moving (`walk_progress`, after the single counting report).

import { writable } from 'svelte/store';
import { formatNumber } from './format';
import type { WalkProgress } from './types';

const store = writable<WalkProgress | null>(null);

export const walkProgress = {
  subscribe: store.subscribe,
  /** A new scan starts from nothing. */
  reset: () => store.set(null),
  update: (report: WalkProgress) => store.set({ filesFound: report.filesFound, foldersFound: report.foldersFound }),
};

/** "12,345 files found in 678 folders" */
export function walkLine({ filesFound, foldersFound }: WalkProgress): string {
  const files = `${formatNumber(filesFound)} file${filesFound === 1 ? '' : 's'}`;
  const folders = `${formatNumber(foldersFound)} folder${foldersFound === 1 ? '' : 's'}`;
  return `${files} found in ${folders}`;
}
