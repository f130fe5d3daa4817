// What a bulk deletion or replacement takes, and what it leaves, by folder: a list of 1,946 names
// tells nobody that the copies kept are the backup's and the originals go.

import { get } from 'svelte/store';
import { bulkOthers, outlineDeletion } from './cleanup';
import { formatBytes, formatNumber } from './format';
import type { MarkingPolicy } from './keepRule';
import { displayPath, fileId } from './paths';
import { inSlices, plainGroup } from './selection';
import { folderStore, scanStore } from './stores';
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

  constructor(readonly roots: readonly string[], names: Map<string, string> = folderNames(roots)) {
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

  /** Adds one to the tally (counts by folder number) of the path's folder. */
  add(tally: number[], wirePath: string): void {
    const number = this.#folderOf(wirePath);
    tally[number] = (tally[number] ?? 0) + 1;
  }

  /** The tally as folders, most first. */
  named(tally: readonly number[]): FolderCount[] {
    const counts: FolderCount[] = [];
    tally.forEach((count, number) => {
      if (count > 0) counts.push({ folder: this.#names[number], count });
    });
    return counts.sort((a, b) => b.count - a.count || a.folder.localeCompare(b.folder));
  }

  /** The paths by folder, most first. */
  count(paths: readonly string[], tally: number[] = []): FolderCount[] {
    for (const path of paths) this.add(tally, path);
    return this.named(tally);
  }
}

const sameRoots = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((root, index) => root === b[index]);

// "Delete All Duplicates" under the default policy takes every copy but the first of each plain
// group. Its counts by folder are made ahead, a slice of files per task once the groups are in, as
// its marks are (see selection.ts): counting 400,000 paths at the click would take most of the
// time the dialog has. The few groups that are not plain are counted at the click.

class PreparedCounts {
  readonly folders: FolderCounter;
  readonly from: number[] = [];
  readonly kept: number[] = [];
  #group = 0;
  #file = 1;
  #stop: () => void;

  constructor(
    readonly groups: DuplicateGroup[],
    roots: readonly string[],
  ) {
    this.folders = new FolderCounter(roots);
    this.#stop = inSlices((budget) => {
      this.#step(budget);
      return this.#group >= this.groups.length;
    });
  }

  #step(budget: number): void {
    while (this.#group < this.groups.length && budget > 0) {
      const group = this.groups[this.#group];
      const files = group.files;
      if (this.#file === 1) {
        if (files.length < 2 || !plainGroup(group)) {
          this.#group += 1;
          budget -= 1;
          continue;
        }
        this.folders.add(this.kept, fileId(files[0]));
      }
      const stop = Math.min(files.length, this.#file + budget);
      budget -= stop - this.#file;
      for (; this.#file < stop; this.#file++) this.folders.add(this.from, fileId(files[this.#file]));
      if (this.#file >= files.length) {
        this.#group += 1;
        this.#file = 1;
      }
    }
  }

  /** The counts of every plain group, made now if the tasks have not got there yet. */
  finish(): this {
    this.#stop();
    this.#step(Infinity);
    return this;
  }

  cancel(): void {
    this.#stop();
  }
}

let prepared: PreparedCounts | null = null;

// Every new list of groups gets its counts made ahead, for the folders scanned then.
scanStore.subscribe((s) => prepareSummary(s.duplicateGroups, get(folderStore).folders));

/** Starts counting ahead what "Delete All Duplicates" would take from `groups`, when they are a new list. */
function prepareSummary(groups: DuplicateGroup[], roots: readonly string[]): void {
  if (prepared?.groups === groups && sameRoots(prepared.folders.roots, roots)) return;
  prepared?.cancel();
  prepared = groups.length > 0 ? new PreparedCounts(groups, roots) : null;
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
  const others = bulkOthers(groups, paths, policy, selection);
  const counts = others && prepared?.groups === groups && sameRoots(prepared.folders.roots, roots) ? prepared.finish() : null;
  if (others && counts) {
    return {
      from: counts.folders.count(others.paths, counts.from.slice()),
      bytes: others.bytes,
      kept: counts.folders.count(others.keeps, counts.kept.slice()),
      protectedFolders: protectedFolders.filter((path) => names.has(path)).map((path) => names.get(path)!),
    };
  }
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
