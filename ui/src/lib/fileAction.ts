// One file action at a time in the page: while a deletion, a replacement or an undo runs, every
// control that starts another is disabled (the backend also queues them, across processes).

import { derived, writable, type Readable } from 'svelte/store';

const running = writable(0);

/** Whether a deletion, replacement or restore is running. */
export const actionRunning: Readable<boolean> = derived(running, (count) => count > 0);

export async function runFileAction<T>(action: () => Promise<T>): Promise<T> {
  running.update((count) => count + 1);
  try {
    return await action();
  } finally {
    running.update((count) => count - 1);
  }
}
