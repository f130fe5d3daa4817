import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import AppPage from '../../src/components/AppPage.svelte';
import ConfirmDialog from '../../src/components/ConfirmDialog.svelte';
import { cleanupStore, folderStore, scanOptions, scanStore } from '../../src/lib/stores';
import type { DuplicateGroup, ScanResult } from '../../src/lib/types';
import { deferred, installFakeHost, removeFakeHost, type FakeHost } from './fakeHost';

function group(hash: string, size: number, paths: string[]): DuplicateGroup {
  return { hash, size, files: paths.map((path, i) => ({ path, size, modified: i === 0 ? null : '1700000000' })) };
}

const gA = group('a'.repeat(32), 1024, ['/p/a1.jpg', '/q/a2.jpg', '/r/a3.jpg']);
const gB = group('b'.repeat(32), 2048, ['/p/b1.txt', '/q/b2.txt']);

function result(groups: DuplicateGroup[], extra: Partial<ScanResult> = {}): ScanResult {
  return { duplicateGroups: groups, totalFilesScanned: 1234, totalDuplicatesFound: 0, totalWastedSpace: 0, errors: [], durationMs: 1500, ...extra };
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
const footerStatus = () => document.querySelector('.status-area')!.textContent!.replace(/\s+/g, ' ').trim();

async function renderWithSubscriptions() {
  const view = render(AppPage);
  await waitFor(() => expect(host.listenerCount('scan_cancelled')).toBe(1));
  return view;
}

async function showResults(groups = [gA, gB], extra: Partial<ScanResult> = {}) {
  const view = await renderWithSubscriptions();
  scanStore.startScan();
  host.emit('scan_finished', result(groups, extra));
  await waitFor(() => expect(document.querySelector('.summary, .no-results')).not.toBeNull());
  return view;
}

describe('starting and following a scan', () => {
  it('enables Start Scan once a folder is listed and sends the request built from the settings', async () => {
    const call = deferred<unknown>();
    host.answers.start_scan = () => call.promise;
    await renderWithSubscriptions();
    expect(button('Start Scan')).toBeDisabled();
    folderStore.addFolders(['/data']);
    folderStore.setMinFileSize(2);
    folderStore.setIncludeExtensions('JPG, .png');
    await waitFor(() => expect(button('Start Scan')).toBeEnabled());

    await fireEvent.click(button('Start Scan'));
    // The bridge loads its command module on first use, so the call lands a moment later.
    await waitFor(() => expect(host.calls.at(-1)).toEqual({
      command: 'start_scan',
      args: { options: { rootPaths: ['/data'], minFileSize: 2048, includeExtensions: ['jpg', 'png'], followSymlinks: false } },
      argCount: 1,
    }));
    expect(screen.getByText('Scanning directories...')).toBeInTheDocument();
    expect(screen.getByText('0 files')).toBeInTheDocument();
    expect(screen.queryByText(/%$/)).toBeNull();
    expect(footerStatus()).toBe('Scanning...');

    // The filters and the folder list lock during a scan: the scan reads the list it was given.
    expect(button(/Advanced Filtering/)).toBeDisabled();
    for (const name of ['Add Folder', 'Clear All', 'Remove data', 'Protect data']) expect(button(name)).toBeDisabled();
    await fireEvent.keyDown(window, { key: 'o', ctrlKey: true });
    expect(host.calls.some((c) => c.command === 'select_folders')).toBe(false);

    host.emit('scan_progress', { filesScanned: 50, filesTotal: 200, currentPhase: 'hashing', message: null });
    expect(await screen.findByText('50 / 200 files')).toBeInTheDocument();
    expect(screen.getByText('25%')).toBeInTheDocument();
    host.emit('scan_progress', { filesScanned: 7, filesTotal: null, currentPhase: 'warp' });
    expect(await screen.findByText('Processing...')).toBeInTheDocument();
    expect(screen.getByText('7 files')).toBeInTheDocument();
    expect(screen.queryByText(/%$/)).toBeNull();

    host.emit('scan_finished', result([gA]));
    call.resolve(result([gA]));
    await waitFor(() => expect(footerStatus()).toBe('Completed in 1.5s 1,234 files scanned · 1 duplicate group'));
    expect(screen.queryByText('Computing file hashes...')).toBeNull();
    expect(button('Start Scan')).toBeEnabled();
    expect(button('Remove data')).toBeEnabled();
  });

  it.each<[string, unknown, string, string | null]>([
    ['cancel error text', '{"code":"CANCELLED","message":"Scan was cancelled"}', 'Cancelled', null],
    ['message holding Cancelled', new Error('Cancelled by user'), 'Cancelled', null],
    ['not found error text', '{"code":"PATH_NOT_FOUND","message":"Path not found: /gone","path":"/gone"}', 'Error occurred', 'Path not found: /gone'],
    ['busy error text', '{"code":"SCAN_IN_PROGRESS","message":"A scan is already running"}', 'Error occurred', 'A scan is already running'],
    ['error object', new Error('channel lost'), 'Error occurred', 'channel lost'],
    ['shell text', 'invalid args `options` for command `start_scan`: bad', 'Error occurred', 'invalid args `options` for command `start_scan`: bad'],
  ])('a start failure (%s) ends the scan on the page', async (_name, failure, footer, card) => {
    host.answers.start_scan = () => Promise.reject(failure);
    folderStore.addFolder('/data');
    await renderWithSubscriptions();
    await fireEvent.click(button('Start Scan'));
    await waitFor(() => expect(footerStatus()).toBe(footer));
    if (card === null) {
      expect(screen.getByText('Scan Cancelled')).toBeInTheDocument();
      expect(screen.getByText('The scan was cancelled before completion.')).toBeInTheDocument();
      expect(screen.queryByText('Scan Error')).toBeNull();
    } else {
      expect(screen.getByText('Scan Error')).toBeInTheDocument();
      expect(screen.getByText(card)).toBeInTheDocument();
    }
    await fireEvent.click(button(card === null ? 'Start New Scan' : 'Try Again'));
    expect(footerStatus()).toBe('Ready');
    expect(get(folderStore).folders).toEqual(['/data']); // settings stay
    expect(host.calls.filter((c) => c.command === 'start_scan')).toHaveLength(1);
  });

  it('cancels once, then ends with the cancelled card when the event and the failure arrive', async () => {
    const call = deferred<unknown>();
    host.answers.start_scan = () => call.promise;
    folderStore.addFolder('/data');
    await renderWithSubscriptions();
    await fireEvent.click(button('Start Scan'));
    await fireEvent.click(button('Cancel Scan'));
    const cancelling = button('Cancelling...');
    expect(cancelling).toBeDisabled();
    expect(cancelling.querySelector('.spinner')).not.toBeNull();
    await fireEvent.click(cancelling);
    await waitFor(() => expect(host.calls.filter((c) => c.command === 'cancel_scan')).toHaveLength(1));

    host.emit('scan_cancelled', null);
    call.reject('{"code":"CANCELLED","message":"Scan was cancelled"}');
    expect(await screen.findByText('Scan Cancelled')).toBeInTheDocument();
    expect(footerStatus()).toBe('Cancelled');
    expect(button('Start Scan')).toBeEnabled();
  });

  it('a failed cancel is logged and the button can be pressed again', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    host.answers.start_scan = () => new Promise(() => {});
    host.answers.cancel_scan = () => Promise.reject('{"code":"NO_ACTIVE_SCAN","message":"No scan is currently running"}');
    folderStore.addFolder('/data');
    await renderWithSubscriptions();
    await fireEvent.click(button('Start Scan'));
    await fireEvent.click(button('Cancel Scan'));
    await waitFor(() => expect(button('Cancel Scan')).toBeEnabled());
    expect(error).toHaveBeenCalledWith('Failed to cancel scan:', '{"code":"NO_ACTIVE_SCAN","message":"No scan is currently running"}');
    expect(footerStatus()).toBe('Scanning...');
  });

  it('an error event without a message shows no card; a later failure message replaces it', async () => {
    const call = deferred<unknown>();
    host.answers.start_scan = () => call.promise;
    folderStore.addFolder('/data');
    await renderWithSubscriptions();
    await fireEvent.click(button('Start Scan'));
    host.emit('scan_error', '');
    await waitFor(() => expect(footerStatus()).toBe('Error occurred'));
    expect(screen.queryByText('Scan Error')).toBeNull();
    call.reject('{"code":"PATH_NOT_FOUND","message":"Path not found: /data","path":"/data"}');
    expect(await screen.findByText('Path not found: /data')).toBeInTheDocument();
  });

  it('ends its subscriptions when removed', async () => {
    const view = await renderWithSubscriptions();
    view.unmount();
    await waitFor(() => expect(host.listenerCount('scan_progress') + host.listenerCount('scan_cancelled')).toBe(0));
  });
});

