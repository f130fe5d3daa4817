// Lossless path text. A path whose bytes are valid UTF-8 travels as that text. Any other
// path travels escaped: U+0000, then the path with every byte of an ill-formed sequence
// written %XX, "%" itself as %25, and valid UTF-8 as is. No real path holds U+0000, so an
// escaped path never equals a plain one. The wire text is a file's identity on the page;
// the display text (U+FFFD for ill-formed bytes) is only for reading.

import type { FileInfo } from './types';

const ESCAPE_MARK = '\u0000';
const encoder = new TextEncoder();
// Non-fatal: one U+FFFD per maximal ill-formed subpart. A leading BOM is part of a name.
const decoder = new TextDecoder('utf-8', { ignoreBOM: true });

/** A file's identity everywhere on the page: its wire path. */
export function fileId(file: FileInfo): string {
  return file.rawPath ?? file.path;
}

export function isEscapedPath(wirePath: string): boolean {
  return wirePath.startsWith(ESCAPE_MARK);
}

/** The exact bytes a wire path names. */
export function wirePathBytes(wirePath: string): Uint8Array {
  if (!isEscapedPath(wirePath)) return encoder.encode(wirePath);
  const bytes: number[] = [];
  const text = (from: number, to: number) => {
    if (to > from) for (const byte of encoder.encode(wirePath.slice(from, to))) bytes.push(byte);
  };
  let last = ESCAPE_MARK.length;
  for (const match of wirePath.matchAll(/%([0-9A-Fa-f]{2})/g)) {
    text(last, match.index);
    bytes.push(Number.parseInt(match[1], 16));
    last = match.index + match[0].length;
  }
  text(last, wirePath.length);
  return Uint8Array.from(bytes);
}

/** The text to show for a wire path; plain paths come back unchanged. */
export function displayPath(wirePath: string): string {
  return isEscapedPath(wirePath) ? decoder.decode(wirePathBytes(wirePath)) : wirePath;
}

// One character per byte, so prefixes compare byte by byte whichever form a path came in.
function byteString(wirePath: string): string {
  // Plain ASCII reads the same either way; an escaped path starts with U+0000.
  if (/^[\x01-\x7f]*$/.test(wirePath)) return wirePath;
  let out = '';
  for (const byte of wirePathBytes(wirePath)) out += String.fromCharCode(byte);
  return out;
}

/**
 * A test telling whether a wire path lies in one of the folders: equal to the folder or
 * below it, compared by bytes and whole components ("/a/b" is not under "/a/bc").
 */
export function underAnyFolder(folders: readonly string[]): (wirePath: string) => boolean {
  if (folders.length === 0) return () => false;
  const roots = folderRoots(folders);
  return (wirePath) => {
    const path = byteString(wirePath);
    return roots.some((root) => holds(root, path));
  };
}

function folderRoots(folders: readonly string[]): string[] {
  return folders.map((folder) => byteString(folder).replace(/\/+$/, ''));
}

const holds = (root: string, path: string) => path === root || path.startsWith(`${root}/`);

/** Index of the first of the folders that holds a wire path; -1 when none does. */
export function firstFolderHolding(folders: readonly string[]): (wirePath: string) => number {
  const roots = folderRoots(folders);
  return (wirePath) => {
    const path = byteString(wirePath);
    return roots.findIndex((root) => holds(root, path));
  };
}

/** Index of the longest of the folders that holds a wire path (the scanned folder it was found in); -1 when none does. */
export function longestFolderHolding(folders: readonly string[]): (wirePath: string) => number {
  const roots = folderRoots(folders);
  return (wirePath) => {
    const path = byteString(wirePath);
    let best = -1;
    roots.forEach((root, index) => {
      if (holds(root, path) && (best === -1 || root.length > roots[best].length)) best = index;
    });
    return best;
  };
}

/** Whether one of the folders lies inside another. */
export function anyNested(folders: readonly string[]): boolean {
  const roots = folderRoots(folders);
  return roots.some((path, index) => roots.some((root, other) => other !== index && holds(root, path)));
}

/** The folder of a wire path, as a wire path ("/" for a file at the top). */
export function wireParent(wirePath: string): string {
  const slash = wirePath.lastIndexOf('/');
  const head = wirePath.slice(0, Math.max(slash, 0));
  return head === '' || head === ESCAPE_MARK ? '/' : head;
}
