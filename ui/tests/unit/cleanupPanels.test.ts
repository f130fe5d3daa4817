import '@testing-library/jest-dom/vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import AppPage from '../../src/components/AppPage.svelte';
import { cleanupStore, folderStore, scanStore } from '../../src/lib/stores';
import type { DuplicateGroup, FileInfo, ScanResult } from '../../src/lib/types';
import { deferred, installFakeHost, removeFakeHost, type FakeHost } from './fakeHost';

const FFFD = '\uFFFD';
const RAW = '\u0000/p/IMG_0001%FF.jpg';
const file = (path: string, modified: string | null, rawPath?: string): FileInfo => ({ path, size: 1024, modified, ...(rawPath && { rawPath }) });

// Two rows show the same text: a real name holding U+FFFD and a name with an ill-formed byte.
const gA: DuplicateGroup = {
  hash: 'a'.repeat(32),
  size: 1024,
  files: [
    file('/p/IMG_0001.jpg', '300'),
    file('/q/IMG_0001.jpg', '100'),
    file(`/p/IMG_0001${FFFD}.jpg`, '200'),
    file(`/p/IMG_0001${FFFD}.jpg`, '250', RAW),
  ],
};
const gB: DuplicateGroup = { hash: 'b'.repeat(32), size: 2048, files: [file('/safe/b1.txt', null), file('/q/b2.txt', null)] };

function result(groups: DuplicateGroup[]): ScanResult {
  return { duplicateGroups: groups, totalFilesScanned: 10, totalDuplicatesFound: 0, totalWastedSpace: 0, errors: [], durationMs: 1500 };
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
  vi.useRealTimers();
});

const button = (name: string | RegExp) => screen.getByRole('button', { name });
const dialog = () => screen.getByRole('dialog');
const rows = () => [...document.querySelectorAll<HTMLElement>('.file-row')];
const rowText = (row: HTMLElement) => row.querySelector('.file-names')!.textContent!.replace(/\s+/g, ' ').trim();
const deleteCalls = () => host.calls.filter((c) => c.command === 'delete_files');

async function showResults(groups = [gA, gB]) {
  render(AppPage);
  await waitFor(() => expect(host.listenerCount('scan_finished')).toBe(1));
  scanStore.startScan();
  host.emit('scan_finished', result(groups));
  await waitFor(() => expect(document.querySelector('.summary, .no-results')).not.toBeNull());
}

async function expand(index: number) {
  await fireEvent.click(document.querySelectorAll('.group-header')[index]);
}

describe('lossless paths', () => {
  it('shows files of equal text as separate rows and deletes the one marked, by its wire path', async () => {
    await showResults();
    await expand(0);
    expect(rows().map(rowText)).toEqual([
      'IMG_0001.jpg /p',
      'IMG_0001.jpg /q',
      `IMG_0001${FFFD}.jpg /p`,
      `IMG_0001${FFFD}.jpg /p`,
    ]);
    await fireEvent.click(within(rows()[3]).getByRole('checkbox'));
    expect([...get(scanStore).selectedForDeletion]).toEqual([RAW]);
    expect(rows()[2]).not.toHaveClass('selected');

    await fireEvent.click(button('Delete Selected'));
    expect(within(dialog()).getByText(`IMG_0001${FFFD}.jpg`)).toHaveAttribute('title', `/p/IMG_0001${FFFD}.jpg`);
    await fireEvent.click(within(dialog()).getByRole('button', { name: 'Move to Trash' }));
    await screen.findByText('Successfully deleted 1 files');
    expect(deleteCalls().at(-1)!.args).toMatchObject({
      filePaths: [RAW],
      verify: [{ path: RAW, size: 1024, modified: '250', keep: '/p/IMG_0001.jpg' }],
    });
    expect(rows().map(rowText)).toEqual(['IMG_0001.jpg /p', 'IMG_0001.jpg /q', `IMG_0001${FFFD}.jpg /p`]);
  });

  it('lists a folder by its display text and sends its wire text', async () => {
    folderStore.addFolders(['\u0000/media/disk%FF', '/media/disk\uFFFD']);
    render(AppPage);
    const shown = [...document.querySelectorAll('.folder-row .path')];
    expect(shown.map((e) => [e.textContent, e.getAttribute('title')])).toEqual([
      [`/media/disk${FFFD}`, `/media/disk${FFFD}`],
      [`/media/disk${FFFD}`, `/media/disk${FFFD}`],
    ]);
    host.answers.start_scan = () => new Promise(() => {});
    await fireEvent.click(button('Start Scan'));
    await waitFor(() => expect(host.calls.at(-1)!.args).toMatchObject({ options: { rootPaths: ['\u0000/media/disk%FF', `/media/disk${FFFD}`] } }));
    await fireEvent.click(screen.getAllByRole('button', { name: /^Remove / })[0]);
    expect(get(folderStore).folders).toEqual([`/media/disk${FFFD}`]);
  });
});

