// What a bulk deletion or replacement takes, and what it leaves, by folder: a list of 1,946 names
// tells nobody that the copies kept are the backup's and the originals go.

import { planDeletion } from './cleanup';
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

/** A path's folder for the summary: the deepest scanned folder holding it, else its own folder. */
function folderOf(roots: Array<{ text: string; name: string }>): (wirePath: string) => string {
  return (wirePath) => {
    const text = displayPath(wirePath);
    let best: { text: string; name: string } | null = null;
    for (const root of roots) {
      if ((text === root.text || text.startsWith(`${root.text}/`)) && (!best || root.text.length > best.text.length)) best = root;
    }
    if (best) return best.name;
    const own = parts(text).slice(0, -1);
    return own.length === 0 ? '/' : `${own[own.length - 1]}/`;
  };
}

function counted(names: string[]): FolderCount[] {
  const counts = new Map<string, number>();
  for (const name of names) counts.set(name, (counts.get(name) ?? 0) + 1);
  return [...counts]
    .map(([folder, count]) => ({ folder, count }))
    .sort((a, b) => b.count - a.count || a.folder.localeCompare(b.folder));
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
  const folder = folderOf(roots.map((root) => ({ text: trim(displayPath(root)), name: names.get(root)! })));
  const plan = planDeletion(groups, paths, policy, selection);
  const keeps = new Set<string>();
  let bytes = 0;
  for (const entry of plan.verify) {
    bytes += entry.size;
    if (entry.keep !== null) keeps.add(entry.keep);
  }
  return {
    from: counted(plan.filePaths.map(folder)),
    bytes,
    kept: counted([...keeps].map(folder)),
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
