import { describe, expect, it } from 'vitest';
import { DEFAULT_POLICY, type MarkingPolicy } from '../../src/lib/keepRule';
import { clearMarks, foldersOfGroups, invertMarks, markInFolder, markMatching } from '../../src/lib/markMenu';
import { underAnyFolder } from '../../src/lib/paths';
import type { SelectionState } from '../../src/lib/selection';
import type { DuplicateGroup, FileLocation } from '../../src/lib/types';

function group(hash: string, files: Array<string | [string, FileLocation]>): DuplicateGroup {
  return {
    hash,
    size: 10,
    files: files.map((f) => (typeof f === 'string' ? { path: f, size: 10, modified: null } : { path: f[0], size: 10, modified: null, location: f[1] })),
  };
}

// A home folder in small: each group has a copy in Downloads and somewhere else, or only in Downloads.
const both = group('a', ['/h/Pictures/a.jpg', '/h/Downloads/a.jpg', '/h/Downloads/old/a (1).jpg']);
const onlyDownloads = group('b', ['/h/Downloads/b.pdf', '/h/Downloads/b (1).pdf']);
const trashedElsewhere = group('c', ['/h/Downloads/c.mp3', ['/h/.local/share/Trash/files/c.mp3', 'trash']]);
const downloadsFirst = group('d', ['/h/Downloads/d.txt', '/h/Documents/d.txt']);
const groups = [both, onlyDownloads, trashedElsewhere, downloadsFirst];

const state = (marked: string[] = []): SelectionState => ({ duplicateGroups: groups, selectedForDeletion: new Set(marked), ruleMarks: new Set() });
const marks = (s: SelectionState) => [...s.selectedForDeletion].sort();
const protecting = (folders: string[]): MarkingPolicy => ({ rule: 'first', isProtected: underAnyFolder(folders) });

describe('only copies in a folder', () => {
  it('marks the copies under it in groups that keep a live copy elsewhere, the folder\'s first copy included', () => {
    expect(marks(markInFolder(state(), DEFAULT_POLICY, groups, '/h/Downloads'))).toEqual([
      '/h/Downloads/a.jpg',
      '/h/Downloads/d.txt',
      '/h/Downloads/old/a (1).jpg',
    ]);
    // A copy marked already does not count as the one kept elsewhere; a folder's name is matched whole.
    expect(marks(markInFolder(state(['/h/Documents/d.txt']), DEFAULT_POLICY, groups, '/h/Downloads'))).toEqual([
      '/h/Documents/d.txt',
      '/h/Downloads/a.jpg',
      '/h/Downloads/old/a (1).jpg',
    ]);
    expect(marks(markInFolder(state(), DEFAULT_POLICY, groups, '/h/Down'))).toEqual([]);
  });

  it('never marks a protected copy, and takes only the groups given', () => {
    const s = markInFolder(state(), protecting(['/h/Downloads/old']), [both], '/h/Downloads');
    expect(marks(s)).toEqual(['/h/Downloads/a.jpg']);
  });
});

describe('matching copies, invert and clear', () => {
  it.each<[string, string, string[], string[]]>([
    // Where every copy matches, the one the rule keeps stays unmarked.
    ['a folder of every copy', 'downloads/b', [], ['/h/Downloads/b (1).pdf']],
    ['in any case, only the copies that match', 'PICTURES', [], ['/h/Pictures/a.jpg']],
    ['a trashed copy matches too', 'trash', [], ['/h/.local/share/Trash/files/c.mp3']],
  ])('Mark matching copies: %s', (_name, filter, before, expected) => {
    expect(marks(markMatching(state(before), DEFAULT_POLICY, groups, filter))).toEqual(expected);
  });

  it('Invert swaps the marks group by group and never leaves a group without a copy', () => {
    const inverted = invertMarks(state(['/h/Downloads/a.jpg', '/h/Downloads/b.pdf']), DEFAULT_POLICY, [both, onlyDownloads, downloadsFirst]);
    // A group with nothing marked keeps its kept copy, as "All but the kept copy" would.
    expect(marks(inverted)).toEqual(['/h/Documents/d.txt', '/h/Downloads/b (1).pdf', '/h/Downloads/old/a (1).jpg', '/h/Pictures/a.jpg']);
    // Twice gives back the marks wherever they left a copy.
    expect(marks(invertMarks(inverted, DEFAULT_POLICY, [both, onlyDownloads]))).toEqual([
      '/h/Documents/d.txt',
      '/h/Downloads/a.jpg',
      '/h/Downloads/b.pdf',
    ]);
  });

  it('Clear marks unmarks the groups given and leaves the others', () => {
    const s = clearMarks(state(['/h/Downloads/a.jpg', '/h/Downloads/d.txt']), [both]);
    expect(marks(s)).toEqual(['/h/Downloads/d.txt']);
  });
});

it('offers the scanned folders, the folders holding copies and those between, each once', () => {
  expect(foldersOfGroups([both, group('e', ['/h/Music/old laptop/x/e.mp3', '/elsewhere/e.mp3'])], ['/h'])).toEqual([
    '/elsewhere',
    '/h',
    '/h/Downloads',
    '/h/Downloads/old',
    '/h/Music',
    '/h/Music/old laptop',
    '/h/Music/old laptop/x',
    '/h/Pictures',
  ]);
});
