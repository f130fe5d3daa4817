// Which copy of a group stays. The keep rule picks it; a file in a protected folder is
// always kept, so among protected files the rule picks the first, and nothing protected
// is ever marked. Ties go to the copy found first.
//
// Copies in a trash or a snapshot do not count: they go away on their own (the trash is
// emptied, snapshots rotate), so they are never the kept copy. A snapshot or read-only copy
// cannot be acted on and is never marked; a trashed copy can be. The kept copy is chosen among
// the copies that are not marked, so the "Keep" badge never sits on a file about to go.

import { fileId } from './paths';
import type { DuplicateGroup, FileInfo } from './types';

export type KeepRule = 'first' | 'oldest' | 'newest' | 'shortest' | 'longest';

export const KEEP_RULES: ReadonlyArray<{ rule: KeepRule; label: string }> = [
  { rule: 'first', label: 'First found' },
  { rule: 'oldest', label: 'Oldest' },
  { rule: 'newest', label: 'Newest' },
  { rule: 'shortest', label: 'Shortest path' },
  { rule: 'longest', label: 'Longest path' },
];

export interface MarkingPolicy {
  rule: KeepRule;
  /** Takes a wire path. */
  isProtected: (wirePath: string) => boolean;
}

export const DEFAULT_POLICY: MarkingPolicy = { rule: 'first', isProtected: () => false };

const NO_SELECTION: ReadonlySet<string> = new Set();

/** A copy that counts as one that stays: not in a trash, not in a snapshot. */
export function isLiveCopy(file: FileInfo): boolean {
  return file.location !== 'trash' && file.location !== 'snapshot';
}

/** Whether the file can be acted on at all: snapshots and read-only mounts cannot. */
export function isActionable(file: FileInfo): boolean {
  return file.location !== 'snapshot' && file.location !== 'readOnly';
}

/** A copy with other names elsewhere: removing this name frees nothing. */
export function freesNothing(file: FileInfo): boolean {
  return file.otherNames === true;
}

/**
 * The space removing the group's copies but one gives back, never more than any choice of the
 * copy that stays frees: the copies whose removal frees their space, less one.
 */
export function recoverableBytes(group: DuplicateGroup): number {
  let freeing = 0;
  for (const file of group.files) if (!freesNothing(file)) freeing += 1;
  return Math.max(freeing - 1, 0) * group.size;
}

/** Whether the user may mark the file: neither protected nor out of reach. */
export function canMark(file: FileInfo, policy: MarkingPolicy): boolean {
  return isActionable(file) && !policy.isProtected(fileId(file));
}

function seconds(file: FileInfo): number | null {
  return file.modified !== null && /^-?\d+$/.test(file.modified) ? Number(file.modified) : null;
}

const codePoints = (file: FileInfo) => [...file.path].length;

/** Whether `a` beats `b` under the rule; an unknown time never beats a known one. */
function beats(rule: KeepRule, a: FileInfo, b: FileInfo): boolean {
  switch (rule) {
    case 'oldest':
    case 'newest': {
      const [ta, tb] = [seconds(a), seconds(b)];
      if (ta === null) return false;
      if (tb === null) return true;
      return rule === 'oldest' ? ta < tb : ta > tb;
    }
    case 'shortest':
      return codePoints(a) < codePoints(b);
    case 'longest':
      return codePoints(a) > codePoints(b);
    default:
      return false;
  }
}

/**
 * Index of the copy that stays in the group: the rule's pick among the live copies that are
 * not in `selection`; -1 when every live copy is marked or there is none.
 */
export function keptIndex(group: DuplicateGroup, policy: MarkingPolicy, selection: ReadonlySet<string> = NO_SELECTION): number {
  const files = group.files;
  // The common case, without a walk: first found, nothing protected, the first copy live and unmarked.
  if (policy === DEFAULT_POLICY && files.length > 0 && isLiveCopy(files[0]) && (selection.size === 0 || !selection.has(fileId(files[0])))) {
    return 0;
  }
  const candidate = (file: FileInfo) => isLiveCopy(file) && !selection.has(fileId(file));
  const anyProtected = files.some((file) => candidate(file) && policy.isProtected(fileId(file)));
  let best = -1;
  files.forEach((file, index) => {
    if (!candidate(file)) return;
    if (anyProtected && !policy.isProtected(fileId(file))) return;
    if (best === -1 || beats(policy.rule, file, files[best])) best = index;
  });
  return best;
}

/**
 * The files "mark all but one" marks: every copy but the kept one that may be marked, and none
 * whose removal frees nothing. A group whose live copies are all marked already, or that has
 * none, gets nothing more.
 */
export function filesToMark(group: DuplicateGroup, policy: MarkingPolicy, selection: ReadonlySet<string> = NO_SELECTION): FileInfo[] {
  const kept = keptIndex(group, policy, selection);
  if (kept === -1) return [];
  return group.files.filter((file, index) => index !== kept && canMark(file, policy) && !freesNothing(file));
}
