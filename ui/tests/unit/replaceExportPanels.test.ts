import '@testing-library/jest-dom/vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import AppPage from '../../src/components/AppPage.svelte';
import { cleanupStore, folderStore, scanStore } from '../../src/lib/stores';
import type { DuplicateGroup, ScanResult } from '../../src/lib/types';
import { deferred, installFakeHost, removeFakeHost, type FakeHost } from './fakeHost';

const group = (hash: string, paths: string[]): DuplicateGroup => ({
  hash,
  size: 1024,
  files: paths.map((path) => ({ path, size: 1024, modified: '100' })),
});
const gA = group('a'.repeat(32), ['/p/a.jpg', '/q/a.jpg', '/r/a.jpg']);
const gB = group('b'.repeat(32), ['/p/b.txt', '/q/b.txt']);

function result(groups: DuplicateGroup[]): ScanResult {
  return { duplicateGroups: groups, totalFilesScanned: 10, totalDuplicatesFound: 5, totalWastedSpace: 3072, errors: [], durationMs: 1500 };
}

let host: FakeHost;

beforeEach(() => {
  folderStore.reset();
  scanStore.reset();
  cleanupStore.reset();
  host = installFakeHost();
});

afterEach(() => {
  removeFakeHost();
  vi.restoreAllMocks();
});

const button = (name: string | RegExp) => screen.getByRole('button', { name });
const dialog = () => screen.getByRole('dialog');
const replaceCalls = () => host.calls.filter((c) => c.command === 'replace_files');

async function showResults(groups = [gA, gB]) {
  render(AppPage);
  await waitFor(() => expect(host.listenerCount('scan_finished')).toBe(1));
  scanStore.startScan();
  host.emit('scan_finished', result(groups));
  await screen.findByText('duplicate files');
}

// Long journeys through the whole page: a loaded machine takes more than the default 5 s.
const SLOW = { timeout: 30000 };

describe('Replace with Links', SLOW, () => {
  it('asks with the kind chosen, replaces, and the resolved group leaves the results', async () => {
    host.answers.replace_files = (args?: Record<string, unknown>) => ({
      replaced: (args!.filePaths as string[]).slice(1),
      failed: [{ path: (args!.filePaths as string[])[0], reason: 'On another file system' }],
    });
    await showResults();
    expect(button('Replace with Links')).toBeDisabled();
    for (const path of ['/q/a.jpg', '/r/a.jpg', '/q/b.txt']) scanStore.toggleFileSelection(path);
    await waitFor(() => expect(button('Replace with Links')).toBeEnabled());

    await fireEvent.click(button('Replace with Links'));
    expect(within(dialog()).getByRole('heading')).toHaveTextContent('Replace with Links');
    expect(within(dialog()).getByRole('radio', { name: /Hard links/ })).toBeChecked();
    expect(within(dialog()).getByText('Replace 3 files with hard links to their kept copies?')).toBeInTheDocument();
    expect(within(dialog()).getByRole('button', { name: 'Cancel' })).toHaveFocus();
    await fireEvent.click(within(dialog()).getByRole('radio', { name: /Shared blocks \(reflink\)/ }));
    expect(within(dialog()).getByText('Make 3 files share the blocks of their kept copies?')).toBeInTheDocument();
    await fireEvent.click(within(dialog()).getByRole('button', { name: 'Replace' }));

    expect(await screen.findByText('Replaced 2 files, 1 failed')).toBeInTheDocument();
    expect(replaceCalls()).toHaveLength(1);
    expect(replaceCalls()[0].args).toMatchObject({ filePaths: ['/q/a.jpg', '/r/a.jpg', '/q/b.txt'], linkKind: 'clone' });
    // gB is one file on disk now; gA keeps the copy that could not be linked.
    expect(get(scanStore).duplicateGroups.map((g) => g.files.map((f) => f.path))).toEqual([['/p/a.jpg', '/q/a.jpg']]);
    expect(screen.getByText('1 file could not be replaced')).toBeInTheDocument();
    expect(screen.getByText('On another file system')).toBeInTheDocument();
    expect([...get(scanStore).selectedForDeletion]).toEqual(['/q/a.jpg']);

    // The kind chosen stays chosen; backing out sends nothing.
    await fireEvent.click(button('Replace with Links'));
    expect(within(dialog()).getByRole('radio', { name: /Shared blocks/ })).toBeChecked();
    await fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(replaceCalls()).toHaveLength(1);
  });

  it('warns about groups marked whole, sends none of their files, and shows "Replacing..." meanwhile', async () => {
    const answer = deferred<unknown>();
    host.answers.replace_files = () => answer.promise;
    await showResults();
    for (const path of ['/p/b.txt', '/q/b.txt', '/r/a.jpg']) scanStore.toggleFileSelection(path);
    await fireEvent.click(await screen.findByRole('button', { name: 'Replace with Links' }));
    expect(
      within(dialog()).getByText('Every copy is marked in 1 group: with no kept copy to link to, its files stay as they are.'),
    ).toBeInTheDocument();
    await fireEvent.click(within(dialog()).getByRole('button', { name: 'Replace' }));
    await waitFor(() => expect(button('Replacing...')).toBeDisabled());
    expect(button('Delete Selected')).toBeDisabled(); // one file action at a time
    await waitFor(() => expect(replaceCalls()).toHaveLength(1)); // sent once the progress listener is set
    expect(replaceCalls()[0].args).toMatchObject({ filePaths: ['/r/a.jpg'], linkKind: 'hardlink' });
    answer.resolve({ replaced: ['/r/a.jpg'], failed: [] });
    expect(await screen.findByText('2 files could not be replaced')).toBeInTheDocument();
    expect(screen.getAllByText('No kept copy to link to')).toHaveLength(2);
    expect(screen.getByText('Replaced 1 file, 2 failed')).toBeInTheDocument();
  });
});