describe('settings panel', () => {
  it('adds picked folders, skips known ones and reads failures', async () => {
    const pick = deferred<string[]>();
    host.answers.select_folders = () => pick.promise;
    render(AppPage);
    expect(screen.getByText('No folders selected. Click "Add Folder" to start.')).toBeInTheDocument();
    await fireEvent.click(button('Add Folder'));
    expect(button('Selecting...')).toBeDisabled();
    pick.resolve(['/x', '/y']);
    await screen.findByText('/x');

    const answers: unknown[] = [['/y', '/z'], [], Promise.reject('Dialog channel closed unexpectedly'), Promise.reject(new Error('portal gone'))];
    host.answers.select_folders = () => answers.shift();
    await fireEvent.click(button('Add Folder'));
    await waitFor(() => expect(get(folderStore).folders).toEqual(['/x', '/y', '/z']));
    await fireEvent.click(button('Add Folder'));
    await waitFor(() => expect(button('Add Folder')).toBeEnabled());
    expect(screen.queryByRole('alert')).toBeNull(); // closing the picker is no error
    await fireEvent.click(button('Add Folder'));
    expect(await screen.findByRole('alert')).toHaveTextContent('Failed to select folders');
    await fireEvent.click(button('Add Folder'));
    await waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent('portal gone'));

    // Removing folders leaves the error text alone.
    await fireEvent.click(button('Remove y'));
    expect(get(folderStore).folders).toEqual(['/x', '/z']);
    await fireEvent.click(button('Clear All'));
    expect(get(folderStore).folders).toEqual([]);
    expect(screen.queryByRole('button', { name: 'Clear All' })).toBeNull();
    expect(screen.getByRole('alert')).toHaveTextContent('portal gone');
  });

  it.each<[string, () => void, boolean]>([
    ['nothing set', () => {}, false],
    ['size 0', () => folderStore.setMinFileSize(0), false],
    ['negative size', () => folderStore.setMinFileSize(-2), true],
    ['blank include text', () => folderStore.setIncludeExtensions('  '), true],
    ['exclude text in include mode', () => folderStore.setExcludeExtensions('tmp'), true],
    ['links followed', () => folderStore.setFollowSymlinks(true), true],
    ['hidden files left in', () => folderStore.setIncludeHidden(true), false],
    ['hidden files left out', () => folderStore.setIncludeHidden(false), true],
    ['a skip pattern', () => folderStore.setSkipPatterns('node_modules'), true],
    ['maximum 0', () => folderStore.setMaxFileSize(0), false],
    ['one file system', () => folderStore.setOneFileSystem(true), true],
    ['across scanned folders only', () => folderStore.setAcrossRootsOnly(true), true],
  ])('the Active badge with %s', async (_name, change, active) => {
    change();
    render(AppPage);
    expect(screen.queryByText('Active') !== null).toBe(active);
  });

  it('filter controls write the settings and show what was stored', async () => {
    render(AppPage);
    await fireEvent.click(button(/Advanced Filtering/));
    const size = screen.getByLabelText('Min File Size') as HTMLInputElement;
    await fireEvent.input(size, { target: { value: '1.5' } });
    expect(get(folderStore).minFileSize).toBe(1);
    expect(size.value).toBe('1');
    await fireEvent.input(size, { target: { value: '' } });
    expect(get(folderStore).minFileSize).toBeNull();

    await fireEvent.change(screen.getByLabelText('Size unit'), { target: { value: 'MB' } });
    expect(get(folderStore).sizeUnit).toBe('MB');

    const include = screen.getByRole('textbox', { name: 'Include Extensions' });
    const exclude = screen.getByRole('textbox', { name: 'Exclude Extensions' });
    expect(exclude).toBeDisabled();
    await fireEvent.input(include, { target: { value: 'jpg' } });
    await fireEvent.click(screen.getByRole('radio', { name: 'Exclude Extensions' }));
    expect(get(folderStore).useIncludeMode).toBe(false);
    await waitFor(() => expect(include).toBeDisabled());
    expect(exclude).toBeEnabled();
    expect(include).toHaveValue('jpg');

    await fireEvent.click(screen.getByRole('checkbox', { name: 'Follow Symlinks' }));
    expect(get(folderStore).followSymlinks).toBe(true);

    scanStore.startScan();
    await waitFor(() => expect(size).toBeDisabled());
    expect(screen.getByRole('radio', { name: 'Include Extensions' })).toBeDisabled();
    expect(screen.getByRole('checkbox', { name: 'Follow Symlinks' })).toBeDisabled();
  });

  it('the walk filters write the settings; the preset adds its list after what was typed, once', async () => {
    folderStore.addFolder('/home/ann');
    render(AppPage);
    await fireEvent.click(button(/Advanced Filtering/));
    const hidden = screen.getByRole('checkbox', { name: 'Include hidden files and folders' });
    expect(hidden).toBeChecked();
    await fireEvent.click(hidden);
    await fireEvent.click(screen.getByRole('checkbox', { name: 'Stay on one file system' }));
    await fireEvent.click(screen.getByRole('checkbox', { name: 'Only groups with copies in more than one scanned folder' }));
    await fireEvent.input(screen.getByLabelText('Maximum size'), { target: { value: '700' } });
    await fireEvent.change(screen.getByLabelText('Maximum size unit'), { target: { value: 'MB' } });

    const skip = screen.getByRole('textbox', { name: 'Skip folders and files' });
    await fireEvent.input(skip, { target: { value: 'Pictures/backup*, .git\n' } });
    const preset = button('Skip caches, the trash and build folders');
    await fireEvent.click(preset);
    await fireEvent.click(preset);
    const patterns = get(scanOptions).skipPatterns!;
    expect(patterns.slice(0, 2)).toEqual(['Pictures/backup*', '.git']);
    expect(patterns).toEqual(expect.arrayContaining(['.cache', 'node_modules', '__pycache__', '.Trash-*']));
    expect(new Set(patterns).size).toBe(patterns.length);
    expect((skip as HTMLTextAreaElement).value.startsWith('Pictures/backup*, .git\n.cache\n')).toBe(true);
    expect(get(scanOptions)).toMatchObject({ maxFileSize: 734003200, includeHidden: false, oneFileSystem: true, acrossRootsOnly: true });

    scanStore.startScan();
    await waitFor(() => expect(skip).toBeDisabled());
    expect(preset).toBeDisabled();
    expect(hidden).toBeDisabled();
  });
});