describe('confirmation dialog', () => {
  it('names each file with its folder and warns once when every copy of some groups goes', async () => {
    await showResults();
    for (const path of ['/q/IMG_0001.jpg', '/safe/b1.txt', '/q/b2.txt']) scanStore.toggleFileSelection(path);
    await fireEvent.click(await screen.findByRole('button', { name: 'Delete Selected' }));
    const items = [...dialog().querySelectorAll('.files li')].map((li) => li.textContent!.replace(/\s+/g, ' ').trim());
    expect(items).toEqual(['IMG_0001.jpg /q', 'b1.txt /safe', 'b2.txt /q']);
    const warning = within(dialog()).getByText('Every copy is marked in 1 group: no copy of it will remain.');
    expect(dialog().querySelector('.question')!.nextElementSibling).toBe(warning);

    scanStore.selectAllButOne(gA);
    scanStore.toggleFileSelection('/p/IMG_0001.jpg');
    expect(await within(dialog()).findByText('Every copy is marked in 2 groups: no copy of them will remain.')).toBeInTheDocument();
    await fireEvent.click(within(dialog()).getByRole('button', { name: 'Move to Trash' }));
    await waitFor(() => expect(deleteCalls()).toHaveLength(1));
    const verify = deleteCalls()[0].args!.verify as Array<{ keep: string | null }>;
    expect(verify.map((v) => v.keep)).toEqual([null, null, null, null, null, null]);
  });

  it('Delete All Duplicates leaves a copy of every group, so no warning', async () => {
    await showResults();
    await fireEvent.click(button(/Delete All Duplicates/));
    expect(within(dialog()).getByText('Are you sure you want to move to trash 4 files?')).toBeInTheDocument();
    expect(within(dialog()).queryByText(/Every copy is marked/)).toBeNull();
  });
});

describe('keep rule', () => {
  const keepBadges = () => rows().map((row) => (within(row).queryByText('Keep') ? 'Keep' : '') + (row.classList.contains('kept') ? '|' : ''));

  it('moves the Keep badge and decides what the bulk marking leaves, without re-marking', async () => {
    await showResults();
    const select = screen.getByLabelText('Keep') as HTMLSelectElement;
    expect([...select.options].map((o) => o.text)).toEqual(['First found', 'Oldest', 'Newest', 'Shortest path', 'Longest path']);
    expect(select.value).toBe('first');
    await expand(0);
    expect(keepBadges()).toEqual(['Keep|', '', '', '']);

    await fireEvent.change(select, { target: { value: 'oldest' } });
    expect(keepBadges()).toEqual(['', 'Keep|', '', '']);
    await fireEvent.click(button('Select All But One'));
    expect([...get(scanStore).selectedForDeletion]).toEqual(['/p/IMG_0001.jpg', `/p/IMG_0001${FFFD}.jpg`, RAW]);

    await fireEvent.change(select, { target: { value: 'longest' } });
    expect(keepBadges()).toEqual(['', '', 'Keep|', '']); // ties go to the first found
    expect(get(scanStore).selectedForDeletion.size).toBe(3);

    scanStore.clearAllSelections();
    await fireEvent.change(select, { target: { value: 'newest' } });
    await fireEvent.click(button(/Delete All Duplicates/));
    expect([...get(scanStore).selectedForDeletion]).toEqual(['/q/IMG_0001.jpg', `/p/IMG_0001${FFFD}.jpg`, RAW, '/q/b2.txt']);
  });
});

