// Folders dragged from the file manager onto the window. The application takes the drop itself
// (the page never sees the files, nor navigates to them) and sends what it found as the event
// `folders_dropped`: { folders: wire paths of the folders, ignored: how many other items came }.

import { loadListen, type UnlistenFn } from './bridge';
import { formatNumber } from './format';

export const FOLDERS_DROPPED = 'folders_dropped';
/** { over: boolean }: something is held over the window, or no longer. */
export const FOLDER_DRAG = 'folder_drag';

export interface FolderDrop {
  folders: string[];
  ignored: number;
}

/** The payload as sent, or null for anything else. */
export function readFolderDrop(payload: unknown): FolderDrop | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const { folders, ignored } = payload as Partial<FolderDrop>;
  if (!Array.isArray(folders) || !folders.every((f) => typeof f === 'string' && f !== '')) return null;
  return { folders, ignored: typeof ignored === 'number' && ignored > 0 ? ignored : 0 };
}

/** The note shown when a drop brought more than folders; null when it brought folders only. */
export function droppedNote(ignored: number): string | null {
  if (ignored <= 0) return null;
  const what = ignored === 1 ? '1 dropped file was' : `${formatNumber(ignored)} dropped files were`;
  return `Only folders can be added: ${what} ignored.`;
}

/** Follows drops until the returned operation is called; nothing happens outside the application. */
export async function onFoldersDropped(handler: (drop: FolderDrop) => void): Promise<UnlistenFn> {
  const listen = await loadListen();
  if (!listen) return async () => {};
  const unlisten = await listen<unknown>(FOLDERS_DROPPED, (e) => {
    const drop = readFolderDrop(e.payload);
    if (drop) handler(drop);
  });
  return async () => {
    await unlisten();
  };
}

/** Follows drags over the window: `over` true while something is held over it. */
export async function onFolderDrag(handler: (over: boolean) => void): Promise<UnlistenFn> {
  const listen = await loadListen();
  if (!listen) return async () => {};
  const unlisten = await listen<unknown>(FOLDER_DRAG, (e) => {
    const over = (e.payload as { over?: unknown } | null)?.over;
    if (typeof over === 'boolean') handler(over);
  });
  return async () => {
    await unlisten();
  };
}
