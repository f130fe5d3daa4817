// What the results list shows: which groups, in which order, and how a long name is cut. With no
// filter and the default order the list is the scan's own, untouched. Sorting and the text the
// filter searches are kept per group list, so typing and switching back and forth redo no work.

import { getFileName, getParentDir } from './format';
import { recoverableBytes } from './keepRule';
import type { DuplicateGroup } from './types';

export type SortKey = 'recoverable' | 'size' | 'copies' | 'name' | 'folder' | 'date';

/** Each order with the direction it starts in: figures and dates largest or newest first, texts A to Z. */
export const SORT_KEYS: ReadonlyArray<{ key: SortKey; label: string; descending: boolean }> = [
  { key: 'recoverable', label: 'Recoverable space', descending: true },
  { key: 'size', label: 'Size', descending: true },
  { key: 'copies', label: 'Copies', descending: true },
  { key: 'name', label: 'Name', descending: false },
  { key: 'folder', label: 'Folder', descending: false },
  { key: 'date', label: 'Date', descending: true },
];

export interface ListQuery {
  /** Shown are the groups with a file whose path contains this, in any case; '' shows all. */
  filter: string;
  sort: SortKey;
  /** Largest, newest or Z first; absent: the order's own direction. */
  descending?: boolean;
}

export const DEFAULT_QUERY: ListQuery = { filter: '', sort: 'recoverable' };

export const naturallyDescending = (key: SortKey) => SORT_KEYS.find((k) => k.key === key)?.descending ?? false;

/** The first file's name, which the name order and a collapsed header use. */
export function firstName(group: DuplicateGroup): string {
  return group.files.length > 0 ? getFileName(group.files[0].path) : '';
}

// /^-?\d+$/ and Number() in one pass, without a regular expression: a date range looks at every
// file of a group, and a group can hold 900,000 files.
function seconds(modified: string | null): number | null {
  if (modified === null) return null;
  const negative = modified.charCodeAt(0) === 45; // '-'
  let i = negative ? 1 : 0;
  if (i >= modified.length) return null;
  let value = 0;
  for (; i < modified.length; i++) {
    const digit = modified.charCodeAt(i) - 48;
    if (digit < 0 || digit > 9) return null;
    value = value * 10 + digit;
  }
  // Beyond 15 digits the sum may round differently from the number the text names.
  if (modified.length > 15) return Number(modified);
  return negative ? -value : value;
}

/** The oldest and newest modification times of a group's files, in seconds; null when none is known. */
export function dateRange(group: DuplicateGroup): { oldest: number; newest: number } | null {
  let oldest = Infinity;
  let newest = -Infinity;
  for (const file of group.files) {
    const time = seconds(file.modified);
    if (time === null) continue;
    if (time < oldest) oldest = time;
    if (time > newest) newest = time;
  }
  return newest === -Infinity ? null : { oldest, newest };
}

type Keyed = { group: DuplicateGroup; value: number | string };

function valueOf(group: DuplicateGroup, key: SortKey): number | string {
  switch (key) {
    case 'recoverable':
      return recoverableBytes(group);
    case 'size':
      return group.size;
    case 'copies':
      return group.files.length;
    case 'name':
      return firstName(group).toLowerCase();
    case 'folder':
      return group.files.length > 0 ? getParentDir(group.files[0].path).toLowerCase() : '';
    case 'date':
      // Groups of unknown date go last when newest come first.
      return dateRange(group)?.newest ?? -Infinity;
  }
}

// Ties keep the scan's order in either direction (the sort is stable).
function order(groups: DuplicateGroup[], key: SortKey, descending: boolean): DuplicateGroup[] {
  // The scan's order is the most recoverable space first.
  if (key === 'recoverable' && descending) return groups;
  const keyed: Keyed[] = groups.map((group) => ({ group, value: valueOf(group, key) }));
  const sign = descending ? -1 : 1;
  keyed.sort((a, b) => (a.value < b.value ? -sign : a.value > b.value ? sign : 0));
  return keyed.map((entry) => entry.group);
}

const orders = new WeakMap<DuplicateGroup[], Map<string, DuplicateGroup[]>>();

function sorted(groups: DuplicateGroup[], key: SortKey, descending: boolean): DuplicateGroup[] {
  let byKey = orders.get(groups);
  if (!byKey) orders.set(groups, (byKey = new Map()));
  const name = `${key}${descending ? '-' : '+'}`;
  let list = byKey.get(name);
  if (!list) byKey.set(name, (list = order(groups, key, descending)));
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

const matches = new WeakMap<DuplicateGroup[], { filter: string; hits: Set<DuplicateGroup>; inOrder: DuplicateGroup[] }>();

// The last filter's hits per list, so a change of the selection or the order searches nothing again.
function lastMatch(groups: DuplicateGroup[], filter: string) {
  let hit = matches.get(groups);
  if (!hit || hit.filter !== filter) {
    const hits = matchingGroups(groups, filter);
    hit = { filter, hits, inOrder: groups.filter((group) => hits.has(group)) };
    matches.set(groups, hit);
  }
  return hit;
}

/**
 * The groups the bulk actions and the summary count: those the filter shows, in the scan's order,
 * or the list itself with no filter.
 */
export function filteredGroups(groups: DuplicateGroup[], filter: string): DuplicateGroup[] {
  return filter === '' ? groups : lastMatch(groups, filter).inOrder;
}

/** The groups to show, in order; the scan's own list itself for the default query. */
export function shownGroups(groups: DuplicateGroup[], query: ListQuery): DuplicateGroup[] {
  const list = sorted(groups, query.sort, query.descending ?? naturallyDescending(query.sort));
  if (query.filter === '') return list;
  const { hits } = lastMatch(groups, query.filter);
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