describe('remembered fingerprints', () => {
  it('the box asks for the cache without counting as a filter; Clear forgets it and says how that went', async () => {
    folderStore.addFolder('/home/ann');
    render(AppPage);
    await fireEvent.click(button(/Advanced Filtering/));
    expect(get(scanOptions)).not.toHaveProperty('useCache');
    await fireEvent.click(screen.getByRole('checkbox', { name: 'Remember file fingerprints (faster rescans)' }));
    expect(get(scanOptions)).toMatchObject({ useCache: true });
    expect(screen.queryByText('Active')).toBeNull();

    host.answers.clear_fingerprint_cache = null;
    await fireEvent.click(button('Clear'));
    const note = () => document.querySelector('.cache-note');
    await waitFor(() => expect(note()).toHaveTextContent('Remembered fingerprints cleared'));
    expect(host.calls.filter((c) => c.command === 'clear_fingerprint_cache')).toHaveLength(1);
    host.answers.clear_fingerprint_cache = () => Promise.reject('The fingerprint cache could not be removed: Permission denied');
    await fireEvent.click(button('Clear'));
    await waitFor(() => expect(note()).toHaveTextContent('could not be removed: Permission denied'));
  });

  it('the status line says how many fingerprints came from the cache, only after a scan that used it', async () => {
    await showResults([gA], { filesFromCache: 18204, filesFingerprinted: 20142 });
    expect(footerStatus()).toContain('· 18,204 of 20,142 files from the fingerprint cache');
    scanStore.startScan();
    host.emit('scan_finished', result([gA]));
    await waitFor(() => expect(footerStatus()).toBe('Completed in 1.5s 1,234 files scanned · 1 duplicate group'));
  });
});

