import '@testing-library/jest-dom/vitest';
import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { failureTitle } from '../../src/lib/deletion';
import { currentResult, exportResults, toCsv, toJson } from '../../src/lib/exportResults';
import { DEFAULT_POLICY } from '../../src/lib/keepRule';
import { underAnyFolder } from '../../src/lib/paths';
import { planReplacement, replaceChecked, replaceQuestion, replaceResultLine, unlinkableLine } from '../../src/lib/replacement';
import { cleanupStore, folderStore, scanStore, totalWastedSpace } from '../../src/lib/stores';
import type { DuplicateGroup, FileInfo, ScanResult } from '../../src/lib/types';
import { installFakeHost, removeFakeHost } from './fakeHost';

const file = (path: string, modified: string | null = '100', rawPath?: string): FileInfo => ({
  path,
  size: 10,
  modified,
  ...(rawPath && { rawPath }),
});
const group = (hash: string, files: FileInfo[], size = 10): DuplicateGroup => ({ hash, size, files });

function result(groups: DuplicateGroup[]): ScanResult {
  return { duplicateGroups: groups, totalFilesScanned: 9, totalDuplicatesFound: 0, totalWastedSpace: 0, errors: [], durationMs: 5 };
}

const RAW = '\u0000/c/bad%FF';
const g1 = group('h1', [file('/a/1', '300'), file('/b/1', '100'), file('/c/1', '200')]);
const g2 = group('h2', [file('/a/2'), file('/b/2')]);
const g3 = group('h3', [file('/a/3'), file('/c/bad\uFFFD', '100', RAW)]);
const shown = () => get(scanStore).duplicateGroups.map((g) => [g.hash, ...g.files.map((f) => f.rawPath ?? f.path)]);

beforeEach(() => {
  folderStore.reset();
  scanStore.reset();
  cleanupStore.reset();
});

afterEach(() => {
  removeFakeHost();
  vi.restoreAllMocks();
});

describe('the copy each file is linked to', () => {
  const keeps = (paths: string[], policy = DEFAULT_POLICY) => {
    const plan = planReplacement([g1, g2], paths, policy, new Set(paths));
    return { linked: plan.verify.map((e) => [e.path, e.keep]), unlinkable: plan.unlinkable };
  };

  it.each([
    // The kept copy when it is not marked itself, else a copy that is not marked.
    { paths: ['/b/1', '/c/1'], linked: [['/b/1', '/a/1'], ['/c/1', '/a/1']] },
    { paths: ['/a/1', '/b/1'], linked: [['/a/1', '/c/1'], ['/b/1', '/c/1']] },
    { paths: ['/nowhere', '/b/2'], linked: [['/b/2', '/a/2']] },
  ])('$paths', ({ paths, linked }) => {
    expect(keeps(paths)).toEqual({ linked, unlinkable: [] });
  });

  it('follows the keep rule and protection, and sends no file of a group marked whole', () => {
    const policy = { rule: 'newest' as const, isProtected: underAnyFolder(['/b']) };
    expect(keeps(['/a/1', '/c/1'], policy).linked).toEqual([
      ['/a/1', '/b/1'],
      ['/c/1', '/b/1'],
    ]);
    const plan = planReplacement([g1, g2], ['/a/2', '/b/1', '/b/2'], DEFAULT_POLICY, new Set(['/a/2', '/b/1', '/b/2']));
    expect(plan.filePaths).toEqual(['/b/1']);
    expect(plan.unlinkable).toEqual([
      { path: '/a/2', reason: 'No kept copy to link to' },
      { path: '/b/2', reason: 'No kept copy to link to' },
    ]);
  });
});

