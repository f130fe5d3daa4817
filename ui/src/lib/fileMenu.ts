// The menu a file row opens on right-click (or the menu key), and what its items do. One menu
// exists for the whole page; a row only asks for it.

import { writable } from 'svelte/store';
import { openFile, showInFolder } from './bridge';
import { fileId } from './paths';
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
