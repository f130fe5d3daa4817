// Keyboard and screen-reader use of the page, and folders dropped on the window.
import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import AppPage from '../../src/components/AppPage.svelte';
import { returnFocus } from '../../src/lib/dialogFocus';
import { droppedNote, readFolderDrop } from '../../src/lib/folderDrop';
import { cleanupStore, folderStore, scanStore } from '../../src/lib/stores';
import type { DuplicateGroup } from '../../src/lib/types';
import { installFakeHost, removeFakeHost, type FakeHost } from './fakeHost';

let host: FakeHost;

beforeEach(() => {
  folderStore.reset();
  scanStore.reset();
  cleanupStore.reset();
  host = installFakeHost();
});

afterEach(() => {
  removeFakeHost();
  document.body.innerHTML = '';
});

describe('folders dropped on the window', () => {
  it.each([
    [{ folders: ['/a', '\u0000/b%E9'], ignored: 2 }, { folders: ['/a', '\u0000/b%E9'], ignored: 2 }],
    [{ folders: [] }, { folders: [], ignored: 0 }],
    [{ folders: ['/a'], ignored: -1 }, { folders: ['/a'], ignored: 0 }],
    [{ folders: [''] }, null],
    [{ folders: '/a' }, null],
    [null, null],
  ])('reads %o', (payload, drop) => {
    expect(readFolderDrop(payload)).toEqual(drop);
  });

  it.each([
    [0, null],
    [1, 'Only folders can be added: 1 dropped file was ignored.'],
    [1200, 'Only folders can be added: 1,200 dropped files were ignored.'],
  ])('%s ignored: %s', (ignored, note) => {
    expect(droppedNote(ignored)).toBe(note);
  });

  it('adds the folders after those listed, each once, and notes what was left out until the next drop', async () => {
    folderStore.addFolders(['/home/ann/Pictures']);
    render(AppPage);
    await waitFor(() => expect(host.listenerCount('folders_dropped')).toBe(1));
    host.emit('folders_dropped', { folders: ['/home/ann/Backup', '/home/ann/Pictures'], ignored: 1 });
    await waitFor(() => expect(get(folderStore).folders).toEqual(['/home/ann/Pictures', '/home/ann/Backup']));
    expect(await screen.findByText('Only folders can be added: 1 dropped file was ignored.')).toBeInTheDocument();
    host.emit('folders_dropped', { folders: ['/srv'], ignored: 0 });
    await waitFor(() => expect(screen.queryByText(/dropped file/)).toBeNull());
    expect(get(folderStore).folders).toEqual(['/home/ann/Pictures', '/home/ann/Backup', '/srv']);
  });
});

describe('what screen readers are told', () => {
  it('announces the footer status politely and the scan error as an alert; header names carry no arrows', async () => {
    render(AppPage);
    const status = document.querySelector('.status-area')!;
    expect(status).toHaveAttribute('aria-live', 'polite');
    expect(status).toHaveAttribute('aria-atomic', 'true');
    expect(screen.getByRole('button', { name: 'Advanced Filtering' })).toBeInTheDocument();

    scanStore.startScan();
    scanStore.finishScan({ duplicateGroups: [], totalFilesScanned: 1, totalDuplicatesFound: 0, totalWastedSpace: 0, errors: [{ path: '/x', message: 'Permission denied' }], durationMs: 5 });
    expect(await screen.findByRole('button', { name: '1 problem encountered' })).toHaveAttribute('aria-expanded', 'false');

    scanStore.setError('Path not found: /gone');
    expect(await screen.findByRole('alert')).toHaveTextContent('Scan Error Path not found: /gone');
  });
});

describe('giving focus back after a dialog', () => {
  function page() {
    document.body.innerHTML = '<div id="app"><button id="opener">Delete Selected</button><button id="next">Delete All</button></div>';
    return { opener: document.getElementById('opener') as HTMLButtonElement, next: document.getElementById('next') as HTMLButtonElement };
  }
  const settle = () => new Promise((r) => setTimeout(r, 0));

  it('focuses the opener at once, or once it is enabled again', async () => {
    const { opener } = page();
    returnFocus({ opener });
    expect(document.activeElement).toBe(opener);

    opener.blur();
    opener.disabled = true;
    returnFocus({ opener });
    expect(document.activeElement).toBe(document.body);
    opener.disabled = false;
    await settle();
    expect(document.activeElement).toBe(opener);
  });

  it('uses the fallback once the opener has gone, and leaves focus alone once the user has moved it', async () => {
    const { opener, next } = page();
    opener.disabled = true;
    next.disabled = true;
    returnFocus({ opener, fallback: () => next });
    opener.remove();
    await settle();
    expect(document.activeElement).toBe(document.body); // the fallback is still disabled
    next.disabled = false;
    await settle();
    expect(document.activeElement).toBe(next);

    const again = page();
    again.opener.disabled = true;
    returnFocus({ opener: again.opener });
    again.next.focus();
    again.opener.disabled = false;
    await settle();
    expect(document.activeElement).toBe(again.next);
  });
});