describe('protected folders', () => {
  it('keeps every file of a protected folder out of any deletion', async () => {
    folderStore.addFolders(['/safe', '/q']);
    await showResults();
    scanStore.toggleFileSelection('/q/IMG_0001.jpg');
    const protect = screen.getByRole('button', { name: 'Protect safe' });
    expect(protect).toHaveAttribute('aria-pressed', 'false');
    expect(protect).toHaveAttribute('title', 'Files in a protected folder are always kept\n/safe');
    await fireEvent.click(button('Protect q'));
    expect(button('Unprotect q')).toHaveAttribute('aria-pressed', 'true');
    expect(get(scanStore).selectedForDeletion.size).toBe(0); // a protected file cannot stay marked

    await expand(0);
    const row = rows()[1];
    expect(within(row).getByText('Protected')).toBeInTheDocument();
    expect(within(row).getByText('Keep')).toBeInTheDocument(); // the kept copy, whatever the rule
    expect(within(row).getByRole('checkbox')).toBeDisabled();
    expect(within(row).queryByRole('button', { name: 'Delete this file' })).toBeNull();
    expect(within(rows()[0]).getByRole('button', { name: 'Delete this file' })).toBeInTheDocument();

    await fireEvent.click(button('Protect safe'));
    await expand(0);
    await expand(1);
    expect(screen.getByRole('button', { name: 'Select All But One' })).toBeDisabled(); // every file of b is protected
    const figures = document.querySelector('.summary')!.textContent!.replace(/\s+/g, ' ').trim();
    // What can go: the protected copies count in no figure, the group's, the button's or the dialog's.
    expect(figures).toBe('2 groups 6 duplicate files 3 KB duplicates detected');
    expect([...document.querySelectorAll('.group-header .recoverable')].map((e) => e.textContent!.trim())).toEqual(['3 KB recoverable', '0 Bytes recoverable']);

    await fireEvent.click(button('Delete All Duplicates (3 KB)'));
    expect(within(dialog()).getByText(/3 KB/)).toBeInTheDocument();
    await fireEvent.click(within(dialog()).getByRole('button', { name: 'Move to Trash' }));
    await waitFor(() => expect(deleteCalls()).toHaveLength(1));
    expect(deleteCalls()[0].args).toMatchObject({
      filePaths: ['/p/IMG_0001.jpg', `/p/IMG_0001${FFFD}.jpg`, RAW],
      protectedFolders: ['/q', '/safe'],
    });
    expect((deleteCalls()[0].args!.verify as Array<{ keep: string }>).map((v) => v.keep)).toEqual(Array(3).fill('/q/IMG_0001.jpg'));

    folderStore.removeFolder('/q');
    await waitFor(() => expect(screen.queryAllByText('Protected')).toHaveLength(1));
  });
});

