// The one place that decides what a row of the results list shows, from the group, the file and
// the page's state; the list's markup only draws it. Keep rules, protected folders, the filter and
// the sort all reach the rows through here. Counts that walk a whole group are kept per group until
// the selection or the marking policy changes, so a group of 900,000 files is walked once per change.

import { getFileName, getParentDir } from './format';
import { keptIndex, type MarkingPolicy } from './keepRule';
import { fileId } from './paths';
import { firstName, middleCut } from './resultsView';
import { groupKey } from './stores';
import type { DuplicateGroup, FileInfo } from './types';

export type TextParts = [string] | [string, string];

export interface GroupRowView {
  key: string;
  /** Number of its files in the selection. */
  selected: number;
  recoverable: number;
  /** Index of the copy that stays. */
  kept: number;
  /** The first file's name, for the collapsed header, cut in the middle when long. */
  firstName: TextParts;
  firstPath: string;
}

export interface FileRowView {
  id: string;
  name: TextParts;
  folder: TextParts;
  kept: boolean;
  protected: boolean;
  selected: boolean;
  open: boolean;
}

function memo<V, K>(compute: (group: DuplicateGroup, key: K) => V) {
  const cache = new WeakMap<DuplicateGroup, { key: K; value: V }>();
  return (group: DuplicateGroup, key: K): V => {
    const hit = cache.get(group);
    if (hit && hit.key === key) return hit.value;
    const value = compute(group, key);
    cache.set(group, { key, value });
    return value;
  };
}

export const countSelected = memo((group: DuplicateGroup, selection: ReadonlySet<string>) => {
  if (selection.size === 0) return 0;
  let count = 0;
  for (const file of group.files) if (selection.has(fileId(file))) count += 1;
  return count;
});

export const keptIn = memo((group: DuplicateGroup, policy: MarkingPolicy) => keptIndex(group, policy));

/** Every copy lies in a protected folder: "all but one" has nothing to mark. */
export const allProtected = memo((group: DuplicateGroup, policy: MarkingPolicy) =>
  group.files.every((file) => policy.isProtected(fileId(file))),
);

export function groupRowView(group: DuplicateGroup, selection: ReadonlySet<string>, policy: MarkingPolicy): GroupRowView {
  return {
    key: groupKey(group),
    selected: countSelected(group, selection),
    recoverable: Math.max(group.files.length - 1, 0) * group.size,
    kept: keptIn(group, policy),
    firstName: middleCut(firstName(group)),
    firstPath: group.files[0]?.path ?? '',
  };
}

export function fileRowView(
  file: FileInfo,
  kept: boolean,
  selection: ReadonlySet<string>,
  policy: MarkingPolicy,
  open: ReadonlySet<string>,
): FileRowView {
  const id = fileId(file);
  return {
    id,
    name: middleCut(getFileName(file.path)),
    folder: middleCut(getParentDir(file.path)),
    kept,
    protected: policy.isProtected(id),
    selected: selection.has(id),
    open: open.has(id),
  };
}
