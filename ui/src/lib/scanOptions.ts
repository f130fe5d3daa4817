// The scan request built from the folder settings.

import type { FolderSettings } from './stores';
import type { ScanOptions } from './types';

/**
 * Parses a comma-separated extension text; undefined when the text is blank,
 * so the key is left out of the request.
 */
export function parseExtensions(text: string): string[] | undefined {
  const trimmed = text.trim();
  if (trimmed === '') return undefined;
  return trimmed
    .split(',')
    .map((piece) => piece.trim().toLowerCase())
    .map((piece) => (piece.startsWith('.') ? piece.slice(1) : piece))
    .filter((piece) => piece !== '');
}

export function buildScanOptions(settings: FolderSettings): ScanOptions {
  const { minFileSize, sizeUnit, useIncludeMode } = settings;
  const extensions = parseExtensions(useIncludeMode ? settings.includeExtensions : settings.excludeExtensions);
  // Keys in the order of the request record; an omitted key is absent, never null.
  return {
    rootPaths: [...settings.folders],
    ...(minFileSize !== null && minFileSize > 0 && { minFileSize: minFileSize * (sizeUnit === 'MB' ? 1048576 : 1024) }),
    ...(extensions && { [useIncludeMode ? 'includeExtensions' : 'excludeExtensions']: extensions }),
    followSymlinks: settings.followSymlinks,
    ...(settings.diskMode !== undefined && settings.diskMode !== 'auto' && { diskMode: settings.diskMode }),
  };
}

/** A filter counts as set even when it is not sent (blank text, the inactive mode's list). */
export function hasActiveFilters(settings: FolderSettings): boolean {
  return (
    (settings.minFileSize !== null && settings.minFileSize !== 0) ||
    settings.includeExtensions !== '' ||
    settings.excludeExtensions !== '' ||
    settings.followSymlinks
  );
}