describe('results browser', () => {
  it('summarises, expands groups and marks files', async () => {
    await showResults();
    expect(screen.getByText('groups')).toBeInTheDocument();
    const headers = document.querySelectorAll('.group-header');
    expect(headers).toHaveLength(2);
    expect(headers[0].textContent!.replace(/\s+/g, ' ').trim()).toBe('▶ aaaaaaaa... 1 KB 3 files 2 KB recoverable');
    expect(headers[0].querySelector('.hash')).toHaveAttribute('title', gA.hash);
    expect(document.querySelectorAll('.file-row')).toHaveLength(0);

    await fireEvent.click(headers[0]);
    const rows = document.querySelectorAll('.file-row');
    expect(rows).toHaveLength(3);
    expect(within(rows[0] as HTMLElement).getByText('Keep')).toBeInTheDocument();
    expect(within(rows[1] as HTMLElement).queryByText('Keep')).toBeNull();
    expect(within(rows[1] as HTMLElement).getByText('a2.jpg')).toBeInTheDocument();
    expect(within(rows[1] as HTMLElement).getByText('/q')).toHaveAttribute('title', '/q/a2.jpg');

    // The first file can be selected; the badge counts it.
    await fireEvent.click(within(rows[0] as HTMLElement).getByRole('checkbox'));
    expect(rows[0]).toHaveClass('selected');
    expect(within(headers[0] as HTMLElement).getByText('1 selected')).toBeInTheDocument();
    expect(rows[0].querySelector('.details')).toBeNull(); // the check box does not open details

    // The kept copy, marked by hand, hands the badge on; all but one still leaves one copy.
    expect(within(rows[1] as HTMLElement).getByText('Keep')).toBeInTheDocument();
    await fireEvent.click(button('Select All But One'));
    expect(within(headers[0] as HTMLElement).getByText('2 selected')).toBeInTheDocument();
    expect(rows[1]).not.toHaveClass('selected');
    await fireEvent.click(within(document.querySelector('.group-actions') as HTMLElement).getByRole('button', { name: 'Clear Selection' }));
    expect(within(headers[0] as HTMLElement).queryByText(/selected/)).toBeNull();

    await fireEvent.click(rows[0].querySelector('.file-names')!);
    const details = rows[0].querySelector('.details') as HTMLElement;
    expect(details.textContent!.replace(/\s+/g, ' ')).toContain('Full Path: /p/a1.jpg Size: 1 KB Modified: Unknown');
    await fireEvent.click(rows[0].querySelector('.file-names')!);
    expect(rows[0].querySelector('.details')).toBeNull();
  });

  it('shows No Duplicates Found for an empty result and lists problems until dismissed', async () => {
    await showResults([], { errors: [{ path: '/locked', message: 'Permission denied' }, { path: '', message: 'Walk failed' }] });
    expect(screen.getByText('No Duplicates Found')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /Delete All Duplicates/ })).toBeNull();
    await fireEvent.click(button(/2 problems encountered/));
    expect(screen.getByText('/locked')).toHaveAttribute('title', '/locked');
    expect(screen.getByText('Walk failed')).toBeInTheDocument();
    await fireEvent.click(button('Dismiss'));
    expect(screen.queryByText(/problems encountered/)).toBeNull();
    expect(screen.getByText('No Duplicates Found')).toBeInTheDocument();
  });
});

