// Texts of the deletion flow.

export interface DeleteCounts {
  deleted: number;
  failed: number;
}

export function deleteResultLine(counts: DeleteCounts): { text: string; ok: boolean } {
  if (counts.failed === 0) return { text: `Successfully deleted ${counts.deleted} files`, ok: true };
  if (counts.deleted === 0) return { text: 'Failed to delete files', ok: false };
  return { text: `Deleted ${counts.deleted} files, ${counts.failed} failed`, ok: false };
}

export function confirmQuestion(count: number, useTrash: boolean): string {
  const action = useTrash ? 'move to trash' : 'permanently delete';
  return `Are you sure you want to ${action} ${count} file${count === 1 ? '' : 's'}?`;
}

export const CONFIRM_LIST_LIMIT = 10;

const files = (count: number) => `${count} file${count === 1 ? '' : 's'}`;

/** The dialog's warning when a request leaves no copy of some groups. */
export function everyCopyLine(groups: number): string {
  return groups === 1
    ? 'Every copy is marked in 1 group: no copy of it will remain.'
    : `Every copy is marked in ${groups} groups: no copy of them will remain.`;
}

const FAILED_VERB = { delete: 'deleted', restore: 'restored', replace: 'replaced' } as const;

export function failureTitle(kind: keyof typeof FAILED_VERB, count: number): string {
  return `${files(count)} could not be ${FAILED_VERB[kind]}`;
}

export function trashBatchLine(count: number, folders = false): string {
  return `Moved ${folders ? `${count} folder${count === 1 ? '' : 's'}` : files(count)} to the trash`;
}

// The system's "No such file or directory": the file had gone before the action reached it.
const GONE = /\(os error 2\)$/;

/** Whether a failure only says the file was no longer there: it leaves the list instead. */
export const alreadyGone = (reason: string) => GONE.test(reason);

/** The note for files a deletion found already gone. */
export function goneLine(count: number): string {
  return count === 1 ? '1 file was already gone and left the list' : `${files(count)} were already gone and left the list`;
}
