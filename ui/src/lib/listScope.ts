// What the results list is set to show (the filter by path and the order), shared by the list and
// the controls above it: with a filter, "Delete All Duplicates", "Replace with Links" and the
// summary act on and count the groups shown, as people read "all" as "all I see".

import { derived, writable, type Readable } from 'svelte/store';
import { DEFAULT_QUERY, filteredGroups, type ListQuery } from './resultsView';
import { recoverableSpace } from './selection';
import { countFiles, markingPolicy, scanStore } from './stores';
import { fileId } from './paths';
import type { DuplicateGroup } from './types';

export const listQuery = writable<ListQuery>({ ...DEFAULT_QUERY });

// A new scan's results start whole and in the scan's order.
let lastResults = 0;
scanStore.subscribe((s) => {
  if (s.resultsId !== lastResults) {
    lastResults = s.resultsId;
    listQuery.set({ ...DEFAULT_QUERY });
  }
});

/** Whether the list shows only some groups. */
export const isFiltered: Readable<boolean> = derived(listQuery, (q) => q.filter !== '');

/** The groups in scope: those the filter shows, or every group. */
export const scopeGroups = (groups: DuplicateGroup[], filter: string) => filteredGroups(groups, filter);

interface ScopeFigures {
  groups: number;
  files: number;
  wasted: number;
}

/** The summary's figures for the groups in scope. */
export const scopeFigures: Readable<ScopeFigures> = derived(
  [scanStore, listQuery, markingPolicy],
  ([s, q, policy], set: (v: ScopeFigures) => void) => {
    const groups = scopeGroups(s.duplicateGroups, q.filter);
    set({ groups: groups.length, files: countFiles(groups), wasted: recoverableSpace(groups, policy) });
  },
);

const inScope = new WeakMap<DuplicateGroup[], Set<string>>();

/** The marked files that lie in the groups in scope, in the selection's order. */
export function selectionInScope(selection: ReadonlySet<string>, groups: DuplicateGroup[], all: DuplicateGroup[]): string[] {
  if (groups === all) return [...selection];
  let ids = inScope.get(groups);
  if (!ids) {
    ids = new Set();
    for (const group of groups) for (const file of group.files) ids.add(fileId(file));
    inScope.set(groups, ids);
  }
  return [...selection].filter((id) => ids.has(id));
}