describe('failures and undo', () => {
  it('lists the files a deletion could not remove, with reasons, until dismissed', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    host.answers.delete_files = {
      deleted: ['/q/IMG_0001.jpg'],
      failed: [
        { path: RAW, reason: 'Changed since the scan' },
        { path: '/q/b2.txt', reason: 'No identical copy remains' },
      ],
    };
    await showResults();
    await fireEvent.click(button(/Delete All Duplicates/));
    await fireEvent.click(within(dialog()).getByRole('button', { name: 'Move to Trash' }));
    await screen.findByText('Deleted 1 files, 2 failed');
    const panel = screen.getByRole('region', { name: '2 files could not be deleted' });
    const entries = [...panel.querySelectorAll('li')].map((li) => [...li.children].map((e) => e.textContent));
    expect(entries).toEqual([
      [`IMG_0001${FFFD}.jpg`, '/p', 'Changed since the scan'],
      ['b2.txt', '/q', 'No identical copy remains'],
    ]);

    vi.advanceTimersByTime(5000);
    await waitFor(() => expect(screen.queryByText('Deleted 1 files, 2 failed')).toBeNull());
    expect(screen.getByRole('region', { name: '2 files could not be deleted' })).toBeInTheDocument();
    await fireEvent.click(within(panel).getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByText(/could not be deleted/)).toBeNull();
  });

  it('a file already gone leaves the list with a note; it is neither a failure nor deleted nor put in the batch to undo', async () => {
    host.answers.delete_files = {
      deleted: ['/q/IMG_0001.jpg'],
      failed: [
        { path: RAW, reason: `Trash operation failed: /p/IMG_0001${FFFD}.jpg: No such file or directory (os error 2)` },
        { path: '/q/b2.txt', reason: 'Could not compare with the kept copy: No such file or directory (os error 2)' },
        { path: `/p/IMG_0001${FFFD}.jpg`, reason: 'Trash operation failed: Permission denied (os error 13)' },
      ],
    };
    await showResults();
    await fireEvent.click(button(/Delete All Duplicates/));
    await fireEvent.click(within(dialog()).getByRole('button', { name: 'Move to Trash' }));
    await screen.findByText('Deleted 1 files, 1 failed');
    expect(screen.getByText('2 files were already gone and left the list')).toBeInTheDocument();
    expect(screen.getByRole('region', { name: '1 file could not be deleted' })).toBeInTheDocument();
    // Only the real failure stays listed and marked; group b fell below two files.
    expect([...get(scanStore).selectedForDeletion]).toEqual([`/p/IMG_0001${FFFD}.jpg`]);
    expect(get(scanStore).duplicateGroups.map((g) => g.files.map((f) => f.rawPath ?? f.path))).toEqual([['/p/IMG_0001.jpg', `/p/IMG_0001${FFFD}.jpg`]]);
    expect(get(cleanupStore).trashBatches.map((b) => b.paths)).toEqual([['/q/IMG_0001.jpg']]);
  });

  it('undoes a move to the trash: the results come back, unmarked, and what stayed in the trash is listed', async () => {
    await showResults([gB]);
    await fireEvent.click(button(/Delete All Duplicates/));
    await fireEvent.click(within(dialog()).getByRole('button', { name: 'Move to Trash' }));
    expect(await screen.findByText('No Duplicates Found')).toBeInTheDocument();
    const strip = screen.getByRole('region', { name: 'Recent moves to the trash' });
    expect(strip.textContent!.replace(/\s+/g, ' ').trim()).toBe('Moved 1 file to the trash Undo');

    const call = deferred<unknown>();
    host.answers.restore_files = () => call.promise;
    await fireEvent.click(within(strip).getByRole('button', { name: 'Undo' }));
    expect(within(strip).getByRole('button', { name: 'Restoring from the trash: 0 of 1' })).toBeDisabled();
    call.resolve({ restored: ['/q/b2.txt'], failed: [] });
    await waitFor(() => expect(screen.queryByText('No Duplicates Found')).toBeNull());
    expect(host.calls.at(-1)).toEqual({ command: 'restore_files', args: { filePaths: ['/q/b2.txt'] }, argCount: 1 });
    // The batch is gone; what the Undo did stays until the next action.
    expect(screen.getByRole('region', { name: 'Recent moves to the trash' }).textContent!.trim()).toBe('1 file put back in its folder');
    await expand(0);
    expect(rows().map(rowText)).toEqual(['b1.txt /safe', 'b2.txt /q']);
    expect(get(scanStore).selectedForDeletion.size).toBe(0);

    await fireEvent.click(within(rows()[1]).getByRole('button', { name: 'Delete this file' }));
    await fireEvent.click(within(dialog()).getByRole('button', { name: 'Move to Trash' }));
    await screen.findByText('Moved 1 file to the trash');
    host.answers.restore_files = { restored: [], failed: [{ path: '/q/b2.txt', reason: 'A file already exists at this path' }] };
    await fireEvent.click(button('Undo'));
    const panel = await screen.findByRole('region', { name: '1 file could not be restored' });
    expect(panel.textContent!.replace(/\s+/g, ' ')).toContain('b2.txt /q A file already exists at this path');
    expect(screen.queryByText('Moved 1 file to the trash')).toBeNull();
  });

  it('offers no undo for a permanent deletion', async () => {
    await showResults();
    await fireEvent.click(screen.getByRole('checkbox', { name: 'Move to Trash' }));
    await fireEvent.click(button(/Delete All Duplicates/));
    await fireEvent.click(within(dialog()).getByRole('button', { name: 'Delete Permanently' }));
    await screen.findByText('Successfully deleted 4 files');
    expect(screen.queryByRole('button', { name: 'Undo' })).toBeNull();
  });
});
