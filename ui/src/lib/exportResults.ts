// The results as a file, saved where the user chooses: CSV in exactly the form of
// pairwick-cli --csv, or JSON in the form of a scan result. Both hold the groups as the page
// has them, so files deleted or replaced since the scan are no longer in them.

import { get } from 'svelte/store';
import { saveExport } from './bridge';
import { recoverableBytes } from './keepRule';
import { scanStore, type ScanState } from './stores';
import type { DuplicateGroup, ExportFormat, ScanResult } from './types';

export const EXPORT_NAMES: Record<ExportFormat, string> = {
  csv: 'pairwick-duplicates.csv',
  json: 'pairwick-duplicates.json',
};

/**
 * A path as one unambiguous line, as pairwick-cli's listing writes it: a backslash doubled, LF,
 * TAB and CR as \n, \t, \r, other C0 controls, DEL and C1 controls (as their UTF-8 bytes) as \xHH.
 */
export function escapeControls(text: string): string {
  let out = '';
  for (const char of text) {
    const code = char.codePointAt(0) ?? 0;
    if (char === '\\') out += '\\\\';
    else if (char === '\n') out += '\\n';
    else if (char === '\t') out += '\\t';
    else if (char === '\r') out += '\\r';
    else if (code < 0x20 || code === 0x7f) out += `\\x${code.toString(16).padStart(2, '0')}`;
    else if (code >= 0x80 && code <= 0x9f) out += `\\xc2\\x${code.toString(16)}`;
    else out += char;
  }
  return out;
}

// Escaped first, so no CR or LF is left; a comma or a double quote still quotes the field (RFC 4180).
function csvField(text: string): string {
  // A cell that starts as a spreadsheet formula would gets a ' first, the usual guard.
  const escaped = (/^[=+\-@\t\r]/.test(text) ? "'" : '') + escapeControls(text);
  return /[",]/.test(escaped) ? `"${escaped.replaceAll('"', '""')}"` : escaped;
}

/**
 * The header "group,hash,size,path,modified,rawPath", then a line per file: the group's number
 * from 1, the path's display text escaped, the time in decimal seconds or empty, and the
 * lossless wire form of a name that is not UTF-8 (escaped the same way), else empty. Lines end with LF.
 */
export function toCsv(groups: readonly DuplicateGroup[]): string {
  let out = 'group,hash,size,path,modified,rawPath\n';
  groups.forEach((group, index) => {
    for (const file of group.files) {
      const raw = file.rawPath === undefined ? '' : csvField(file.rawPath);
      out += `${index + 1},${group.hash},${file.size},${csvField(file.path)},${file.modified ?? ''},${raw}\n`;
    }
  });
  return out;
}

/** The scan result the groups make now, with its totals counted again. */
export function currentResult(
  s: Pick<ScanState, 'duplicateGroups' | 'totalFilesScanned' | 'errors' | 'durationMs'> & Partial<Pick<ScanState, 'roots'>>,
): ScanResult {
  let files = 0;
  let wasted = 0;
  const duplicateGroups = s.duplicateGroups.map(({ hash, size, files: list }) => {
    files += list.length;
    wasted += recoverableBytes({ hash, size, files: list });
    // Keys in the scan's order; identity where the scan gave one, otherNames only where it is
    // true, rawPath only where the name is not UTF-8.
    const copies = list.map(({ path, size: bytes, modified, identity, otherNames, rawPath }) => ({
      path,
      size: bytes,
      modified,
      ...(identity !== undefined && { identity }),
      ...(otherNames === true && { otherNames }),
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
    roots: (s.roots ?? []).map(({ path, identity }) => ({ path, identity })),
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
