import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import AppPage from '../../src/components/AppPage.svelte';
import { actionStatus } from '../../src/lib/actionProgress';
import { cleanupStore, folderStore, scanStore } from '../../src/lib/stores';
import type { DuplicateGroup } from '../../src/lib/types';
import { installFakeHost, removeFakeHost, type FakeHost } from './fakeHost';

const group = (hash: string, size: number, paths: string[]): DuplicateGroup => ({
  hash,
  size,
  files: paths.map((path) => ({ path, size, modified: '1700000000' })),
});

let host: FakeHost;

beforeEach(() => {
  folderStore.reset();
  scanStore.reset();
  cleanupStore.reset();
  actionStatus.reset();
  host = installFakeHost(['/p', '/q']);
});

afterEach(() => {
  removeFakeHost();
  vi.restoreAllMocks();
});

async function renderPage() {
  render(AppPage);
  await waitFor(() => expect(host.listenerCount('folder_drag')).toBe(1));
  await waitFor(() => expect(host.listenerCount('walk_progress')).toBe(1));
}

describe('the page while folders are dragged and files are walked', () => {
  it('lights the folder list while something is held over the window, until it leaves or lands', async () => {
    await renderPage();
    const hint = () => screen.queryByText('Drop folders here to add them');
    host.emit('folder_drag', { over: true });
    await waitFor(() => expect(hint()).toBeInTheDocument());
    expect(document.querySelector('.folder-selector')).toHaveClass('drag-over');
    host.emit('folder_drag', { over: false });
    await waitFor(() => expect(hint()).toBeNull());

    host.emit('folder_drag', { over: true });
    host.emit('folder_drag', { over: 'yes' }); // not a payload the application sends
    await waitFor(() => expect(hint()).toBeInTheDocument());
    host.emit('folders_dropped', { folders: ['/r'], ignored: 0 });
    await waitFor(() => expect(hint()).toBeNull());
    expect(screen.getByText('/r')).toBeInTheDocument();
  });

  it('counts files and folders met while walking, and forgets them at the next scan', async () => {
    host.answers.start_scan = () => new Promise(() => {});
    await renderPage();
    await fireEvent.click(screen.getByRole('button', { name: 'Start Scan' }));
    host.emit('walk_progress', { filesFound: 1500, foldersFound: 1 });
    expect(await screen.findByText('1,500 files found in 1 folder')).toBeInTheDocument();
    // One counter at a time: the scan's own count comes back when the walk's goes.
    const counts = () => [...document.querySelectorAll('.progress-display .count, .progress-display .walked')].map((e) => e.textContent);
    expect(counts()).toEqual(['1,500 files found in 1 folder']);
    host.emit('scan_progress', { filesScanned: 0, filesTotal: 1500, currentPhase: 'grouping' });
    await waitFor(() => expect(screen.queryByText(/files found in/)).toBeNull());
    expect(counts()).toEqual(['0 / 1,500 files']);
    host.emit('scan_cancelled', null);
    await fireEvent.click(await screen.findByRole('button', { name: 'Start Scan' }));
    expect(screen.getByText('Scanning directories...')).toBeInTheDocument();
    expect(screen.queryByText(/files found in/)).toBeNull();
  });
});

describe('what the deletion bar says after an action', () => {
  it('a bulk move says what it did; a row bin, which shows nothing, adds no line', async () => {
    await renderPage();
    scanStore.startScan();
    host.emit('scan_finished', {
      duplicateGroups: [group('a'.repeat(32), 1024, ['/p/a1', '/q/a2', '/q/a3'])],
      totalFilesScanned: 3,
      totalDuplicatesFound: 3,
      totalWastedSpace: 2048,
      errors: [],
      durationMs: 1,
    });
    await fireEvent.click(await screen.findByRole('button', { name: /^Delete All Duplicates/ }));
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByText('2 files from q/')).toBeInTheDocument();
    expect(within(dialog).getByText('Kept: 1 copy in p/')).toBeInTheDocument();
    host.answers.delete_files = { deleted: ['/q/a2'], failed: [{ path: '/q/a3', reason: 'Permission denied' }] };
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Move to Trash' }));
    expect(await screen.findByText('1 file (1 KB) moved to the trash')).toBeInTheDocument();
    expect(screen.getByText('Deleted 1 files, 1 failed')).toBeInTheDocument();

    await fireEvent.click(document.querySelector('.group-header')!);
    const row = document.querySelectorAll('.file-row')[1] as HTMLElement;
    await fireEvent.click(within(row).getByRole('button', { name: 'Delete this file' }));
    host.answers.delete_files = { deleted: ['/q/a3'], failed: [] };
    await fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Move to Trash' }));
    await waitFor(() => expect(screen.queryByText(/moved to the trash$/)).toBeNull());
  });
});
