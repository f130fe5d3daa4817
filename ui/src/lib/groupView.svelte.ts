// Per-group view state of the results list. Each group gets its own reactive cells so
// that a selection change redraws only the headers whose count changed, not all 10,000.

import { fileId } from './paths';
import { groupKey } from './stores';
import type { DuplicateGroup } from './types';

export class GroupView {
  expanded = $state(false);
  selected = $state(0);
}

export function countSelected(group: DuplicateGroup, selection: ReadonlySet<string>): number {
  if (selection.size === 0) return 0;
  let count = 0;
  for (const file of group.files) if (selection.has(fileId(file))) count += 1;
  return count;
}

/** Views by group key, kept across list changes so a deletion does not collapse every group. */
export class GroupViews {
  #views = new Map<string, GroupView>();

  get(key: string): GroupView {
    let view = this.#views.get(key);
    if (!view) {
      view = new GroupView();
      this.#views.set(key, view);
    }
    return view;
  }

  syncSelection(groups: DuplicateGroup[], selection: ReadonlySet<string>): void {
    // Setting an unchanged value is a no-op, so only changed headers redraw.
    for (const group of groups) this.get(groupKey(group)).selected = countSelected(group, selection);
  }
}
