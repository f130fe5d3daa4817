// What the scan's problems say, and how the footer leads to them.
import { fireEvent, render, screen, within } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import AppPage from '../../src/components/AppPage.svelte';
import { plainProblemLine } from '../../src/lib/problemText';
import { cleanupStore, folderStore, scanStore } from '../../src/lib/stores';
import { installFakeHost, removeFakeHost } from './fakeHost';

beforeEach(() => {
  folderStore.reset();
  scanStore.reset();
  cleanupStore.reset();
  installFakeHost();
});

afterEach(() => removeFakeHost());

describe('plain lines beside the system texts', () => {
  it.each([
    ['IO error for operation on /mnt/nas/a: Transport endpoint is not connected (os error 107)', 'The network or removable drive holding it went away.'],
    ['IO error for operation on /x: Permission denied (os error 13)', 'You are not allowed to open it.'],
    ['File changed during the scan', 'It was being written while it was read; scan again when it is done.'],
    // An error number without a line of its own, and a text already plain, get none.
    ['IO error for operation on /x: Broken pipe (os error 32)', null],
    ['Walk failed', null],
    ['Permission denied: /x/secret', null],
    // Only a trailing error number counts: a path may hold the same words.
    ['Permission denied (os error 13) is a folder name/x: Too many levels of symbolic links (os error 40)', 'A loop of links leads nowhere.'],
  ])('%s', (message, plain) => {
    expect(plainProblemLine(message)).toBe(plain);
  });
});

describe('the footer names the problems', () => {
  const finish = (errors: { path: string; message: string }[]) => {
    scanStore.startScan();
    scanStore.finishScan({ duplicateGroups: [], totalFilesScanned: 3, totalDuplicatesFound: 0, totalWastedSpace: 0, errors, durationMs: 5 });
  };

  it('counts them in the singular and plural, and its button opens the panel with the plain line', async () => {
    render(AppPage);
    finish([{ path: '/nas/a', message: 'IO error for operation on /nas/a: Stale file handle (os error 116)' }]);
    const footer = document.querySelector('footer') as HTMLElement;
    const link = await within(footer).findByRole('button', { name: '1 problem' });
    expect(screen.getByRole('button', { name: '1 problem encountered' })).toHaveAttribute('aria-expanded', 'false');

    await fireEvent.click(link);
    const header = screen.getByRole('button', { name: '1 problem encountered' });
    expect(header).toHaveAttribute('aria-expanded', 'true');
    expect(document.activeElement).toBe(header);
    // The specified text stays whole; the plain line stands beside it.
    expect(screen.getByText('IO error for operation on /nas/a: Stale file handle (os error 116)')).toBeInTheDocument();
    expect(screen.getByText('The network drive lost track of it; mount it again.')).toBeInTheDocument();

    finish([{ path: '/a', message: 'x' }, { path: '/b', message: 'y' }]);
    expect(await within(footer).findByRole('button', { name: '2 problems' })).toBeInTheDocument();
    await fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(within(footer).queryByRole('button', { name: /problem/ })).toBeNull();
  });
});
