// Texts and figures that tell the user where a scan stands.

import { formatDuration, formatNumber } from './format';
import type { ErrorResponse } from './types';
import type { ProgressState, ScanStatus } from './stores';

const PHASE_LABELS: Record<string, string> = {
  counting: 'Scanning directories...',
  grouping: 'Grouping by file size...',
  hashing: 'Computing file hashes...',
  finalizing: 'Finding duplicates...',
  complete: 'Complete!',
  cancelled: 'Cancelled',
};

export function getPhaseLabel(phase: string): string {
  return Object.hasOwn(PHASE_LABELS, phase) ? PHASE_LABELS[phase] : 'Processing...';
}

export function getStatusText(status: ScanStatus | string, durationMs: number): string {
  switch (status) {
    case 'scanning':
      return 'Scanning...';
    case 'finished':
      return `Completed in ${formatDuration(durationMs)}`;
    case 'cancelled':
      return 'Cancelled';
    case 'error':
      return 'Error occurred';
    default:
      return 'Ready';
  }
}

/** "18,204 of 20,142 files from the fingerprint cache", for a scan that used it. */
export function cacheShareText(share: { files: number; of: number } | undefined): string | undefined {
  if (share === undefined) return undefined;
  return `${formatNumber(share.files)} of ${formatNumber(share.of)} ${share.of === 1 ? 'file' : 'files'} from the fingerprint cache`;
}

/** Whole percent, halves up, not clamped; undefined while the total is unknown or 0. */
export function progressPercent(progress: ProgressState): number | undefined {
  const { filesScanned, filesTotal } = progress;
  if (filesTotal == null || filesTotal === 0) return undefined;
  // Multiply first: 29 / 200 * 100 would land just under 14.5.
  return Math.round((filesScanned * 100) / filesTotal);
}

export function progressCount(progress: ProgressState, formatNumber: (n: number) => string): string {
  const { filesScanned, filesTotal } = progress;
  const total = filesTotal != null && filesTotal !== 0 ? ` / ${formatNumber(filesTotal)}` : '';
  return `${formatNumber(filesScanned)}${total} files`;
}

export interface Failure {
  code?: string;
  message: string;
}

function isErrorResponse(value: unknown): value is ErrorResponse {
  return (
    typeof value === 'object' &&
    value !== null &&
    typeof (value as ErrorResponse).code === 'string' &&
    typeof (value as ErrorResponse).message === 'string'
  );
}

/**
 * Reads a rejected command: an Error gives its message; a text holding the backend's
 * error form gives its code and message; anything else is shown as text.
 */
export function readFailure(failure: unknown): Failure {
  if (failure instanceof Error) return { message: failure.message };
  if (typeof failure === 'string') {
    try {
      const parsed: unknown = JSON.parse(failure);
      if (isErrorResponse(parsed)) return { code: parsed.code, message: parsed.message };
    } catch {
      // plain text
    }
  }
  return { message: String(failure) };
}

export function isCancellation(failure: Failure): boolean {
  return failure.code === 'CANCELLED' || failure.message.includes('Cancelled');
}

/** The size box's text read as the leading integer, like parseInt; null when there is none. */
export function parseSizeInput(text: string): number | null {
  if (text === '') return null;
  const value = Number.parseInt(text, 10);
  return Number.isNaN(value) ? null : value;
}
