import { fireEvent, screen, waitFor } from '@testing-library/svelte';
import { get } from 'svelte/store';
import { afterEach, describe, expect, it } from 'vitest';
import { deleteChecked } from '../../src/lib/cleanup';
import { emptiedFolders, removeFoldersLabel } from '../../src/lib/emptiedFolders';
import { actionOutcomeLine } from '../../src/lib/actionProgress';
import type { DuplicateGroup } from '../../src/lib/types';
import { removeFakeHost } from './fakeHost';
import { renderWithResult } from './resultPage';

const file = (path: string) => ({ path, size: 10, modified: null });
const groups: DuplicateGroup[] = [{ hash: 'a'.repeat(32), size: 10, files: [file('/p/keep/x'), file('/p/old/sub/x')] }];
const calls = (host: { calls: Array<{ command: string; args?: Record<string, unknown> }> }, command: string) =>
  host.calls.filter((c) => c.command === command).map((c) => c.args);

describe('texts', () => {
  it.each([
    [removeFoldersLabel(1), 'Remove 1 folder left empty'],
    [removeFoldersLabel(3), 'Remove 3 folders left empty'],
    [actionOutcomeLine({ action: 'removeFolders', count: 2, bytes: null }), '2 folders moved to the trash'],
    [actionOutcomeLine({ action: 'restore', count: 1, bytes: null, folders: true }), '1 folder put back in its folder'],
  ])('%s', (text, expected) => expect(text).toBe(expected));
});

describe('folders a cleanup left empty', () => {
  afterEach(() => {
    removeFakeHost();
    emptiedFolders.set([]);
  });

  it('are offered after the cleanup, go to the trash through their own command, and come back with Undo', async () => {
    const host = await renderWithResult(groups, {
      delete_files: { deleted: ['/p/old/sub/x'], failed: [], trashed: [{ path: '/p/old/sub/x', entry: 'x' }], emptiedFolders: ['/p/old/sub', '/p/old'] },
      remove_empty_folders: { removed: ['/p/old/sub', '/p/old'], failed: [], trashed: [{ path: '/p/old', entry: 'old' }, { path: '/p/old/sub', entry: 'sub' }] },
      restore_files: (args?: Record<string, unknown>) => ({ restored: args?.filePaths, failed: [] }),
    });
    expect(screen.queryByText(/left empty/)).toBeNull();
    await deleteChecked(['/p/old/sub/x'], true);
    const offer = await screen.findByRole('button', { name: 'Remove 2 folders left empty' });

    await fireEvent.click(offer);
    await waitFor(() => expect(screen.queryByText(/left empty/)).toBeNull());
    expect(calls(host, 'remove_empty_folders')).toEqual([{ folders: ['/p/old/sub', '/p/old'] }]);
    expect(screen.getByText('Moved 2 folders to the trash')).toBeTruthy();

    // The newest batch is the folders': put back outermost first, by their trash items.
    await fireEvent.click(screen.getAllByRole('button', { name: 'Undo' })[0]);
    await waitFor(() => expect(calls(host, 'restore_files')).toHaveLength(1));
    expect(calls(host, 'restore_files')[0]).toMatchObject({ filePaths: ['/p/old', '/p/old/sub'] });
    await screen.findByText('2 folders put back in their folders');
  });

  it('are withdrawn when the cleanup that emptied them is undone', async () => {
    await renderWithResult(groups, {
      delete_files: { deleted: ['/p/old/sub/x'], failed: [], trashed: [{ path: '/p/old/sub/x', entry: 'x' }], emptiedFolders: ['/p/old/sub'] },
      restore_files: (args?: Record<string, unknown>) => ({ restored: args?.filePaths, failed: [] }),
    });
    await deleteChecked(['/p/old/sub/x'], true);
    await screen.findByRole('button', { name: 'Remove 1 folder left empty' });
    await fireEvent.click(screen.getByRole('button', { name: 'Undo' }));
    await waitFor(() => expect(get(emptiedFolders)).toEqual([]));
  });
});
