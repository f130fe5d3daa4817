import { get } from 'svelte/store';
import { describe, expect, it } from 'vitest';
import { byteProgress, hashingClock, timeLeftText } from '../../src/lib/progressEstimate';
import { scanStore } from '../../src/lib/stores';

describe('time left', () => {
  // The same table as pairwick-cli's, so both say the same thing.
  it.each<[number, number, number, string | null]>([
    [100, 1000, 2.9, null], // too early to say
    [0, 1000, 60, null],
    [1000, 1000, 60, null],
    [500, 1000, 30, 'Less than a minute left'],
    [100, 1000, 10, 'About 2 min left'], // 90 s, rounded up
    [1, 1000, 60, 'About 16 h 39 min left'],
  ])('%s of %s bytes after %s s', (done, total, seconds, text) => {
    expect(timeLeftText(done, total, seconds)).toBe(text);
  });

  it('turns to hours at exactly 60 minutes', () => {
    expect(timeLeftText(1, 2, 3540)).toBe('About 59 min left');
    expect(timeLeftText(1, 2, 3541)).toBe('About 1 h 0 min left');
  });
});

describe('byte progress', () => {
  it.each([
    [{}, null],
    [{ bytesHashed: 0, bytesTotal: 0 }, null], // only empty files to hash
    [{ bytesHashed: 5, bytesTotal: 10 }, { done: 5, total: 10 }],
    [{ bytesTotal: 10 }, { done: 0, total: 10 }],
    [{ bytesHashed: 12, bytesTotal: 10 }, { done: 10, total: 10 }],
  ])('%o', (bytes, expected) => {
    expect(byteProgress({ filesScanned: 1, filesTotal: 2, currentPhase: 'hashing', ...bytes })).toEqual(expected);
  });
});

describe('hashing clock', () => {
  it('counts from the grouping report, or from the first hashing report when that was missed', () => {
    let now = 1000;
    const fromGrouping = hashingClock(() => now);
    expect(fromGrouping('counting')).toBeNull();
    expect(fromGrouping('grouping')).toBe(0);
    now = 4500;
    expect(fromGrouping('hashing')).toBe(3.5);

    const fromHashing = hashingClock(() => now);
    expect(fromHashing('hashing')).toBe(0);
    now = 5500;
    expect(fromHashing('hashing')).toBe(1);
  });
});

describe('bytes in the scan store', () => {
  it('holds the bytes of the latest report only', () => {
    scanStore.startScan();
    scanStore.updateProgress({ filesScanned: 0, filesTotal: 2, currentPhase: 'hashing', message: null, bytesHashed: 65536, bytesTotal: 1 << 30 });
    expect(get(scanStore).progress).toEqual({ filesScanned: 0, filesTotal: 2, currentPhase: 'hashing', bytesHashed: 65536, bytesTotal: 1 << 30 });
    scanStore.updateProgress({ filesScanned: 2, filesTotal: 2, currentPhase: 'finalizing', message: null });
    expect(get(scanStore).progress).toEqual({ filesScanned: 2, filesTotal: 2, currentPhase: 'finalizing' });
    scanStore.reset();
  });
});
