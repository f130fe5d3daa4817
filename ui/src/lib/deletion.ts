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
