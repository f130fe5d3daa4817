// What the rows say about copies that do not count or cannot be acted on, and about a group whose
// every copy is marked.
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { get } from 'svelte/store';
import { afterEach, beforeEach, expect, it } from 'vitest';
import AppPage from '../../src/components/AppPage.svelte';
import { cleanupStore, folderStore, scanStore } from '../../src/lib/stores';
import type { DuplicateGroup } from '../../src/lib/types';
import { installFakeHost, removeFakeHost, type FakeHost } from './fakeHost';

const places: DuplicateGroup = {
  hash: 'p'.repeat(32),
  size: 2048,
  files: [
    { path: '/home/u/.local/share/Trash/files/a.txt', size: 2048, modified: null, location: 'trash' },
    { path: '/home/u/a.txt', size: 2048, modified: null },
    { path: '/snap/1/a.txt', size: 2048, modified: null, location: 'snapshot' },
    { path: '/media/disk/a.txt', size: 2048, modified: null, location: 'readOnly' },
  ],
};
const plain: DuplicateGroup = {
  hash: 'q'.repeat(32),
  size: 10,
  files: [
    { path: '/x/b.txt', size: 10, modified: null },
    { path: '/y/b.txt', size: 10, modified: null },
  ],
};

let host: FakeHost;

beforeEach(async () => {
  folderStore.reset();
  scanStore.reset();
  cleanupStore.reset();
  host = installFakeHost();
  render(AppPage);
  await waitFor(() => expect(host.listenerCount('scan_finished')).toBe(1));
  scanStore.startScan();
  host.emit('scan_finished', { duplicateGroups: [places, plain], totalFilesScanned: 6, totalDuplicatesFound: 6, totalWastedSpace: 0, errors: [], durationMs: 5 });
  await waitFor(() => expect(document.querySelector('.summary')).not.toBeNull());
});

afterEach(() => removeFakeHost());

const rows = () => [...document.querySelectorAll<HTMLElement>('.file-row')];

it('marks where a copy lies, keeps the live one, and offers no box or bin where nothing can be done', async () => {
  await fireEvent.click(document.querySelectorAll('.group-header')[0]);
  const [trashed, live, snapshot, readOnly] = rows();
  expect(within(trashed).getByText('In the trash')).toBeInTheDocument();
  expect(within(snapshot).getByText('In a snapshot')).toBeInTheDocument();
  expect(within(readOnly).getByText('Read-only')).toBeInTheDocument();
  expect(within(live).getByText('Keep')).toBeInTheDocument();
  expect(rows().map((row) => row.querySelector('input')!.disabled)).toEqual([false, false, true, true]);
  expect(rows().map((row) => !!row.querySelector('button[title="Delete this file"]'))).toEqual([true, true, false, false]);
  expect(within(readOnly).getByRole('checkbox')).toHaveAttribute('title', 'On a read-only file system: this copy cannot be deleted or replaced');

  // One live copy among copies that do not count: all but one marks only the trashed copy.
  await fireEvent.click(screen.getByRole('button', { name: 'Select All But One' }));
  expect([...get(scanStore).selectedForDeletion]).toEqual([places.files[0].path]);
});

it('says "every copy marked" on a closed group whose copies are all ticked by hand', async () => {
  const facts = () => document.querySelectorAll('.facts')[1].textContent!.replace(/\s+/g, ' ').trim();
  expect(facts()).toBe('b.txt /x +1 folder keeps /x');
  scanStore.toggleFileSelection('/x/b.txt');
  await waitFor(() => expect(facts()).toBe('b.txt /x +1 folder keeps /y'));
  scanStore.toggleFileSelection('/y/b.txt');
  await waitFor(() => expect(facts()).toBe('b.txt /x +1 folder every copy marked'));
});