describe('replacing', () => {
  beforeEach(() => scanStore.finishScan(result([g1, g2, g3])));

  it('sends the checks, drops replaced files from their groups and lists failures in request order', async () => {
    const host = installFakeHost();
    host.answers.replace_files = (args?: Record<string, unknown>) => ({
      replaced: (args!.filePaths as string[]).filter((p) => p !== '/c/1'),
      failed: [{ path: '/c/1', reason: 'On another file system' }],
    });
    folderStore.addFolder('/safe');
    folderStore.setFolderProtected('/safe', true);
    for (const path of ['/a/2', '/b/2', '/c/1', RAW, '/b/1']) scanStore.toggleFileSelection(path);

    const outcome = await replaceChecked([...get(scanStore).selectedForDeletion], 'clone');
    expect(host.calls.map((c) => c.command)).toEqual(['replace_files']);
    expect(host.calls[0].args).toEqual({
      filePaths: ['/c/1', RAW, '/b/1'],
      linkKind: 'clone',
      verify: [
        { path: '/c/1', size: 10, modified: '200', keep: '/a/1' },
        { path: RAW, size: 10, modified: '100', keep: '/a/3' },
        { path: '/b/1', size: 10, modified: '100', keep: '/a/1' },
      ],
      protectedFolders: ['/safe'],
      roots: [],
    });
    const failed = [
      { path: '/a/2', reason: 'No kept copy to link to' },
      { path: '/b/2', reason: 'No kept copy to link to' },
      { path: '/c/1', reason: 'On another file system' },
    ];
    expect(outcome).toEqual({ replaced: [RAW, '/b/1'], failed });
    expect(get(cleanupStore).failures.replace).toEqual(failed);
    // A group whose other copies are links of its kept one is resolved: it leaves the list.
    expect(shown()).toEqual([
      ['h1', '/a/1', '/c/1'],
      ['h2', '/a/2', '/b/2'],
    ]);
    expect(get(totalWastedSpace)).toBe(20);
    expect([...get(scanStore).selectedForDeletion]).toEqual(['/a/2', '/b/2', '/c/1']);
  });

  it('makes no call when nothing can be linked, and lists every file when the call fails', async () => {
    const host = installFakeHost();
    expect(await replaceChecked(['/a/2', '/b/2'], 'hardlink')).toEqual({
      replaced: [],
      failed: [
        { path: '/a/2', reason: 'No kept copy to link to' },
        { path: '/b/2', reason: 'No kept copy to link to' },
      ],
    });
    expect(host.calls).toEqual([]);

    host.answers.replace_files = () => Promise.reject('Command replace_files not found');
    scanStore.toggleFileSelection('/b/1');
    await expect(replaceChecked(['/b/1'], 'hardlink')).rejects.toBe('Command replace_files not found');
    expect(get(cleanupStore).failures.replace).toEqual([
      { path: '/a/2', reason: 'No kept copy to link to' },
      { path: '/b/2', reason: 'No kept copy to link to' },
      { path: '/b/1', reason: 'Command replace_files not found' },
    ]);
    expect(shown()).toHaveLength(3);
  });

  it('in a plain browser replaces nothing and says so on the console', async () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    expect(await replaceChecked(['/b/1'], 'hardlink')).toEqual({ replaced: [], failed: [] });
    expect(log).toHaveBeenCalledWith('[Mock] replaceFiles called');
  });
});

describe('texts of the replacement', () => {
  it.each([
    [1, 'hardlink', 'Replace 1 file with hard links to their kept copies?'],
    [3, 'hardlink', 'Replace 3 files with hard links to their kept copies?'],
    [1, 'clone', 'Make 1 file share the blocks of their kept copies?'],
    [2, 'clone', 'Make 2 files share the blocks of their kept copies?'],
  ] as const)('%i %s', (count, kind, text) => expect(replaceQuestion(count, kind)).toBe(text));

  it('result lines, the failure title and the every-copy warning', () => {
    expect(replaceResultLine({ replaced: 3, failed: 0 })).toEqual({ text: 'Replaced 3 files with links', ok: true });
    expect(replaceResultLine({ replaced: 1, failed: 0 })).toEqual({ text: 'Replaced 1 file with links', ok: true });
    expect(replaceResultLine({ replaced: 0, failed: 2 })).toEqual({ text: 'Failed to replace files', ok: false });
    expect(replaceResultLine({ replaced: 2, failed: 1 })).toEqual({ text: 'Replaced 2 files, 1 failed', ok: false });
    expect(failureTitle('replace', 1)).toBe('1 file could not be replaced');
    expect(failureTitle('replace', 4)).toBe('4 files could not be replaced');
    expect(unlinkableLine(1)).toBe('Every copy is marked in 1 group: with no kept copy to link to, its files stay as they are.');
    expect(unlinkableLine(2)).toBe('Every copy is marked in 2 groups: with no kept copy to link to, their files stay as they are.');
  });
});

