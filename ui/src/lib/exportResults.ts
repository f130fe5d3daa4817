// The results as a file, saved where the user chooses: CSV in exactly the form of
// pairwick-cli --csv, or JSON in the form of a scan result. Both hold the groups as the page
// has them, so files deleted or replaced since the scan are no longer in them.

import { get } from 'svelte/store';
import { saveExport } from './bridge';
import { scanStore, type ScanState } from './stores';
import type { DuplicateGroup, ExportFormat, ScanResult } from './types';

export const EXPORT_NAMES: Record<ExportFormat, string> = {
  csv: 'pairwick-duplicates.csv',
  json: 'pairwick-duplicates.json',
};

// RFC 4180: a field holding a comma, a double quote, CR or LF is quoted, its quotes doubled.
function csvField(text: string): string {
  return /[",\r\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

/**
 * The header "group,hash,size,path,modified", then a line per file: the group's number from 1,
 * the path's display text, the time in decimal seconds or empty. Lines end with LF.
 */
export function toCsv(groups: readonly DuplicateGroup[]): string {
  let out = 'group,hash,size,path,modified\n';
  groups.forEach((group, index) => {
    for (const file of group.files) {
      out += `${index + 1},${group.hash},${file.size},${csvField(file.path)},${file.modified ?? ''}\n`;
    }
  });
  return out;
}

/** The scan result the groups make now, with its totals counted again. */
export function currentResult(s: Pick<ScanState, 'duplicateGroups' | 'totalFilesScanned' | 'errors' | 'durationMs'>): ScanResult {
  let files = 0;
  let wasted = 0;
  const duplicateGroups = s.duplicateGroups.map(({ hash, size, files: list }) => {
    files += list.length;
    wasted += Math.max(list.length - 1, 0) * size;
    // Keys in the scan's order; rawPath only where the name is not UTF-8.
    const copies = list.map(({ path, size: bytes, modified, rawPath }) => ({
      path,
      size: bytes,
      modified,
      ...(rawPath !== undefined && { rawPath }),
    }));
    return { hash, size, files: copies };
  });
  return {
    duplicateGroups,
    totalFilesScanned: s.totalFilesScanned,
    totalDuplicatesFound: files,
    totalWastedSpace: wasted,
    errors: s.errors.map(({ path, message }) => ({ path, message })),
    durationMs: s.durationMs,
  };
}

/** Compact, as pairwick-cli --json prints a result, with a final line end. */
export function toJson(s: Parameters<typeof currentResult>[0]): string {
  return `${JSON.stringify(currentResult(s))}\n`;
}

/** Saves the results through the save dialog: the saved wire path, or null when cancelled. */
export function exportResults(format: ExportFormat): Promise<string | null> {
  const scan = get(scanStore);
  const content = format === 'csv' ? toCsv(scan.duplicateGroups) : toJson(scan);
  return saveExport(format, content, EXPORT_NAMES[format]);
}
