// A file action that runs for seconds (moving thousands of files to the trash, restoring them,
// replacing them by links) counts as it goes, from the backend's `action_progress` reports, and
// ends with a line that says what happened and where.

import { writable } from 'svelte/store';
import { onActionProgress } from './bridge';
import { formatBytes, formatNumber } from './format';
import type { ActionKind, ActionProgress } from './types';

export interface ActionOutcome {
  action: ActionKind;
  count: number;
  /** Bytes of the files acted on; null where the page does not know them. */
  bytes: number | null;
  /** What was acted on were folders, not files. */
  folders?: boolean;
}

export interface ActionStatus {
  /** The action running now, with its count so far. */
  running: ActionProgress | null;
  /** What the last finished action did, until the next one starts. */
  outcome: ActionOutcome | null;
}

const initial: ActionStatus = { running: null, outcome: null };
const store = writable<ActionStatus>(initial);

export const actionStatus = {
  subscribe: store.subscribe,
  reset: () => store.set(initial),
  /** A new scan's results start without the last action's line. */
  clearOutcome: () => store.update((s) => (s.outcome === null ? s : { ...s, outcome: null })),
};

const things = (count: number, noun: string) => `${formatNumber(count)} ${noun}${count === 1 ? '' : 's'}`;

const RUNNING_VERB: Record<ActionKind, string> = {
  trash: 'Moving to the trash',
  delete: 'Deleting permanently',
  replace: 'Replacing with links',
  restore: 'Restoring from the trash',
  removeFolders: 'Moving empty folders to the trash',
};

/** "Moving to the trash: 120 of 1,946", and while copies are compared "· Checking copies: 3.1 GB of 13 GB" */
export function actionProgressLine({ action, done, total, bytesCompared, bytesToCompare }: ActionProgress): string {
  const files = `${RUNNING_VERB[action]}: ${formatNumber(Math.min(done, total))} of ${formatNumber(total)}`;
  if (typeof bytesToCompare !== 'number' || bytesToCompare <= 0 || typeof bytesCompared !== 'number') return files;
  return `${files} · Checking copies: ${formatBytes(Math.min(bytesCompared, bytesToCompare), 1)} of ${formatBytes(bytesToCompare, 1)}`;
}

const OUTCOME_TAIL: Record<ActionKind, (one: boolean) => string> = {
  trash: () => 'moved to the trash',
  delete: () => 'deleted permanently',
  replace: (one) => (one ? 'replaced by a link to its kept copy' : 'replaced by links to their kept copies'),
  restore: (one) => (one ? 'put back in its folder' : 'put back in their folders'),
  removeFolders: () => 'moved to the trash',
};

/** "1,946 files (5.04 GB) moved to the trash"; null when the action did nothing. */
export function actionOutcomeLine({ action, count, bytes, folders }: ActionOutcome): string | null {
  if (count === 0) return null;
  const size = bytes === null ? '' : ` (${formatBytes(bytes)})`;
  const noun = folders || action === 'removeFolders' ? 'folder' : 'file';
  return `${things(count, noun)}${size} ${OUTCOME_TAIL[action](count === 1)}`;
}

/**
 * Runs one action, counting from the backend's reports for it. The reports are listened to
 * before the command is sent, so the first ones are not missed; a report of another action
 * (a row's bin during a bulk deletion) or of another size is not this one's.
 */
export async function trackAction<T>(
  action: ActionKind,
  total: number,
  run: () => Promise<T>,
  outcomeOf: (result: T) => ActionOutcome,
): Promise<T> {
  const running: ActionProgress = { action, done: 0, total };
  store.set({ running, outcome: null });
  let current = running;
  const stop = await onActionProgress((report) => {
    if (report.action !== action || report.total !== total) return;
    if (report.done < current.done) return; // reports can only move forward
    const compared = typeof report.bytesToCompare === 'number' && typeof report.bytesCompared === 'number';
    current = {
      action,
      done: report.done,
      total,
      ...(compared && { bytesCompared: Math.max(report.bytesCompared!, current.bytesCompared ?? 0), bytesToCompare: report.bytesToCompare }),
    };
    store.update((s) => (s.running?.action === action && s.running.total === total ? { ...s, running: current } : s));
  }).catch(() => async () => {});
  try {
    const result = await run();
    store.set({ running: null, outcome: outcomeOf(result) });
    return result;
  } catch (err) {
    store.set({ running: null, outcome: null });
    throw err;
  } finally {
    await stop().catch(() => {});
  }
}
