// Text formatters shared by every panel.

const BYTE_UNITS = ['Bytes', 'KB', 'MB', 'GB', 'TB', 'PB', 'EB', 'ZB', 'YB'];

/**
 * Rounds to `decimals` places with exact halves going up. Shifting through the
 * decimal exponent keeps 1.15 a half (toFixed would see 1.1499999...).
 */
export function roundHalfUp(value: number, decimals: number): number {
  const shift = (x: number, places: number): number => {
    const [mantissa, exponent = '0'] = String(x).split('e');
    return Number(`${mantissa}e${Number(exponent) + places}`);
  };
  return shift(Math.round(shift(value, decimals)), -decimals);
}

export function formatBytes(bytes: number, decimals = 2): string {
  if (bytes === 0) return '0 Bytes';
  const places = Math.max(0, Math.trunc(decimals));
  const index = Math.min(Math.max(Math.floor(Math.log(bytes) / Math.log(1024)), 0), BYTE_UNITS.length - 1);
  const value = roundHalfUp(bytes / Math.pow(1024, index), places);
  return `${value} ${BYTE_UNITS[index]}`;
}

export function formatDuration(ms: number): string {
  if (ms < 1000) return `${ms}ms`;
  if (ms / 1000 < 60) return `${roundHalfUp(ms / 1000, 1).toFixed(1)}s`;
  let minutes = Math.floor(ms / 60000);
  let seconds = roundHalfUp((ms % 60000) / 1000, 0);
  if (seconds === 60) {
    minutes += 1;
    seconds = 0;
  }
  return `${minutes}m ${seconds}s`;
}

export function formatNumber(value: number): string {
  return value.toLocaleString();
}

export function pluralize(count: number, singular: string, plural?: string): string {
  const word = count === 1 ? singular : (plural ?? `${singular}s`);
  return `${formatNumber(count)} ${word}`;
}

export function formatDate(modified: string | null | undefined): string {
  if (modified == null || modified.trim() === '') return 'Unknown';
  const seconds = Number(modified);
  if (!Number.isFinite(seconds)) return 'Unknown';
  const date = new Date(seconds * 1000);
  return Number.isNaN(date.getTime()) ? 'Unknown' : date.toLocaleString();
}

export function truncateHash(hash: string, maxLength = 8): string {
  return hash.length <= maxLength ? hash : `${hash.slice(0, maxLength)}...`;
}

// The last piece between separators; walked by hand, since lists of 200,000 groups ask it for
// every group when they sort by name.
export function getFileName(path: string): string {
  let end = path.length;
  while (end > 0 && (path[end - 1] === '/' || path[end - 1] === '\\')) end -= 1;
  let start = end;
  while (start > 0 && path[start - 1] !== '/' && path[start - 1] !== '\\') start -= 1;
  return path.slice(start, end);
}

export function getParentDir(path: string): string {
  // Most paths hold no backslash: one cut instead of splitting the whole path (a group of
  // 900,000 files asks for every file's folder).
  if (!path.includes('\\')) return path.slice(0, Math.max(path.lastIndexOf('/'), 0)) || '/';
  const pieces = path.split(/[\\/]/);
  pieces.pop();
  return pieces.join('/') || '/';
}
