import { describe, expect, it } from 'vitest';
import { formatNumber } from '../../src/lib/format';
import { confirmQuestion, deleteResultLine } from '../../src/lib/deletion';
import {
  getPhaseLabel,
  getStatusText,
  isCancellation,
  parseSizeInput,
  progressCount,
  progressPercent,
  readFailure,
} from '../../src/lib/scanStatus';

describe('scan status texts', () => {
  it.each([
    ['counting', 'Scanning directories...'],
    ['grouping', 'Grouping by file size...'],
    ['hashing', 'Computing file hashes...'],
    ['finalizing', 'Finding duplicates...'],
    ['complete', 'Complete!'],
    ['cancelled', 'Cancelled'],
    ['', 'Processing...'],
    ['toString', 'Processing...'],
    ['rehashing', 'Processing...'],
  ])('phase %s reads %s', (phase, label) => {
    expect(getPhaseLabel(phase)).toBe(label);
  });

  it.each([
    ['idle', 0, 'Ready'],
    ['scanning', 0, 'Scanning...'],
    ['finished', 1500, 'Completed in 1.5s'],
    ['finished', 250, 'Completed in 250ms'],
    ['cancelled', 0, 'Cancelled'],
    ['error', 0, 'Error occurred'],
    ['other', 0, 'Ready'],
  ])('status %s (%s ms) reads %s', (status, ms, text) => {
    expect(getStatusText(status, ms)).toBe(text);
  });
});

describe('progress figures', () => {
  it.each<[number, number | null, number | undefined, string]>([
    [0, null, undefined, '0 files'],
    [5, 0, undefined, '5 files'],
    [50, 200, 25, '50 / 200 files'],
    [1, 8, 13, '1 / 8 files'], // 12.5 rounds up
    [29, 200, 15, '29 / 200 files'], // 14.5 exactly, not 14.4999
    [1, 3, 33, '1 / 3 files'],
    [1500, 1000, 150, '1,500 / 1,000 files'], // not clamped
  ])('%s of %s', (filesScanned, filesTotal, percent, count) => {
    const progress = { filesScanned, filesTotal, currentPhase: 'hashing' };
    expect(progressPercent(progress)).toBe(percent);
    expect(progressCount(progress, formatNumber)).toBe(count);
  });
});

describe('reading a failed command', () => {
  it.each<[string, unknown, { code?: string; message: string }, boolean]>([
    ['cancel error text', '{"code":"CANCELLED","message":"Scan was cancelled"}', { code: 'CANCELLED', message: 'Scan was cancelled' }, true],
    [
      'not found error text',
      '{"code":"PATH_NOT_FOUND","message":"Path not found: /x","path":"/x"}',
      { code: 'PATH_NOT_FOUND', message: 'Path not found: /x' },
      false,
    ],
    ['error object', new Error('Scan Cancelled by host'), { message: 'Scan Cancelled by host' }, true],
    ['plain text', 'command start_scan missing required key options', { message: 'command start_scan missing required key options' }, false],
    ['lower-case cancelled is not enough', 'cancelled', { message: 'cancelled' }, false],
    ['JSON that is not the error form', '{"message":"x"}', { message: '{"message":"x"}' }, false],
    ['JSON string', '"Cancelled"', { message: '"Cancelled"' }, true],
    ['a number', 42, { message: '42' }, false],
    ['nothing', undefined, { message: 'undefined' }, false],
  ])('%s', (_name, failure, expected, cancelled) => {
    const read = readFailure(failure);
    expect(read).toEqual(expected);
    expect(isCancellation(read)).toBe(cancelled);
  });
});

describe('size box', () => {
  it.each<[string, number | null]>([
    ['', null],
    ['12', 12],
    ['0', 0],
    ['-5', -5],
    ['1.9', 1],
    ['2e3', 2],
    ['.5', null],
    ['abc', null],
  ])('%s stores %s', (text, value) => {
    expect(parseSizeInput(text)).toBe(value);
  });
});

describe('deletion texts', () => {
  it.each([
    [{ deleted: 3, failed: 0 }, 'Successfully deleted 3 files', true],
    [{ deleted: 1, failed: 0 }, 'Successfully deleted 1 files', true],
    [{ deleted: 0, failed: 0 }, 'Successfully deleted 0 files', true],
    [{ deleted: 0, failed: 2 }, 'Failed to delete files', false],
    [{ deleted: 2, failed: 1 }, 'Deleted 2 files, 1 failed', false],
  ])('%o reads %s', (counts, text, ok) => {
    expect(deleteResultLine(counts)).toEqual({ text, ok });
  });

  it.each([
    [1, true, 'Are you sure you want to move to trash 1 file?'],
    [11, true, 'Are you sure you want to move to trash 11 files?'],
    [0, false, 'Are you sure you want to permanently delete 0 files?'],
    [1, false, 'Are you sure you want to permanently delete 1 file?'],
  ])('%s files, trash %s', (count, useTrash, text) => {
    expect(confirmQuestion(count, useTrash)).toBe(text);
  });
});