describe('the keyboard after a scan', () => {
  const group = (hash: string, paths: string[]): DuplicateGroup => ({ hash, size: 10, files: paths.map((path) => ({ path, size: 10, modified: null })) });
  const gA = group('a'.repeat(32), ['/p/a.jpg', '/q/a.jpg', '/r/a.jpg']);
  const gB = group('b'.repeat(32), ['/p/b.txt', '/q/b.txt']);
  const ctrl = (key: string, target: Element | Window = document.activeElement ?? window) => fireEvent.keyDown(target, { key, ctrlKey: true });

  async function finish() {
    folderStore.addFolders(['/p', '/q', '/r']);
    render(AppPage);
    scanStore.startScan();
    scanStore.finishScan({ duplicateGroups: [gA, gB], totalFilesScanned: 5, totalDuplicatesFound: 3, totalWastedSpace: 30, errors: [], durationMs: 5 });
    // The first group, not "Start Scan": Enter there would start over.
    await waitFor(() => expect(document.activeElement?.closest('li.group')).not.toBeNull());
    return document.activeElement as HTMLElement;
  }

  it('puts focus in the list, where A marks all but the kept copy of the group in focus', async () => {
    const row = await finish();
    await fireEvent.keyDown(row, { key: 'a' });
    expect([...get(scanStore).selectedForDeletion].sort()).toEqual(['/q/a.jpg', '/r/a.jpg']);
    // With Ctrl it is not the key: the row keeps the browser's select-all.
    await fireEvent.keyDown(row, { key: 'a', ctrlKey: true });
    expect(get(scanStore).selectedForDeletion.size).toBe(2);
  });

  it('Ctrl+F reaches the filter, Ctrl+O the folder picker, Ctrl+Z the newest move to the trash but never a text box\'s own undo', async () => {
    await finish();
    await ctrl('f');
    const filter = screen.getByRole('searchbox', { name: 'Filter by path' });
    expect(document.activeElement).toBe(filter);

    cleanupStore.addTrashBatch(get(scanStore).resultsId, ['/q/old']);
    cleanupStore.addTrashBatch(get(scanStore).resultsId, ['/q/new']);
    host.answers.restore_files = (a?: Record<string, unknown>) => ({ restored: a?.filePaths, failed: [] });
    await ctrl('z', filter);
    expect(host.calls.some((c) => c.command === 'restore_files')).toBe(false);
    await ctrl('z', document.body);
    await waitFor(() => expect(host.calls.at(-1)).toMatchObject({ command: 'restore_files', args: { filePaths: ['/q/new'] } }));
    await waitFor(() => expect(get(cleanupStore).trashBatches.map((b) => b.paths)).toEqual([['/q/old']]));

    await ctrl('o', document.body);
    await waitFor(() => expect(host.calls.at(-1)?.command).toBe('select_folders'));
  });

  it('names a group by its first file, closed or open, never by its hash', async () => {
    await finish();
    const item = screen.getAllByRole('treeitem')[0];
    expect(item).toHaveAttribute('aria-expanded', 'false');
    expect(item).toHaveAccessibleName(/^a\.jpg \/p \+2 folders keeps \/p 10 Bytes 3 files 20 Bytes recoverable$/);
    await fireEvent.keyDown(item, { key: 'ArrowRight' });
    expect(item).toHaveAttribute('aria-expanded', 'true');
    expect(item).toHaveAccessibleName('a.jpg 10 Bytes 3 files 20 Bytes recoverable');
  });

  it('a dialog or a menu takes the tooltip off the control that opened it, and gives it back', async () => {
    await finish();
    const deleteAll = screen.getByRole('button', { name: /Delete All Duplicates/ });
    const title = deleteAll.title;
    expect(title).not.toBe('');
    deleteAll.focus(); // as a click leaves it in the window
    await fireEvent.click(deleteAll);
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    expect(deleteAll).not.toHaveAttribute('title');
    await fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(deleteAll.title).toBe(title));

    const mark = screen.getByRole('button', { name: /^Mark/ });
    expect(mark).toHaveAttribute('title');
    await fireEvent.click(mark);
    expect(mark).not.toHaveAttribute('title');
  });

  it('names each folder control after its folder, with the whole path in its tooltip', () => {
    folderStore.addFolders(['/home/ann/Pictures', '/']);
    render(AppPage);
    const remove = screen.getByRole('button', { name: 'Remove Pictures' });
    expect(remove.title).toBe('Remove folder\n/home/ann/Pictures');
    expect(screen.getByRole('button', { name: 'Protect Pictures' }).title).toContain('/home/ann/Pictures');
    expect(screen.getByRole('button', { name: 'Move Pictures down' })).toBeEnabled();
    expect(screen.getByRole('button', { name: 'Remove /' })).toBeInTheDocument();
  });
});
