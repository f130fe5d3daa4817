// What the progress panel adds while files are hashed: how far the bytes are, and the time left.
// The texts and their rules are pairwick-cli's (time_left_text), so the window and the terminal
// say the same thing.

import type { ProgressState } from './stores';

/** Earlier than this the rate still swings with the first files' caches and seeks. */
export const ESTIMATE_AFTER_SECONDS = 3;

/** The time left at the rate so far, or null while it is too early or nothing is left. */
export function timeLeftText(bytesDone: number, bytesTotal: number, seconds: number): string | null {
  if (seconds < ESTIMATE_AFTER_SECONDS || bytesDone <= 0 || bytesDone >= bytesTotal) return null;
  const left = (seconds * (bytesTotal - bytesDone)) / bytesDone;
  if (left < 60) return 'Less than a minute left';
  const minutes = Math.ceil(left / 60);
  if (minutes < 60) return `About ${minutes} min left`;
  return `About ${Math.floor(minutes / 60)} h ${minutes % 60} min left`;
}

/** Bytes hashed and to hash, when the report carries them and there is something to hash. */
export function byteProgress(progress: ProgressState): { done: number; total: number } | null {
  const { bytesHashed, bytesTotal } = progress;
  if (bytesTotal == null || bytesTotal <= 0) return null;
  return { done: Math.min(bytesHashed ?? 0, bytesTotal), total: bytesTotal };
}

/**
 * Seconds spent hashing, counted from the size grouping that starts it (as pairwick-cli counts),
 * or from the first hashing report when the grouping one was missed. Null before either.
 */
export function hashingClock(now: () => number = () => performance.now()): (phase: string) => number | null {
  let since: number | null = null;
  return (phase) => {
    if (since === null && (phase === 'grouping' || phase === 'hashing')) since = now();
    return since === null ? null : (now() - since) / 1000;
  };
}