describe('deletion', () => {
  const dialog = () => screen.getByRole('dialog');
  // Every request carries what the scan saw of each file, its kept copy and the folders.
  const ids: Record<string, string> = { '/p/a1.jpg': '7:11', '/q/a2.jpg': '7:12', '/r/a3.jpg': '7:13', '/p/b1.txt': '7:21', '/q/b2.txt': '7:22' };
  const seen = (g: DuplicateGroup) => ({ ...g, files: g.files.map((f) => ({ ...f, identity: ids[f.path] })) });
  const roots = [{ path: '/p', identity: '7:1' }, { path: '/q', identity: '7:2' }, { path: '/r', identity: '7:3' }];

  it('deletes all duplicates after confirming and removes the rows', async () => {
    await showResults([seen(gA), seen(gB)], { roots });
    await fireEvent.click(button('Delete All Duplicates (4 KB)'));
    expect(within(dialog()).getByText('Are you sure you want to move to trash 3 files?')).toBeInTheDocument();
    expect(within(dialog()).getByText('a2.jpg')).toHaveAttribute('title', '/q/a2.jpg');
    await fireEvent.click(within(dialog()).getByRole('button', { name: 'Move to Trash' }));
    await screen.findByText('Successfully deleted 3 files');
    expect(host.calls.at(-1)).toEqual({
      command: 'delete_files',
      args: {
        filePaths: ['/q/a2.jpg', '/r/a3.jpg', '/q/b2.txt'],
        useTrash: true,
        verify: [
          { path: '/q/a2.jpg', size: 1024, modified: '1700000000', keep: '/p/a1.jpg', identity: '7:12', keepIdentity: '7:11' },
          { path: '/r/a3.jpg', size: 1024, modified: '1700000000', keep: '/p/a1.jpg', identity: '7:13', keepIdentity: '7:11' },
          { path: '/q/b2.txt', size: 2048, modified: '1700000000', keep: '/p/b1.txt', identity: '7:22', keepIdentity: '7:21' },
        ],
        protectedFolders: [],
        roots,
      },
      argCount: 1,
    });
    expect(screen.getByText('No Duplicates Found')).toBeInTheDocument();
    expect(footerStatus()).toBe('Completed in 1.5s 1,234 files scanned');
  });

  it('backing out of Delete All Duplicates clears every selection, hand-picked ones too', async () => {
    await showResults();
    scanStore.toggleFileSelection('/p/a1.jpg');
    await fireEvent.click(button(/Delete All Duplicates/));
    // a1 by hand, a3 and b2 by the rule: a2 stays, as the kept copy moved off the marked a1.
    expect(within(dialog()).getByText(/3 files\?$/)).toBeInTheDocument();
    await fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(get(scanStore).selectedForDeletion.size).toBe(0);
    expect(host.calls.some((c) => c.command === 'delete_files')).toBe(false);
  });

  it('reports a partial failure, keeps failed files selected and drops the line after 5 s', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    host.answers.delete_files = { deleted: ['/q/a2.jpg'], failed: [{ path: '/r/a3.jpg', reason: 'Permission denied' }] };
    await showResults();
    scanStore.toggleFileSelection('/q/a2.jpg');
    scanStore.toggleFileSelection('/r/a3.jpg');
    await fireEvent.click(await screen.findByRole('button', { name: 'Delete Selected' }));
    await fireEvent.click(dialog().querySelector('.overlay') ?? document.querySelector('.overlay')!);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(get(scanStore).selectedForDeletion.size).toBe(2); // backing out of Delete Selected keeps the selection

    await fireEvent.click(button('Delete Selected'));
    await fireEvent.click(within(dialog()).getByRole('button', { name: 'Move to Trash' }));
    await screen.findByText('Deleted 1 files, 1 failed');
    expect([...get(scanStore).selectedForDeletion]).toEqual(['/r/a3.jpg']);
    expect(screen.getByText('1 file selected')).toBeInTheDocument();
    vi.advanceTimersByTime(4999);
    await Promise.resolve();
    expect(screen.queryByText('Deleted 1 files, 1 failed')).not.toBeNull();
    vi.advanceTimersByTime(1);
    await waitFor(() => expect(screen.queryByText('Deleted 1 files, 1 failed')).toBeNull());
  });

  it('a failed call changes nothing and keeps its message', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    host.answers.delete_files = () => Promise.reject('command delete_files missing required key useTrash');
    await showResults();
    scanStore.selectAllDuplicates();
    await fireEvent.click(await screen.findByRole('button', { name: 'Delete Selected' }));
    await fireEvent.click(within(dialog()).getByRole('button', { name: 'Move to Trash' }));
    await screen.findByText('Failed to delete files');
    expect(error).toHaveBeenCalledWith('Delete failed:', 'command delete_files missing required key useTrash');
    expect(get(scanStore).duplicateGroups).toHaveLength(2);
    vi.advanceTimersByTime(10000);
    await Promise.resolve();
    expect(screen.getByText('Failed to delete files')).toBeInTheDocument();
  });

  it('deletes permanently only when Move to Trash is off; the per-file button always uses the trash', async () => {
    await showResults([seen(gA), seen(gB)], { roots });
    await fireEvent.click(screen.getByRole('checkbox', { name: 'Move to Trash' }));
    expect(screen.getByText('Files will be permanently deleted!')).toBeInTheDocument();
    scanStore.toggleFileSelection('/q/b2.txt');
    await fireEvent.click(await screen.findByRole('button', { name: 'Delete Selected' }));
    expect(within(dialog()).getByText('Warning:')).toBeInTheDocument();
    expect(within(dialog()).getByText(/These files will be permanently deleted and cannot be recovered!/)).toBeInTheDocument();
    expect(within(dialog()).getByText('Are you sure you want to permanently delete 1 file?')).toBeInTheDocument();
    await fireEvent.click(within(dialog()).getByRole('button', { name: 'Delete Permanently' }));
    await screen.findByText('Successfully deleted 1 files');
    expect(host.calls.at(-1)!.args).toEqual({
      filePaths: ['/q/b2.txt'],
      useTrash: false,
      verify: [{ path: '/q/b2.txt', size: 2048, modified: '1700000000', keep: '/p/b1.txt', identity: '7:22', keepIdentity: '7:21' }],
      protectedFolders: [],
      roots,
    });

    await fireEvent.click(document.querySelector('.group-header')!);
    const row = document.querySelectorAll('.file-row')[2] as HTMLElement;
    await fireEvent.click(within(row).getByRole('button', { name: 'Delete this file' }));
    expect(row.querySelector('.details')).toBeNull();
    expect(within(dialog()).getByText('Are you sure you want to move to trash 1 file?')).toBeInTheDocument();
    expect(within(dialog()).queryByText('Warning:')).toBeNull();
    await fireEvent.click(within(dialog()).getByRole('button', { name: 'Move to Trash' }));
    await waitFor(() => expect(document.querySelectorAll('.file-row')).toHaveLength(2));
    expect(host.calls.at(-1)!.args).toEqual({
      filePaths: ['/r/a3.jpg'],
      useTrash: true,
      verify: [{ path: '/r/a3.jpg', size: 1024, modified: '1700000000', keep: '/p/a1.jpg', identity: '7:13', keepIdentity: '7:11' }],
      protectedFolders: [],
      roots,
    });
  });

  it('the per-file way disables every bin button while its call runs and lists its failure afterwards', async () => {
    const call = deferred<unknown>();
    host.answers.delete_files = () => call.promise;
    await showResults();
    await fireEvent.click(document.querySelector('.group-header')!);
    await fireEvent.click(screen.getAllByRole('button', { name: 'Delete this file' })[1]);
    await fireEvent.click(within(dialog()).getByRole('button', { name: 'Move to Trash' }));
    for (const bin of screen.getAllByRole('button', { name: 'Delete this file' })) expect(bin).toBeDisabled();
    call.resolve({ deleted: [], failed: [{ path: '/q/a2.jpg', reason: 'busy' }] });
    await waitFor(() => expect(screen.getAllByRole('button', { name: 'Delete this file' })[0]).toBeEnabled());
    expect(document.querySelectorAll('.file-row')).toHaveLength(3);
    // No result line; the reason shows in the failure panel.
    expect(screen.queryByRole('status')).toBeNull();
    const panel = screen.getByRole('region', { name: '1 file could not be deleted' });
    expect(panel.textContent!.replace(/\s+/g, ' ').trim()).toBe('1 file could not be deleted Dismiss a2.jpg /q busy');
  });
});

