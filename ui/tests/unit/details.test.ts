import { fireEvent, waitFor } from '@testing-library/svelte';
import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { detailsLoader, focusedFile, looksLikeImage } from '../../src/lib/details';
import { fileItem, groupItem } from '../../src/lib/resultsTree';
import { groupKey } from '../../src/lib/stores';
import type { DuplicateGroup, FilePeek } from '../../src/lib/types';
import { deferred, removeFakeHost } from './fakeHost';
import { renderWithResult } from './resultPage';

const file = (path: string) => ({ path, size: 2048, modified: null });
const photos: DuplicateGroup = { hash: 'a'.repeat(32), size: 2048, files: [file('/p/beach.jpg'), file('/backup/beach.jpg')] };
const notes: DuplicateGroup = { hash: 'b'.repeat(32), size: 2048, files: [file('/p/notes.txt'), file('/q/notes.txt')] };

describe('looksLikeImage', () => {
  it.each([
    ['/p/a.JPG', true],
    ['/p/a.webp', true],
    ['/p/a.tiff', true],
    ['/p/a.txt', false],
    ['/p/.png', false],
    ['/p.png/readme', false],
    ['/p/noext', false],
  ])('%s → %s', (path, expected) => expect(looksLikeImage(path)).toBe(expected));
});

describe('focusedFile', () => {
  const shape = { groups: [photos, notes], expanded: new Set([groupKey(notes)]) };
  it('is the first copy for a group, the row itself for a file, nothing for a row not shown', () => {
    expect(focusedFile(shape, groupItem(groupKey(photos)))?.path).toBe('/p/beach.jpg');
    expect(focusedFile(shape, fileItem(groupKey(notes), '/q/notes.txt'))?.path).toBe('/q/notes.txt');
    // A file of a closed group is not shown: no stale pane for it.
    expect(focusedFile(shape, fileItem(groupKey(photos), '/backup/beach.jpg'))).toBeNull();
    expect(focusedFile(shape, null)).toBeNull();
  });
});

describe('detailsLoader', () => {
  afterEach(() => vi.useRealTimers());

  it('asks only once the focus rests, and drops an answer for a file no longer shown', async () => {
    vi.useFakeTimers();
    const answers = new Map<string, ReturnType<typeof deferred<FilePeek>>>();
    const look = vi.fn((path: string) => {
      const answer = deferred<FilePeek>();
      answers.set(path, answer);
      return answer.promise;
    });
    const details = detailsLoader(look, 100);
    details.show(photos.files[0]);
    details.show(notes.files[0]);
    vi.advanceTimersByTime(100);
    expect(look.mock.calls.map(([path]) => path)).toEqual(['/p/notes.txt']);

    details.show(notes.files[1]);
    vi.advanceTimersByTime(100);
    answers.get('/p/notes.txt')!.resolve({ kind: 'text', type: 'Plain text', size: 2048, lines: ['old'] });
    await Promise.resolve();
    expect(get(details)).toMatchObject({ state: 'loading', file: notes.files[1] });

    answers.get('/q/notes.txt')!.reject('{"code":"NOT_IN_RESULT","message":"Not a file of this result"}');
    await vi.waitFor(() => expect(get(details)).toMatchObject({ state: 'failed', message: 'Not a file of this result' }));

    details.show(notes.files[1]);
    vi.advanceTimersByTime(100);
    expect(look).toHaveBeenCalledTimes(2);
    // A host that answers nothing leaves the scan's facts, with no failure to tell.
    const silent = detailsLoader(() => Promise.resolve(undefined as unknown as FilePeek), 0);
    silent.show(notes.files[0]);
    vi.advanceTimersByTime(0);
    await vi.waitFor(() => expect(get(silent)).toMatchObject({ state: 'failed', message: '' }));
    details.show(null);
    expect(get(details)).toEqual({ state: 'none' });
  });
});

describe('the details pane', () => {
  afterEach(() => removeFakeHost());

  it('shows a picture for an image, first lines for text, and follows the focus', async () => {
    const host = await renderWithResult([photos, notes], {
      look_at_file: (args?: Record<string, unknown>) =>
        String(args?.path).endsWith('.jpg')
          ? { kind: 'image', type: 'JPEG image', size: 2048 }
          : { kind: 'text', type: 'Plain text', size: 2048, lines: ['first line', 'second line'] },
    });
    const pane = () => document.querySelector<HTMLElement>('.details-pane')!;
    await waitFor(() => expect(pane().querySelector('img.picture')).not.toBeNull());
    expect(pane().querySelector('img.picture')!.getAttribute('src')).toBe('/.thumbnail?path=%2Fp%2Fbeach.jpg&size=256');
    expect(pane().textContent).toContain('JPEG image');
    // The closed image group shows a small picture; the text group none.
    const [photoGroup, notesGroup] = document.querySelectorAll('li.group');
    expect(photoGroup.querySelector('img.group-thumb')?.getAttribute('src')).toBe('/.thumbnail?path=%2Fp%2Fbeach.jpg&size=64');
    expect(notesGroup.querySelector('img.group-thumb')).toBeNull();

    await fireEvent.focusIn(notesGroup as HTMLElement);
    await waitFor(() => expect(pane().querySelector('pre')?.textContent).toBe('first line\nsecond line'));
    expect(pane().querySelector('img')).toBeNull();
    expect(host.calls.filter((c) => c.command === 'look_at_file').map((c) => c.args?.path)).toEqual(['/p/beach.jpg', '/p/notes.txt']);
  });
});
