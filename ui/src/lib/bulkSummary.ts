// What a bulk deletion or replacement takes, and what it leaves, by folder: a list of 1,946 names
// tells nobody that the copies kept are the backup's and the originals go.

import { outlineDeletion } from './cleanup';
import { formatBytes, formatNumber } from './format';
import type { MarkingPolicy } from './keepRule';
import { displayPath } from './paths';
import type { DuplicateGroup } from './types';

export interface FolderCount {
  /** Short name with a trailing slash: "Pictures/". */
  folder: string;
  count: number;
}

export interface BulkSummary {
  /** Files of the request by folder, most first. */
  from: FolderCount[];
  /** Bytes of the requested files found in the groups. */
  bytes: number;
  /** The copies that stay (one per group touched) by folder, most first. */
  kept: FolderCount[];
  /** Short names of the protected folders. */
  protectedFolders: string[];
}

/** Folders named in a line before the rest are counted as "and N more folders". */
export const FOLDERS_NAMED = 3;

const trim = (path: string) => path.replace(/\/+$/, '');
const parts = (path: string) => trim(path).split('/').filter((part) => part !== '');

/**
 * Names the scanned folders by their last component, or by as many components as tell them
 * apart (two folders named Pictures read "ann/Pictures/" and "backup/Pictures/").
 */
export function folderNames(roots: readonly string[]): Map<string, string> {
  const texts = roots.map((root) => trim(displayPath(root)));
  const names = new Map<string, string>();
  texts.forEach((text, index) => {
    const own = parts(text);
    let depth = 1;
    const clash = (d: number) =>
      texts.some((other, j) => j !== index && other !== text && parts(other).slice(-d).join('/') === own.slice(-d).join('/'));
    while (depth < own.length && clash(depth)) depth += 1;
    names.set(roots[index], own.length === 0 ? '/' : `${own.slice(-depth).join('/')}/`);
  });
  return names;
}

/**
 * Counts paths by their folder for the summary: the deepest scanned folder holding each, else its
 * own folder. Counted by the folder's number, not its name: a summary can count 400,000 paths,
 * and a lookup by name for each costs more than all the rest.
 */
class FolderCounter {
  readonly #names: string[] = [];
  readonly #numbers = new Map<string, number>();
  readonly #roots: Array<{ text: string; prefix: string; number: number }>;
  #counts: number[] = [];

  constructor(roots: readonly string[], names: Map<string, string>) {
    // Deepest first, so the first folder that holds a path is the one it is counted in.
    this.#roots = roots
      .map((root) => {
        const text = trim(displayPath(root));
        return { text, prefix: `${text}/`, number: this.#number(names.get(root)!) };
      })
      .sort((a, b) => b.text.length - a.text.length);
  }

  #number(name: string): number {
    let number = this.#numbers.get(name);
    if (number === undefined) {
      number = this.#names.length;
      this.#names.push(name);
      this.#numbers.set(name, number);
    }
    return number;
  }

  #folderOf(wirePath: string): number {
    const text = displayPath(wirePath);
    for (const root of this.#roots) if (text.startsWith(root.prefix) || text === root.text) return root.number;
    const own = parts(text).slice(0, -1);
    return this.#number(own.length === 0 ? '/' : `${own[own.length - 1]}/`);
  }

  /** The paths by folder, most first. */
  count(paths: readonly string[]): FolderCount[] {
    this.#counts = [];
    for (const path of paths) {
      const number = this.#folderOf(path);
      this.#counts[number] = (this.#counts[number] ?? 0) + 1;
    }
    const counts: FolderCount[] = [];
    this.#counts.forEach((count, number) => counts.push({ folder: this.#names[number], count }));
    return counts.sort((a, b) => b.count - a.count || a.folder.localeCompare(b.folder));
  }
}

export function summarizeRequest(
  groups: DuplicateGroup[],
  paths: string[],
  roots: readonly string[],
  protectedFolders: readonly string[],
  policy: MarkingPolicy,
  selection: ReadonlySet<string>,
): BulkSummary {
  const names = folderNames(roots);
  const folders = new FolderCounter(roots, names);
  const outline = outlineDeletion(groups, paths, policy, selection);
  return {
    from: folders.count(outline.paths),
    bytes: outline.bytes,
    kept: folders.count(outline.keeps),
    protectedFolders: protectedFolders.filter((path) => names.has(path)).map((path) => names.get(path)!),
  };
}

function listed(counts: FolderCount[], first: (c: FolderCount) => string, rest: (c: FolderCount) => string): string {
  const named = counts.slice(0, FOLDERS_NAMED).map((c, index) => (index === 0 ? first(c) : rest(c)));
  const more = counts.length - FOLDERS_NAMED;
  if (more > 0) named.push(`and ${more} more folder${more === 1 ? '' : 's'}`);
  return named.join(' · ');
}

/** "1,728 files from Pictures/ · 96 from Music old laptop/ · and 3 more folders" */
export function fromLine(counts: FolderCount[]): string {
  return listed(
    counts,
    (c) => `${formatNumber(c.count)} file${c.count === 1 ? '' : 's'} from ${c.folder}`,
    (c) => `${formatNumber(c.count)} from ${c.folder}`,
  );
}

/** "Kept: 1,700 copies in backup/ · 40 in Videos/" */
export function keptLine(counts: FolderCount[]): string {
  return `Kept: ${listed(
    counts,
    (c) => `${formatNumber(c.count)} cop${c.count === 1 ? 'y' : 'ies'} in ${c.folder}`,
    (c) => `${formatNumber(c.count)} in ${c.folder}`,
  )}`;
}

export function totalLine(bytes: number): string {
  return `Total: ${formatBytes(bytes)}`;
}

export function protectedLine(folders: string[]): string {
  return `Protected, never touched: ${folders.join(' · ')}`;
}