describe('ConfirmDialog', () => {
  it('names at most 10 files and backs out by Escape or a click outside the box only', async () => {
    const onCancel = vi.fn();
    const onConfirm = vi.fn();
    const paths = Array.from({ length: 11 }, (_, i) => `/dir/file${i}.bin`);
    render(ConfirmDialog, { filePaths: paths, useTrash: true, onConfirm, onCancel });
    expect(screen.getByText('Confirm Deletion')).toBeInTheDocument();
    expect(screen.getByText('Are you sure you want to move to trash 11 files?')).toBeInTheDocument();
    expect(document.querySelectorAll('.files li')).toHaveLength(11);
    expect(screen.queryByText('file10.bin')).toBeNull();
    expect(screen.getByText('...and 1 more files')).toBeInTheDocument();

    await fireEvent.click(screen.getByRole('dialog'));
    await fireEvent.click(screen.getByText('file3.bin'));
    expect(onCancel).not.toHaveBeenCalled();
    await fireEvent.click(document.querySelector('.overlay')!);
    await fireEvent.keyDown(window, { key: 'Escape' });
    await fireEvent.click(button('Cancel'));
    expect(onCancel).toHaveBeenCalledTimes(3);
    await fireEvent.click(button('Move to Trash'));
    expect(onConfirm).toHaveBeenCalledTimes(1);
  });

  it('shows file names as text, never as markup', () => {
    render(ConfirmDialog, { filePaths: ['/x/<img src=x onerror=alert(1)>.txt'], useTrash: false, onConfirm: vi.fn(), onCancel: vi.fn() });
    expect(screen.getByText('<img src=x onerror=alert(1)>.txt')).toBeInTheDocument();
    expect(document.querySelector('.files img')).toBeNull();
    expect(button('Delete Permanently')).toBeInTheDocument();
  });
});

