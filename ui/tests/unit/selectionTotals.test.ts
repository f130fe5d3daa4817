// The selection's byte total is carried from one selection to the next by the operations that can
// tell what they changed; whatever the sequence, it must equal a plain sum over the groups shown.
import { get } from 'svelte/store';
import { beforeEach, expect, it } from 'vitest';
import { DEFAULT_POLICY, type MarkingPolicy } from '../../src/lib/keepRule';
import { fileId } from '../../src/lib/paths';
import { scanStore, selectedFilesSize } from '../../src/lib/stores';
import type { DuplicateGroup } from '../../src/lib/types';

function group(hash: string, size: number, paths: string[]): DuplicateGroup {
  return { hash, size, files: paths.map((path) => ({ path, size, modified: null })) };
}

const groups = [
  group('h1', 10, ['/a/1', '/b/1', '/c/1']),
  group('h2', 100, ['/a/2', '/b/2']),
  group('h3', 1000, ['/a/3', '/keep/3', '/c/3', '/d/3']),
];
const protectKeep: MarkingPolicy = { rule: 'first', isProtected: (path) => path.startsWith('/keep/') };

function plainSum(): number {
  const state = get(scanStore);
  let total = 0;
  for (const g of state.duplicateGroups) for (const f of g.files) if (state.selectedForDeletion.has(fileId(f))) total += f.size;
  return total;
}

beforeEach(() => {
  scanStore.reset();
  scanStore.startScan();
  scanStore.finishScan({ duplicateGroups: groups, totalFilesScanned: 9, totalDuplicatesFound: 6, totalWastedSpace: 0, errors: [], durationMs: 1 });
});

it('equals a plain sum after every step of a mixed sequence', () => {
  const steps: Array<() => void> = [
    () => scanStore.selectAllButOne(groups[0]),
    () => scanStore.selectAllButOne(groups[0]), // marks nothing new
    () => scanStore.toggleFileSelection('/a/2'),
    () => scanStore.selectAllDuplicates(protectKeep),
    () => scanStore.clearGroupSelection(groups[1]),
    () => scanStore.toggleFileSelection('/a/1'),
    () => scanStore.selectAllDuplicates(DEFAULT_POLICY),
    () => scanStore.toggleFileSelection('/a/2'),
    () => {
      // The group of /a/2 falls to one file and goes; its mark stays but no longer counts.
      scanStore.removeDeletedFiles(['/b/2']);
      expect(get(scanStore).selectedForDeletion.has('/a/2')).toBe(true);
    },
    () => scanStore.selectAllButOne(get(scanStore).duplicateGroups[1], protectKeep),
    () => scanStore.clearAllSelections(),
    () => scanStore.selectAllDuplicates(),
  ];
  for (const [index, step] of steps.entries()) {
    step();
    expect(get(selectedFilesSize), `after step ${index}`).toBe(plainSum());
  }
  expect(get(selectedFilesSize)).toBe(2 * 10 + 3 * 1000);
});
