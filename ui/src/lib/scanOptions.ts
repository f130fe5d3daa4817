// The scan request built from the folder settings.

import type { FolderSettings, SizeUnit } from './stores';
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

/** Skip patterns, one per line or comma-separated, each trimmed; blanks and repeats dropped. */
export function parseSkipPatterns(text: string): string[] {
  const patterns = text
    .split(/[\n,]/)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '');
  return [...new Set(patterns)];
}

/**
 * What "Skip caches, the trash and build folders" fills in: folders a program makes and can make
 * again, with names no one gives a folder of their own. Plain names match at any depth.
 */
export const CACHE_AND_BUILD_PATTERNS: readonly string[] = [
  '.cache',
  '**/.local/share/Trash',
  '.Trash',
  '.Trash-*',
  'node_modules',
  '.git',
  '.svn',
  '.hg',
  '__pycache__',
  '.pytest_cache',
  '.mypy_cache',
  '.tox',
  '.venv',
  '.gradle',
  '.npm',
];

/** The skip text with the preset's patterns added after the ones already there. */
export function withCacheAndBuildPatterns(text: string): string {
  const present = parseSkipPatterns(text);
  const missing = CACHE_AND_BUILD_PATTERNS.filter((pattern) => !present.includes(pattern));
  if (missing.length === 0) return text;
  const kept = text.replace(/\s+$/, '');
  return [...(kept === '' ? [] : [kept]), ...missing].join('\n');
}

const toBytes = (value: number | null | undefined, unit: SizeUnit | undefined) =>
  value !== null && value !== undefined && value > 0 ? value * (unit === 'MB' ? 1048576 : 1024) : undefined;

export function buildScanOptions(settings: FolderSettings): ScanOptions {
  const { useIncludeMode } = settings;
  const minFileSize = toBytes(settings.minFileSize, settings.sizeUnit);
  const maxFileSize = toBytes(settings.maxFileSize, settings.maxSizeUnit);
  const extensions = parseExtensions(useIncludeMode ? settings.includeExtensions : settings.excludeExtensions);
  const skipPatterns = parseSkipPatterns(settings.skipPatterns ?? '');
  // Keys in the order of the request record; an omitted key is absent, never null. The newer
  // keys go only when they ask for something other than a plain scan.
  return {
    rootPaths: [...settings.folders],
    ...(minFileSize !== undefined && { minFileSize }),
    ...(extensions && { [useIncludeMode ? 'includeExtensions' : 'excludeExtensions']: extensions }),
    followSymlinks: settings.followSymlinks,
    ...(skipPatterns.length > 0 && { skipPatterns }),
    ...(maxFileSize !== undefined && { maxFileSize }),
    ...(settings.includeHidden === false && { includeHidden: false }),
    ...(settings.oneFileSystem === true && { oneFileSystem: true }),
    ...(settings.acrossRootsOnly === true && { acrossRootsOnly: true }),
    ...(settings.diskMode !== undefined && settings.diskMode !== 'auto' && { diskMode: settings.diskMode }),
    ...(settings.useCache === true && { useCache: true }),
  };
}

/** A filter counts as set even when it is not sent (blank text, the inactive mode's list). */
export function hasActiveFilters(settings: FolderSettings): boolean {
  return (
    (settings.minFileSize !== null && settings.minFileSize !== 0) ||
    settings.includeExtensions !== '' ||
    settings.excludeExtensions !== '' ||
    settings.followSymlinks ||
    (settings.skipPatterns ?? '') !== '' ||
    (settings.maxFileSize !== null && settings.maxFileSize !== undefined && settings.maxFileSize !== 0) ||
    settings.includeHidden === false ||
    settings.oneFileSystem === true ||
    settings.acrossRootsOnly === true
  );
}