describe('folder order and folders chosen from the results', () => {
  it('moves folders with the buttons and Alt+arrows, keeping the focus on the moved row', async () => {
    folderStore.addFolders(['/a', '/b', '/c']);
    render(AppPage);
    expect(screen.getByText('Copies in folders higher up are kept first.')).toBeInTheDocument();
    expect(button('Move a up')).toBeDisabled();
    await fireEvent.click(button('Move c up'));
    expect(get(folderStore).folders).toEqual(['/a', '/c', '/b']);
    await waitFor(() => expect(button('Move c up')).toHaveFocus());
    await fireEvent.click(button('Move c up'));
    // At the top its up button is off: the focus goes to its down button.
    await waitFor(() => expect(button('Move c down')).toHaveFocus());
    await fireEvent.keyDown(button('Move c down'), { key: 'ArrowDown', altKey: true });
    await fireEvent.keyDown(button('Move c down'), { key: 'ArrowDown', altKey: true });
    await fireEvent.keyDown(button('Move c down'), { key: 'ArrowDown', altKey: true });
    expect(get(folderStore).folders).toEqual(['/a', '/b', '/c']);
    await fireEvent.keyDown(button('Remove c'), { key: 'ArrowUp' });
    expect(get(folderStore).folders).toEqual(['/a', '/b', '/c']); // without Alt the arrows move nothing
  });

  it('a result row sets its folder "Keep copies here" or protected; the lists undo either', async () => {
    folderStore.addFolders(['/p', '/q', '/r']);
    await showResults([gA]);
    await fireEvent.click(document.querySelector('.group-header')!);
    const rows = () => [...document.querySelectorAll<HTMLElement>('.file-row')];
    const kept = () => rows().findIndex((row) => within(row).queryByText('Keep') !== null);
    expect(kept()).toBe(0);

    await fireEvent.click(rows()[2].querySelector('.file-names')!);
    await fireEvent.click(within(rows()[2]).getByRole('button', { name: 'Keep copies here' }));
    await waitFor(() => expect(kept()).toBe(2));
    expect(within(rows()[2]).getByRole('button', { name: 'Keep copies here' })).toHaveAttribute('aria-pressed', 'true');
    await fireEvent.click(button(/Delete All Duplicates/));
    expect([...get(scanStore).selectedForDeletion]).toEqual(['/p/a1.jpg', '/q/a2.jpg']);
    await fireEvent.click(button('Cancel'));

    // Protection outweighs "Keep copies here" and unmarks what it covers.
    scanStore.toggleFileSelection('/q/a2.jpg');
    await fireEvent.click(rows()[1].querySelector('.file-names')!);
    await fireEvent.click(within(rows()[1]).getByRole('button', { name: 'Protect' }));
    await waitFor(() => expect(kept()).toBe(1));
    expect(get(scanStore).selectedForDeletion.has('/q/a2.jpg')).toBe(false);
    expect(get(folderStore).protectedFolders).toEqual(['/q']);
    // A listed folder shows its lock; the list under the folders names the others only.
    expect(screen.queryByRole('list', { name: 'Protected' })).toBeNull();
    expect(within(screen.getByRole('list', { name: 'Keep copies here' })).getByText('/r')).toBeInTheDocument();

    await fireEvent.click(button('Stop keeping copies in /r'));
    await fireEvent.click(within(rows()[1]).getByRole('button', { name: 'Protect' }));
    await waitFor(() => expect(kept()).toBe(0));
    expect(screen.queryByRole('list', { name: 'Keep copies here' })).toBeNull();
  });
});

