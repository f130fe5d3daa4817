import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import AppPage from '../../src/components/AppPage.svelte';
import { cleanupStore, folderStore, scanStore } from '../../src/lib/stores';
import type { DuplicateGroup } from '../../src/lib/types';
import { installFakeHost, removeFakeHost, type FakeHost } from './fakeHost';

function group(hash: string, size: number, paths: string[]): DuplicateGroup {
  return { hash: hash.repeat(32), size, files: paths.map((path) => ({ path, size, modified: null })) };
}

const longName = 'IMG_20230718_101530_HDR_final_edit.jpg';
const groups = [
  group('a', 4096, ['/home/ann/Photos/Beach.JPG', '/backup/beach.jpg', '/usb/beach copy.jpg']),
  group('b', 8192, ['/home/ann/zebra.png', '/backup/zebra.png']),
  group('c', 1024, [`/home/ann/Pictures/2023/Holidays/${longName}`, `/backup/${longName}`]),
];

let host: FakeHost;

beforeEach(async () => {
  folderStore.reset();
  scanStore.reset();
  cleanupStore.reset();
  host = installFakeHost();
  render(AppPage);
  await waitFor(() => expect(host.listenerCount('scan_finished')).toBe(1));
  scanStore.startScan();
  host.emit('scan_finished', {
    duplicateGroups: groups,
    totalFilesScanned: 9,
    totalDuplicatesFound: 7,
    totalWastedSpace: 0,
    errors: [],
    durationMs: 5,
  });
  await waitFor(() => expect(document.querySelector('.summary')).not.toBeNull());
});

afterEach(() => removeFakeHost());

const shownHashes = () => [...document.querySelectorAll('.group-header .hash')].map((e) => e.getAttribute('title')![0]).join('');
const filterBox = () => screen.getByRole('searchbox', { name: 'Filter by path' });
const matchCount = () => document.querySelector('.match-count')?.textContent ?? null;

describe('results list: finding files', () => {
  it('filters by any part of a path in any case, counts what it shows, and sorts what is shown', async () => {
    expect(shownHashes()).toBe('abc');
    expect(matchCount()).toBeNull();

    await fireEvent.input(filterBox(), { target: { value: 'BEACH' } });
    expect(shownHashes()).toBe('a');
    expect(matchCount()).toBe('1 of 3 groups');

    await fireEvent.input(filterBox(), { target: { value: '/backup/' } });
    expect(shownHashes()).toBe('abc');
    expect(matchCount()).toBe('3 of 3 groups');
    await fireEvent.change(screen.getByRole('combobox', { name: 'Sort by' }), { target: { value: 'size' } });
    expect(shownHashes()).toBe('bac');
    await fireEvent.change(screen.getByRole('combobox', { name: 'Sort by' }), { target: { value: 'name' } });
    expect(shownHashes()).toBe('acb'); // Beach.JPG, IMG_..., zebra.png
    await fireEvent.change(screen.getByRole('combobox', { name: 'Sort by' }), { target: { value: 'copies' } });
    expect(shownHashes()).toBe('abc');

    await fireEvent.input(filterBox(), { target: { value: 'no such file' } });
    expect(shownHashes()).toBe('');
    expect(matchCount()).toBe('0 of 3 groups');
    expect(screen.getByText('No group has a file whose path contains “no such file”.')).toBeInTheDocument();

    await fireEvent.input(filterBox(), { target: { value: '' } });
    await fireEvent.change(screen.getByRole('combobox', { name: 'Sort by' }), { target: { value: 'recoverable' } });
    expect(shownHashes()).toBe('abc');
    expect(matchCount()).toBeNull();
    // Without a filter the summary counts every group again.
    expect(document.querySelector('.summary .value')!.textContent).toBe('3');
  });

  it('shows the first name on a collapsed header, keeps the end of long names and gives the full path as tooltip', async () => {
    const header = () => document.querySelectorAll<HTMLButtonElement>('.group-header')[2];
    const firstName = () => header().parentElement!.querySelector('.first-name');
    expect(firstName()!.textContent).toBe(longName);
    expect([...firstName()!.children].map((e) => e.textContent)).toEqual(['IMG_20230718_101530_HDR_fi', 'nal_edit.jpg']);
    expect(header()).toHaveAttribute('title', groups[2].files[0].path);
    expect(header().textContent!.replace(/\s+/g, ' ').trim()).toBe('▶ cccccccc... 1 KB 2 files 1 KB recoverable');
    expect(header().querySelector('.arrow')).toHaveAttribute('aria-hidden', 'true');

    await fireEvent.click(header());
    expect(firstName()).toBeNull(); // the rows show the names now
    expect(header()).not.toHaveAttribute('title');
    const name = document.querySelector('.file-row .file-name')!;
    expect(name).toHaveClass('cut');
    expect(name.textContent).toBe(longName);
    expect(name).toHaveAttribute('title', groups[2].files[0].path);
    expect(document.querySelector('.file-row .file-dir')!.textContent).toBe('/home/ann/Pictures/2023/Holidays');
  });

  it('turns the order round with the arrow beside "Sort by", and a new order starts in its own direction', async () => {
    const direction = () => screen.getByRole('button', { name: /^(Descending|Ascending)$/ });
    expect(direction()).toHaveAccessibleName('Descending');
    await fireEvent.click(direction());
    expect(direction()).toHaveAccessibleName('Ascending');
    expect(shownHashes()).toBe('cab'); // least recoverable space first; a and b tie and keep the scan's order
    await fireEvent.change(screen.getByRole('combobox', { name: 'Sort by' }), { target: { value: 'name' } });
    expect(direction()).toHaveAccessibleName('Ascending'); // names start A to Z
    expect(shownHashes()).toBe('acb');
    await fireEvent.click(direction());
    expect(shownHashes()).toBe('bca');
  });
});
