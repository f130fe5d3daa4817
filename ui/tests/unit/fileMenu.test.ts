import { fireEvent, screen, waitFor } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { folderStore, scanStore } from '../../src/lib/stores';
import { removeFakeHost, type FakeHost } from './fakeHost';
import { renderWithResult } from './resultPage';

// The second file's name is not UTF-8: the page shows U+FFFD and must send the escaped wire path.
const odd = '\u0000/backup/caf%E9.jpg';
const groups = [
  {
    hash: 'a'.repeat(32),
    size: 4096,
    files: [
      { path: '/home/ann/cafe.jpg', size: 4096, modified: null },
      { path: '/backup/caf\uFFFD.jpg', rawPath: odd, size: 4096, modified: null },
    ],
  },
];

let host: FakeHost;

beforeEach(async () => {
  host = await renderWithResult(groups, { open_file: null, show_in_folder: null });
  await fireEvent.click(document.querySelector('.group-header')!);
  await waitFor(() => expect(document.querySelectorAll('li.file-row')).toHaveLength(2));
});

afterEach(() => removeFakeHost());

const rows = () => [...document.querySelectorAll<HTMLElement>('li.file-row')];
const calls = (command: string) => host.calls.filter((c) => c.command === command).map((c) => c.args?.path);

describe('a file row: its menu, double-click and Enter', () => {
  it('right-click shows Open, Show in Folder, Copy Path and the folder actions; each acts on that file by its wire path', async () => {
    for (const [label, command] of [
      ['Open', 'open_file'],
      ['Show in Folder', 'show_in_folder'],
    ] as const) {
      await fireEvent.contextMenu(rows()[1], { clientX: 40, clientY: 50 });
      const menu = await screen.findByRole('menu');
      expect([...menu.querySelectorAll('[role^=menuitem]')].map((e) => e.textContent?.trim())).toEqual([
        'Open',
        'Show in Folder',
        'Copy Path',
        'Keep copies here',
        'Protect this folder',
        'Mark copies in this folder',
      ]);
      await waitFor(() => expect(document.activeElement?.textContent).toBe('Open'));
      await fireEvent.click(screen.getByRole('menuitem', { name: label }));
      expect(screen.queryByRole('menu')).toBeNull();
      await waitFor(() => expect(calls(command)).toEqual([odd]));
    }

    const writeText = vi.fn(() => Promise.resolve());
    Object.assign(navigator, { clipboard: { writeText } });
    await fireEvent.contextMenu(rows()[0]);
    await fireEvent.click(await screen.findByRole('menuitem', { name: 'Copy Path' }));
    await waitFor(() => expect(writeText).toHaveBeenCalledWith('/home/ann/cafe.jpg'));
  });

  it("the folder actions act on the row's folder and show their state the next time", async () => {
    const item = (name: string) => screen.findByRole(name.startsWith('Mark') ? 'menuitem' : 'menuitemcheckbox', { name });
    await fireEvent.contextMenu(rows()[1]);
    await fireEvent.click(await item('Keep copies here'));
    expect(get(folderStore).preferredFolders).toEqual(['\u0000/backup']);

    await fireEvent.contextMenu(rows()[0]);
    await fireEvent.click(await item('Mark copies in this folder'));
    expect([...get(scanStore).selectedForDeletion]).toEqual(['/home/ann/cafe.jpg']);
    await fireEvent.contextMenu(rows()[0]);
    await fireEvent.click(await item('Protect this folder'));
    expect(get(folderStore).protectedFolders).toEqual(['/home/ann']);
    // Protected files cannot stay marked.
    expect(get(scanStore).selectedForDeletion.size).toBe(0);

    await fireEvent.contextMenu(rows()[0]);
    expect((await item('Protect this folder')).getAttribute('aria-checked')).toBe('true');
    expect((await item('Keep copies here')).getAttribute('aria-checked')).toBe('false');
  });

  it('Escape or a click elsewhere closes the menu without acting; Escape gives focus back', async () => {
    rows()[0].focus();
    await fireEvent.contextMenu(rows()[0]);
    await screen.findByRole('menu');
    await fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(rows()[0]);

    await fireEvent.contextMenu(rows()[0]);
    await screen.findByRole('menu');
    await fireEvent.pointerDown(document.body);
    expect(screen.queryByRole('menu')).toBeNull();
    expect(host.calls.filter((c) => c.command === 'open_file' || c.command === 'show_in_folder')).toEqual([]);
  });

  it('double-click or Enter opens the file; the check box and buttons keep their own double-click', async () => {
    await fireEvent.dblClick(rows()[0].querySelector('.file-names')!);
    await fireEvent.dblClick(rows()[0].querySelector('input')!);
    rows()[1].focus();
    await fireEvent.keyDown(rows()[1], { key: 'Enter' });
    await waitFor(() => expect(calls('open_file')).toEqual(['/home/ann/cafe.jpg', odd]));
  });

  it('a file that cannot be opened says why', async () => {
    host.answers.open_file = () => Promise.reject('Could not open /home/ann/cafe.jpg: No application is registered');
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {});
    await fireEvent.dblClick(rows()[0].querySelector('.file-names')!);
    await waitFor(() => expect(alert).toHaveBeenCalledWith('Could not open /home/ann/cafe.jpg: No application is registered'));
    alert.mockRestore();
  });
});