describe('the Mark menu', () => {
  it('marks without deleting, from the keyboard too, and Delete Selected takes those marks', async () => {
    await showResults();
    const toggle = button(/^Mark/);
    await fireEvent.keyDown(toggle, { key: 'ArrowDown' });
    const menu = screen.getByRole('menu', { name: 'Mark' });
    expect(within(menu).getAllByRole('menuitem').map((item) => item.textContent!.trim())).toEqual([
      'All but the kept copy',
      'Only copies in a folder…',
      'Invert',
      'Clear marks',
    ]);
    await waitFor(() => expect(within(menu).getByRole('menuitem', { name: 'All but the kept copy' })).toHaveFocus());
    await fireEvent.keyDown(document.activeElement!, { key: 'ArrowUp' });
    expect(within(menu).getByRole('menuitem', { name: 'Clear marks' })).toHaveFocus();
    await fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(toggle).toHaveFocus();

    await fireEvent.click(toggle);
    await fireEvent.click(screen.getByRole('menuitem', { name: 'Only copies in a folder…' }));
    const dialog = screen.getByRole('dialog');
    await waitFor(() => expect(within(dialog).getByRole('textbox', { name: 'Folder' })).toHaveFocus());
    expect(within(dialog).getByRole('button', { name: 'Mark copies' })).toBeDisabled();
    await fireEvent.input(within(dialog).getByRole('textbox', { name: 'Folder' }), { target: { value: 'P' } });
    expect(within(dialog).getAllByRole('radio').map((r) => (r as HTMLInputElement).value)).toEqual(['/p']);
    await fireEvent.click(within(dialog).getByRole('radio'));
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Mark copies' }));
    // The first copies of both groups: the copies elsewhere stay.
    expect([...get(scanStore).selectedForDeletion]).toEqual(['/p/a1.jpg', '/p/b1.txt']);
    expect(screen.queryByRole('dialog')).toBeNull(); // nothing is asked: nothing is deleted

    await fireEvent.click(button('Delete Selected'));
    expect(within(screen.getByRole('dialog')).getByText(/move to trash 2 files\?/)).toBeInTheDocument();
    await fireEvent.click(button('Cancel'));

    await fireEvent.click(toggle);
    await fireEvent.click(screen.getByRole('menuitem', { name: 'Invert' }));
    expect([...get(scanStore).selectedForDeletion]).toEqual(['/q/a2.jpg', '/r/a3.jpg', '/q/b2.txt']);
    await fireEvent.click(toggle);
    await fireEvent.click(screen.getByRole('menuitem', { name: 'Clear marks' }));
    expect(get(scanStore).selectedForDeletion.size).toBe(0);
    await fireEvent.click(toggle);
    await fireEvent.click(screen.getByRole('menuitem', { name: 'All but the kept copy' }));
    expect([...get(scanStore).selectedForDeletion]).toEqual(['/q/a2.jpg', '/r/a3.jpg', '/q/b2.txt']);
  });

  it('under a path filter offers "Mark matching copies" and keeps to the groups shown', async () => {
    await showResults();
    await fireEvent.input(screen.getByRole('searchbox', { name: 'Filter by path' }), { target: { value: 'A2' } });
    await fireEvent.click(button(/^Mark/));
    await fireEvent.click(await screen.findByRole('menuitem', { name: 'Mark matching copies' }));
    expect([...get(scanStore).selectedForDeletion]).toEqual(['/q/a2.jpg']);
    await fireEvent.click(button(/^Mark/));
    await fireEvent.click(screen.getByRole('menuitem', { name: 'All but the kept copy' }));
    expect([...get(scanStore).selectedForDeletion]).toEqual(['/q/a2.jpg', '/r/a3.jpg']);
  });
});

describe('Open Results…', () => {
  it('shows the opened result as after a scan and says where it came from; a refusal is an alert', async () => {
    await renderWithSubscriptions();
    host.answers.open_results = { path: '/home/ann/saved.json', result: result([gA]) };
    await fireEvent.click(button('Open Results…'));
    await waitFor(() => expect(screen.getByText('Opened /home/ann/saved.json')).toBeInTheDocument());
    await waitFor(() => expect(document.querySelectorAll('.group-header')).toHaveLength(1));
    expect(get(scanStore).status).toBe('finished');

    host.answers.open_results = () => Promise.reject('Could not open /home/ann/notes.txt: the text is not JSON');
    await fireEvent.click(button('Open Results…'));
    expect(await screen.findByRole('alert')).toHaveTextContent('Could not open /home/ann/notes.txt: the text is not JSON');
    // The results shown stay as they were.
    expect(document.querySelectorAll('.group-header')).toHaveLength(1);
  });
});