describe('Export', SLOW, () => {
  const menuItems = () => screen.getAllByRole('menuitem');

  it('offers CSV and JSON from a menu the keyboard can walk, and says where the file went', async () => {
    host.answers.save_export = '/home/ann/Documents/pairwick-duplicates.csv';
    await showResults();
    const exportButton = button('Export');
    expect(exportButton).toHaveAttribute('aria-expanded', 'false');
    await fireEvent.click(exportButton);
    expect(menuItems().map((item) => item.textContent)).toEqual(['CSV file', 'JSON file']);
    await waitFor(() => expect(menuItems()[0]).toHaveFocus());
    await fireEvent.keyDown(menuItems()[0], { key: 'ArrowDown' });
    expect(menuItems()[1]).toHaveFocus();
    await fireEvent.keyDown(menuItems()[1], { key: 'ArrowDown' });
    expect(menuItems()[0]).toHaveFocus();
    await fireEvent.keyDown(menuItems()[0], { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(exportButton).toHaveFocus();

    await fireEvent.click(exportButton);
    await fireEvent.click(screen.getByRole('menuitem', { name: 'CSV file' }));
    expect(await screen.findByText('Saved to /home/ann/Documents/pairwick-duplicates.csv')).toBeInTheDocument();
    const call = host.calls.find((c) => c.command === 'save_export')!;
    expect(call.args).toMatchObject({ format: 'csv', suggestedName: 'pairwick-duplicates.csv' });
    expect((call.args!.content as string).split('\n')[1]).toBe(`1,${'a'.repeat(32)},1024,/p/a.jpg,100,`);
  });

  it('says nothing when the dialog is cancelled and shows why a save failed', async () => {
    host.answers.save_export = null;
    await showResults();
    await fireEvent.click(button('Export'));
    await fireEvent.click(screen.getByRole('menuitem', { name: 'JSON file' }));
    await waitFor(() => expect(button('Export')).toBeEnabled());
    expect(document.querySelector('.export .outcome')).toBeNull();

    vi.spyOn(console, 'error').mockImplementation(() => {});
    host.answers.save_export = () => Promise.reject('Could not save /ro/x.json: Permission denied (os error 13)');
    await fireEvent.click(button('Export'));
    await fireEvent.click(screen.getByRole('menuitem', { name: 'JSON file' }));
    expect(await screen.findByText('Export failed: Could not save /ro/x.json: Permission denied (os error 13)')).toBeInTheDocument();
  });

  it('a press outside closes the menu; without groups there is nothing to export', async () => {
    await showResults();
    await fireEvent.click(button('Export'));
    expect(screen.getByRole('menu')).toBeInTheDocument();
    await fireEvent.pointerDown(document.body);
    expect(screen.queryByRole('menu')).toBeNull();
    scanStore.removeDeletedFiles(['/q/a.jpg', '/r/a.jpg', '/q/b.txt']);
    await screen.findByText('No Duplicates Found');
    expect(screen.queryByRole('button', { name: 'Export' })).toBeNull();
  });
});