describe('export', () => {
  // The cases of pairwick-cli's own CSV test: the same groups give the same bytes.
  const same = (path: string, modified: string | null, rawPath?: string) => ({ ...file(path, modified, rawPath), size: 4 });
  const small = (root: string) => ({ path: `${root}/small`, size: 1, modified: '1700000000' });
  const cliGroups = [
    group(
      '51037a4a37730f52c8732586d3aaa316',
      [
        same('/r1/x,y.bin', '1700000000'),
        same('/r2/say "hi".bin', '1700000001'),
        same('/r3/new\nline\u001b\u009b\\.bin', '1700000002'),
        same('/r4/bad\uFFFD.bin', null, '\u0000/r4/bad%FF.bin'),
        same('/r5/bad\uFFFD.bin', '1700000004', '\u0000/r5/bad%FE.bin'),
      ],
      4,
    ),
    group('03c7c0ace395d80182db07ae2c30f034', ['/r1', '/r2', '/r3', '/r4', '/r5'].map(small), 1),
  ];

  it('writes CSV exactly as pairwick-cli --csv does', () => {
    const first = '1,51037a4a37730f52c8732586d3aaa316,4,';
    let expected = 'group,hash,size,path,modified,rawPath\n';
    expected += `${first}"/r1/x,y.bin",1700000000,\n`;
    expected += `${first}"/r2/say ""hi"".bin",1700000001,\n`;
    expected += `${first}/r3/new\\nline\\x1b\\xc2\\x9b\\\\.bin,1700000002,\n`;
    expected += `${first}/r4/bad\uFFFD.bin,,\\x00/r4/bad%FF.bin\n`;
    expected += `${first}/r5/bad\uFFFD.bin,1700000004,\\x00/r5/bad%FE.bin\n`;
    for (const root of ['/r1', '/r2', '/r3', '/r4', '/r5']) expected += `2,03c7c0ace395d80182db07ae2c30f034,1,${root}/small,1700000000,\n`;
    expect(toCsv(cliGroups)).toBe(expected);
    expect(toCsv([group('h', [file('/a/carriage\rreturn\t\u007f'), file('/b/plain')])])).toBe(
      'group,hash,size,path,modified,rawPath\n1,h,10,/a/carriage\\rreturn\\t\\x7f,100,\n1,h,10,/b/plain,100,\n',
    );
    expect(toCsv([])).toBe('group,hash,size,path,modified,rawPath\n');
    // A cell a spreadsheet would take for a formula gets a ' first, as pairwick-cli --csv writes it.
    const guarded: Array<[string, string]> = [
      ["=cmd|' /c calc'!A1", "'=cmd|' /c calc'!A1"],
      ['+1/a', "'+1/a"],
      ['-2/a', "'-2/a"],
      ['@SUM(A1)/a', "'@SUM(A1)/a"],
      ['\tx/a', "'\\tx/a"],
      ['\rx/a', "'\\rx/a"],
      ['=a,b', `"'=a,b"`],
      ['a=b/-c', 'a=b/-c'],
      ['/=abs', '/=abs'],
    ];
    for (const [path, cell] of guarded) {
      expect(toCsv([group('h', [{ path, size: 1, modified: null }], 1)])).toBe(`group,hash,size,path,modified,rawPath\n1,h,1,${cell},,\n`);
    }
  });

  it('writes JSON in the form of a scan result, with the groups and totals as they are now', () => {
    const roots = [{ path: '/a', identity: '2049:2' }];
    const seen = group('h1', [{ ...file('/a/1', '300'), identity: '2049:9007199254740993' }, file('/b/1'), file('/c/1', '200')]);
    scanStore.finishScan({ ...result([seen, g2, g3]), errors: [{ path: '/x', message: 'Permission denied' }], roots });
    scanStore.removeDeletedFiles(['/a/2', '/b/1']);
    const text = toJson(get(scanStore));
    expect(text.endsWith('}\n')).toBe(true);
    expect(Object.keys(JSON.parse(text))).toEqual([
      'duplicateGroups',
      'totalFilesScanned',
      'totalDuplicatesFound',
      'totalWastedSpace',
      'errors',
      'durationMs',
      'roots',
    ]);
    expect(Object.keys(JSON.parse(text).duplicateGroups[0].files[0])).toEqual(['path', 'size', 'modified', 'identity']);
    expect(JSON.parse(text)).toEqual({
      duplicateGroups: [
        { hash: 'h1', size: 10, files: [{ ...file('/a/1', '300'), identity: '2049:9007199254740993' }, file('/c/1', '200')] },
        { hash: 'h3', size: 10, files: [file('/a/3'), { path: '/c/bad\uFFFD', size: 10, modified: '100', rawPath: RAW }] },
      ],
      totalFilesScanned: 9,
      totalDuplicatesFound: 4,
      totalWastedSpace: 20,
      errors: [{ path: '/x', message: 'Permission denied' }],
      durationMs: 5,
      roots,
    });
    expect(currentResult(get(scanStore)).duplicateGroups[0].files[0]).not.toHaveProperty('rawPath');
  });

  it('hands the content to the save dialog with a suggested name; a plain browser saves nothing', async () => {
    scanStore.finishScan(result([g2]));
    const host = installFakeHost();
    host.answers.save_export = '/home/ann/out.csv';
    expect(await exportResults('csv')).toBe('/home/ann/out.csv');
    expect(host.calls.at(-1)).toMatchObject({
      command: 'save_export',
      args: { format: 'csv', content: 'group,hash,size,path,modified,rawPath\n1,h2,10,/a/2,100,\n1,h2,10,/b/2,100,\n', suggestedName: 'pairwick-duplicates.csv' },
    });
    host.answers.save_export = null;
    expect(await exportResults('json')).toBeNull();
    expect(host.calls.at(-1)!.args).toMatchObject({ format: 'json', suggestedName: 'pairwick-duplicates.json' });

    removeFakeHost();
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    expect(await exportResults('json')).toBeNull();
    expect(log).toHaveBeenCalledWith('[Mock] saveExport called');
  });
});
