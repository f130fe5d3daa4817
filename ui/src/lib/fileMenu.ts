// The menu a file row opens on right-click (or the menu key), and what its items do. One menu
// exists for the whole page; a row only asks for it.

import { get, writable } from 'svelte/store';
import { openFile, showInFolder } from './bridge';
import { listQuery, scopeGroups } from './listScope';
import { fileId, wireParent } from './paths';
import { folderStore, markingPolicy, scanStore, type FolderSettings } from './stores';
import type { FileInfo } from './types';

export interface FileMenuRequest {
  file: FileInfo;
  x: number;
  y: number;
  /** Where focus goes back when the menu closes. */
  returnFocus: HTMLElement | null;
}

export const fileMenu = writable<FileMenuRequest | null>(null);

export function showFileMenu(event: MouseEvent, file: FileInfo): void {
  event.preventDefault();
  const from = event.currentTarget instanceof HTMLElement ? event.currentTarget : null;
  // The menu key fires at the focused element with no pointer place: the menu opens by the row.
  let { clientX: x, clientY: y } = event;
  if (x === 0 && y === 0 && from) {
    const box = from.getBoundingClientRect();
    x = box.left + 24;
    y = box.top + box.height / 2;
  }
  fileMenu.set({ file, x, y, returnFocus: (document.activeElement as HTMLElement | null) ?? from });
}

// A failure is the backend's own text; it says which file and why.
function reportFailure(err: unknown): void {
  window.alert(typeof err === 'string' ? err : String(err));
}

export function openResultFile(file: FileInfo): void {
  openFile(fileId(file)).catch(reportFailure);
}

export function showResultFile(file: FileInfo): void {
  showInFolder(fileId(file)).catch(reportFailure);
}

/** Puts the file's path (as shown) on the clipboard; false when the page may not write it. */
export async function copyPath(file: FileInfo): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(file.path);
    return true;
  } catch {
    // An older engine, or no clipboard permission: the selection way still works in a gesture.
    const field = document.createElement('textarea');
    field.value = file.path;
    field.style.cssText = 'position:fixed;opacity:0';
    document.body.append(field);
    field.select();
    const copied = document.execCommand('copy');
    field.remove();
    return copied;
  }
}

/** Protects a folder or lifts its protection; files that are always kept cannot stay marked. */
export function protectFolder(folder: string, protect: boolean): void {
  folderStore.setProtected(folder, protect);
  if (protect) scanStore.unmarkProtected(get(markingPolicy));
}

/** Marks the copies in the file's folder (at any depth) over the groups in scope, as the Mark menu does. */
function markInFolderOf(file: FileInfo): void {
  const scan = get(scanStore);
  scanStore.markInFolder(get(markingPolicy), scopeGroups(scan.duplicateGroups, get(listQuery).filter), wireParent(fileId(file)));
}

export interface FileMenuItem {
  label: string;
  run: (file: FileInfo) => void;
  /** A setting of the folder, on or off; absent for a command. */
  checked?: boolean;
  /** Starts a new section of the menu. */
  section?: boolean;
}

/** The menu's items for `file`: the file's own, then its folder's. */
export function fileMenuItems(file: FileInfo, settings: FolderSettings): FileMenuItem[] {
  const folder = wireParent(fileId(file));
  const keepsHere = (settings.preferredFolders ?? []).includes(folder);
  const isProtected = (settings.protectedFolders ?? []).includes(folder);
  return [
    { label: 'Open', run: openResultFile },
    { label: 'Show in Folder', run: showResultFile },
    { label: 'Copy Path', run: (f) => void copyPath(f) },
    { label: 'Keep copies here', checked: keepsHere, section: true, run: () => folderStore.setPreferred(folder, !keepsHere) },
    { label: 'Protect this folder', checked: isProtected, run: () => protectFolder(folder, !isProtected) },
    { label: 'Mark copies in this folder', run: markInFolderOf },
  ];
}
