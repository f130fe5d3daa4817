// Replacing marked files by links to their group's kept copy: each path stays and reads the same
// bytes, and the space of the copy comes back. The request carries the same checks as a
// deletion; the copy a file is linked to is the one a deletion would check it against, so it is
// never a file of the same request. A group whose every copy is marked has nothing to link to:
// its files are listed as failures here and never sent.

import { get } from 'svelte/store';
import { trackAction } from './actionProgress';
import { replaceFiles } from './bridge';
import { bytesOf, planDeletion } from './cleanup';
import type { MarkingPolicy } from './keepRule';
import { readFailure } from './scanStatus';
import { cleanupStore, folderStore, markingPolicyOf, scanStore } from './stores';
import type { DeleteFailure, DuplicateGroup, LinkKind, ReplaceResult, VerifyEntry } from './types';

export const LINK_KINDS: ReadonlyArray<{ kind: LinkKind; label: string; hint: string }> = [
  { kind: 'hardlink', label: 'Hard links', hint: 'One file on disk under every path; same file system only' },
  { kind: 'clone', label: 'Shared blocks (reflink)', hint: 'Each file keeps its own permissions and times; btrfs or XFS' },
];

export const NO_KEPT_COPY = 'No kept copy to link to';

export interface ReplacementPlan {
  /** The requested paths that can be linked, in request order. */
  filePaths: string[];
  /** One entry per path; `keep` is the copy it will be linked to. */
  verify: VerifyEntry[];
  /** Requested files of a group that has no copy left to link to. */
  unlinkable: DeleteFailure[];
}

export function planReplacement(
  groups: DuplicateGroup[],
  paths: string[],
  policy: MarkingPolicy,
  selection: ReadonlySet<string>,
): ReplacementPlan {
  const plan = planDeletion(groups, paths, policy, selection);
  const verify = plan.verify.filter((entry) => entry.keep !== null);
  const unlinkable = plan.verify.filter((entry) => entry.keep === null).map(({ path }) => ({ path, reason: NO_KEPT_COPY }));
  return { filePaths: verify.map((entry) => entry.path), verify, unlinkable };
}

/** The failures of both kinds, in request order. */
function inRequestOrder(paths: string[], failures: DeleteFailure[]): DeleteFailure[] {
  const position = new Map(paths.map((path, index) => [path, index]));
  return [...failures].sort((a, b) => (position.get(a.path) ?? 0) - (position.get(b.path) ?? 0));
}

/**
 * Replaces the files by links of `kind`. A replaced file no longer takes space of its own, so
 * it leaves its group as a deleted one does (a group of hard links is one file on disk); the
 * failures are listed. A call that fails as a whole lists every file and rejects with its value.
 */
export async function replaceChecked(paths: string[], kind: LinkKind): Promise<ReplaceResult> {
  const scan = get(scanStore);
  const settings = get(folderStore);
  const plan = planReplacement(scan.duplicateGroups, paths, markingPolicyOf(settings), scan.selectedForDeletion);
  let outcome: ReplaceResult = { replaced: [], failed: [] };
  if (plan.filePaths.length > 0) {
    try {
      const checks = { verify: plan.verify, protectedFolders: settings.protectedFolders ?? [], roots: scan.roots };
      outcome = await trackAction(
        'replace',
        plan.filePaths.length,
        () => replaceFiles(plan.filePaths, kind, checks),
        (result) => ({ action: 'replace', count: result.replaced.length, bytes: bytesOf(plan.verify, result.replaced) }),
      );
    } catch (err) {
      const { message } = readFailure(err);
      const all = [...plan.unlinkable, ...plan.filePaths.map((path) => ({ path, reason: message }))];
      cleanupStore.reportFailures('replace', inRequestOrder(paths, all), []);
      throw err;
    }
  }
  if (outcome.replaced.length > 0) scanStore.removeDeletedFiles(outcome.replaced);
  const failed = inRequestOrder(paths, [...plan.unlinkable, ...outcome.failed]);
  cleanupStore.reportFailures('replace', failed, outcome.replaced);
  return { replaced: outcome.replaced, failed };
}

const files = (count: number) => `${count} file${count === 1 ? '' : 's'}`;

export function replaceQuestion(count: number, kind: LinkKind): string {
  return kind === 'hardlink'
    ? `Replace ${files(count)} with hard links to their kept copies?`
    : `Make ${files(count)} share the blocks of their kept copies?`;
}

/** The dialog's warning when some groups have every copy marked. */
export function unlinkableLine(groups: number): string {
  return groups === 1
    ? 'Every copy is marked in 1 group: with no kept copy to link to, its files stay as they are.'
    : `Every copy is marked in ${groups} groups: with no kept copy to link to, their files stay as they are.`;
}

export interface ReplaceCounts {
  replaced: number;
  failed: number;
}

export function replaceResultLine(counts: ReplaceCounts): { text: string; ok: boolean } {
  if (counts.failed === 0) return { text: `Replaced ${files(counts.replaced)} with links`, ok: true };
  if (counts.replaced === 0) return { text: 'Failed to replace files', ok: false };
  return { text: `Replaced ${files(counts.replaced)}, ${counts.failed} failed`, ok: false };
}
