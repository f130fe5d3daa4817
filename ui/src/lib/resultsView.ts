// What the results list shows: which groups, in which order, and how a long name is cut. With no
// filter and the default order the list is the scan's own, untouched. Sorting and the text the
// filter searches are kept per group list, so typing and switching back and forth redo no work.

import { getFileName } from './format';
import type { DuplicateGroup } from './types';

export type SortKey = 'recoverable' | 'size' | 'copies' | 'name';

export const SORT_KEYS: ReadonlyArray<{ key: SortKey; label: string }> = [
  { key: 'recoverable', label: 'Recoverable space' },
  { key: 'size', label: 'Size' },
  { key: 'copies', label: 'Copies' },
  { key: 'name', label: 'Name' },
];

export interface ListQuery {
  /** Shown are the groups with a file whose path contains this, in any case; '' shows all. */
  filter: string;
  sort: SortKey;
}

export const DEFAULT_QUERY: ListQuery = { filter: '', sort: 'recoverable' };

/** The first file's name, which the name order and a collapsed header use. */
export function firstName(group: DuplicateGroup): string {
  return group.files.length > 0 ? getFileName(group.files[0].path) : '';
}

// Larger first for sizes and copies, A to Z for names; ties keep the scan's order (the sort is stable).
function order(groups: DuplicateGroup[], key: SortKey): DuplicateGroup[] {
  if (key === 'recoverable') return groups; // the scan's order: most recoverable space first
  if (key === 'size') return [...groups].sort((a, b) => b.size - a.size);
  if (key === 'copies') return [...groups].sort((a, b) => b.files.length - a.files.length);
  const keyed = groups.map((group) => ({ group, name: firstName(group).toLowerCase() }));
  keyed.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  return keyed.map((entry) => entry.group);
}

const orders = new WeakMap<DuplicateGroup[], Map<SortKey, DuplicateGroup[]>>();

function sorted(groups: DuplicateGroup[], key: SortKey): DuplicateGroup[] {
  let byKey = orders.get(groups);
  if (!byKey) orders.set(groups, (byKey = new Map()));
  let list = byKey.get(key);
  if (!list) byKey.set(key, (list = order(groups, key)));
  return list;
}

// The lower-case paths of every file of a list, in one text: each path ends with U+0000, which no
// shown path holds and no one can type, so a match never runs from one path into the next.
// `starts[i]` is where group i's paths begin. One text takes one search per hit instead of a
// search per group, and one toLowerCase instead of one per path.
interface PathText {
  text: string;
  starts: Int32Array;
}

const pathTexts = new WeakMap<DuplicateGroup[], PathText | null>();

function pathText(groups: DuplicateGroup[]): PathText | null {
  if (pathTexts.has(groups)) return pathTexts.get(groups)!;
  const paths: string[] = [];
  const starts = new Int32Array(groups.length + 1);
  let at = 0;
  groups.forEach((group, index) => {
    starts[index] = at;
    for (const file of group.files) {
      paths.push(file.path);
      at += file.path.length + 1;
    }
  });
  starts[groups.length] = at;
  paths.push('');
  const joined = paths.join('\u0000');
  const text = joined.toLowerCase();
  // A few characters change length in lower case (İ): the offsets would no longer hold.
  const index = text.length === joined.length ? { text, starts } : null;
  pathTexts.set(groups, index);
  return index;
}

// The last group whose text starts at or before `position`.
function groupAt(starts: Int32Array, position: number): number {
  let low = 0;
  let high = starts.length - 2;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (starts[mid] <= position) low = mid;
    else high = mid - 1;
  }
  return low;
}

/** The groups with a file whose path holds `filter`, in any case. */
export function matchingGroups(groups: DuplicateGroup[], filter: string): Set<DuplicateGroup> {
  const needle = filter.toLowerCase();
  const hits = new Set<DuplicateGroup>();
  const index = pathText(groups);
  if (!index) {
    for (const group of groups) if (group.files.some((file) => file.path.toLowerCase().includes(needle))) hits.add(group);
    return hits;
  }
  let position = index.text.indexOf(needle);
  while (position !== -1) {
    const group = groupAt(index.starts, position);
    hits.add(groups[group]);
    position = index.text.indexOf(needle, index.starts[group + 1]);
  }
  return hits;
}

/** The groups to show, in order; the scan's own list itself for the default query. */
export function shownGroups(groups: DuplicateGroup[], query: ListQuery): DuplicateGroup[] {
  const list = sorted(groups, query.sort);
  if (query.filter === '') return list;
  const hits = matchingGroups(groups, query.filter);
  return list.filter((group) => hits.has(group));
}

// Names up to this many characters stay one piece; longer ones keep their last TAIL characters
// whole and lose the middle when space is short.
const WHOLE_UP_TO = 24;
const TAIL = 12;

/**
 * A name cut for an ellipsis in the middle: [head, tail], where only the head gives way, or
 * [name] when the name is short. Never cuts a character in two.
 */
export function middleCut(text: string): [string] | [string, string] {
  if (text.length <= WHOLE_UP_TO) return [text];
  const chars = Array.from(text);
  if (chars.length <= WHOLE_UP_TO) return [text];
  return [chars.slice(0, -TAIL).join(''), chars.slice(-TAIL).join('')];
}
