// Which copy of a group stays. The keep rule picks it; a file in a protected folder is
// always kept, so among protected files the rule picks the first, and nothing protected
// is ever marked. Ties go to the copy found first.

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

/** Index of the copy that stays in the group. */
export function keptIndex(group: DuplicateGroup, policy: MarkingPolicy): number {
  if (policy === DEFAULT_POLICY) return group.files.length > 0 ? 0 : -1;
  const anyProtected = group.files.some((file) => policy.isProtected(fileId(file)));
  let best = -1;
  group.files.forEach((file, index) => {
    if (anyProtected && !policy.isProtected(fileId(file))) return;
    if (best === -1 || beats(policy.rule, file, group.files[best])) best = index;
  });
  return best;
}

/** The files "mark all but one" marks: every copy but the kept one, never a protected one. */
export function filesToMark(group: DuplicateGroup, policy: MarkingPolicy): FileInfo[] {
  const kept = keptIndex(group, policy);
  return group.files.filter((file, index) => index !== kept && !policy.isProtected(fileId(file)));
}
