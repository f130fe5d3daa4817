// What the details pane shows: the file in focus (a group's first copy when the group itself has
// focus, since every copy holds the same bytes), and what look_at_file says of it. The backend is
// asked once the focus rests, so running down the list with the arrows asks nothing per row, and
// an answer for a file no longer in focus is dropped.

import { writable, type Readable } from 'svelte/store';
import { lookAtFile } from './bridge';
import { fileId } from './paths';
import { locate, type TreeShape } from './resultsTree';
import { readFailure } from './scanStatus';
import type { FileInfo, FilePeek } from './types';

/** How long the focus rests on a row before the backend is asked about it. */
export const PEEK_DELAY_MS = 150;

// Kinds GdkPixbuf loads on a stock system; a closed group shows a thumbnail only for these, so it
// never asks for a picture of a file that cannot have one.
const IMAGE_EXTENSIONS = new Set(['jpg', 'jpeg', 'jpe', 'png', 'gif', 'webp', 'tif', 'tiff', 'bmp', 'ico', 'svg', 'avif', 'heic', 'tga', 'xpm']);

export function looksLikeImage(path: string): boolean {
  const dot = path.lastIndexOf('.');
  if (dot <= path.lastIndexOf('/') + 1) return false;
  return IMAGE_EXTENSIONS.has(path.slice(dot + 1).toLowerCase());
}

/** The file the pane is about for the list's focused item, or null when nothing is focused. */
export function focusedFile(shape: TreeShape, item: string | null): FileInfo | null {
  const place = item === null ? null : locate(shape, item);
  if (!place) return null;
  const files = shape.groups[place.group].files;
  return files[Math.max(place.file, 0)] ?? null;
}

export type Details =
  | { state: 'none' }
  | { state: 'loading'; file: FileInfo }
  | { state: 'ready'; file: FileInfo; peek: FilePeek }
  | { state: 'failed'; file: FileInfo; message: string };

export interface DetailsLoader extends Readable<Details> {
  /** Shows `file` (null: nothing); the same file again keeps what is shown. */
  show(file: FileInfo | null): void;
}

export function detailsLoader(look: (path: string) => Promise<FilePeek> = lookAtFile, delay = PEEK_DELAY_MS): DetailsLoader {
  const details = writable<Details>({ state: 'none' });
  let current: string | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  return {
    subscribe: details.subscribe,
    show(file) {
      const id = file ? fileId(file) : null;
      if (id === current) return;
      current = id;
      clearTimeout(timer);
      if (!file || id === null) {
        details.set({ state: 'none' });
        return;
      }
      details.set({ state: 'loading', file });
      timer = setTimeout(() => {
        look(id).then(
          // A host that answers nothing (an older window) leaves the facts the scan gave.
          (peek) => current === id && details.set(peek?.kind ? { state: 'ready', file, peek } : { state: 'failed', file, message: '' }),
          (err: unknown) => current === id && details.set({ state: 'failed', file, message: readFailure(err).message }),
        );
      }, delay);
    },
  };
}
