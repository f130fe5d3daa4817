// The results list as a tree for the keyboard: groups, and the files of open groups, in the order
// shown. Items are named by text (a group by its key, a file by its group's key and its wire path),
// so an item keeps its name when the list around it changes. One step costs a map look-up, not a
// walk of the list, so the arrows stay quick in a list of 200,000 groups.

import { fileId } from './paths';
import { groupKey } from './stores';
import type { DuplicateGroup } from './types';

export interface TreeShape {
  /** The groups shown, in order. */
  groups: DuplicateGroup[];
  /** Keys of the open groups. */
  expanded: ReadonlySet<string>;
}

/** Where an item sits: its group's index and its file's index, -1 for the group itself. */
export interface TreePlace {
  group: number;
  file: number;
}

const SEP = '\u0001';

export const groupItem = (key: string) => `g${SEP}${key}`;
export const fileItem = (key: string, id: string) => `f${SEP}${key}${SEP}${id}`;

function parse(item: string): { key: string; file: string | null } {
  const [kind, key, ...rest] = item.split(SEP);
  return { key: key ?? '', file: kind === 'f' ? rest.join(SEP) : null };
}

const groupIndexes = new WeakMap<DuplicateGroup[], Map<string, number>>();
const fileIndexes = new WeakMap<DuplicateGroup, Map<string, number>>();

function indexOfGroup(groups: DuplicateGroup[], key: string): number {
  let map = groupIndexes.get(groups);
  if (!map) {
    map = new Map(groups.map((group, index) => [groupKey(group), index]));
    groupIndexes.set(groups, map);
  }
  return map.get(key) ?? -1;
}

function indexOfFile(group: DuplicateGroup, id: string): number {
  let map = fileIndexes.get(group);
  if (!map) {
    map = new Map(group.files.map((file, index) => [fileId(file), index]));
    fileIndexes.set(group, map);
  }
  return map.get(id) ?? -1;
}

/** Where the item is shown, or null when it is not (its group is gone, closed or filtered out). */
export function locate(shape: TreeShape, item: string): TreePlace | null {
  const { key, file } = parse(item);
  const group = indexOfGroup(shape.groups, key);
  if (group === -1) return null;
  if (file === null) return { group, file: -1 };
  if (!shape.expanded.has(key)) return null;
  const index = indexOfFile(shape.groups[group], file);
  return index === -1 ? null : { group, file: index };
}

/** The item at a place; null when there is none. */
export function itemAt(shape: TreeShape, place: TreePlace): string | null {
  const group = shape.groups[place.group];
  if (!group) return null;
  const key = groupKey(group);
  if (place.file === -1) return groupItem(key);
  const file = group.files[place.file];
  return file ? fileItem(key, fileId(file)) : null;
}

const isOpen = (shape: TreeShape, index: number) => shape.expanded.has(groupKey(shape.groups[index]));

/** The item after `place` (down), or null at the end. */
export function next(shape: TreeShape, place: TreePlace): TreePlace | null {
  const group = shape.groups[place.group];
  if (isOpen(shape, place.group) && place.file + 1 < group.files.length) return { group: place.group, file: place.file + 1 };
  return place.group + 1 < shape.groups.length ? { group: place.group + 1, file: -1 } : null;
}

/** The item before `place` (up), or null at the top. */
export function previous(shape: TreeShape, place: TreePlace): TreePlace | null {
  if (place.file >= 0) return { group: place.group, file: place.file - 1 };
  if (place.group === 0) return null;
  const above = place.group - 1;
  const files = shape.groups[above].files.length;
  return isOpen(shape, above) && files > 0 ? { group: above, file: files - 1 } : { group: above, file: -1 };
}

export function last(shape: TreeShape): TreePlace | null {
  if (shape.groups.length === 0) return null;
  const group = shape.groups.length - 1;
  const files = shape.groups[group].files.length;
  return isOpen(shape, group) && files > 0 ? { group, file: files - 1 } : { group, file: -1 };
}

/**
 * Where focus goes when the item at `place` (in group `key`) has left the list: the row that took
 * its place in the same group, else the group that took its group's place, else the last one.
 */
export function nearest(shape: TreeShape, key: string, place: TreePlace): TreePlace | null {
  if (shape.groups.length === 0) return null;
  const group = indexOfGroup(shape.groups, key);
  if (group !== -1) {
    const files = shape.groups[group].files.length;
    if (place.file === -1 || !shape.expanded.has(key) || files === 0) return { group, file: -1 };
    return { group, file: Math.min(place.file, files - 1) };
  }
  return { group: Math.min(place.group, shape.groups.length - 1), file: -1 };
}

/** The group key an item belongs to. */
export const itemGroup = (item: string) => parse(item).key;

// The list registers how to take focus, so the skip link and the end of an action can send it there.
let focusHandler: (() => boolean) | null = null;

export function setResultsFocus(handler: () => boolean): () => void {
  focusHandler = handler;
  return () => {
    if (focusHandler === handler) focusHandler = null;
  };
}

/** Focuses the results list's current row; false when there is no list. */
export function focusResults(): boolean {
  return focusHandler?.() ?? false;
}
