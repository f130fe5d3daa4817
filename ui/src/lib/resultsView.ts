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

// The lower-case paths of a group's files, one text per group. U+0000 parts them: no shown path
// holds it and no one can type it, so a match never spans two paths.
const haystacks = new WeakMap<DuplicateGroup, string>();

function haystack(group: DuplicateGroup): string {
  let text = haystacks.get(group);
  if (text === undefined) {
    text = group.files.map((file) => file.path.toLowerCase()).join('\u0000');
    haystacks.set(group, text);
  }
  return text;
}

export function matchesFilter(group: DuplicateGroup, filter: string): boolean {
  return filter === '' || haystack(group).includes(filter.toLowerCase());
}

/** The groups to show, in order; the scan's own list itself for the default query. */
export function shownGroups(groups: DuplicateGroup[], query: ListQuery): DuplicateGroup[] {
  const list = sorted(groups, query.sort);
  if (query.filter === '') return list;
  const needle = query.filter.toLowerCase();
  return list.filter((group) => haystack(group).includes(needle));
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
