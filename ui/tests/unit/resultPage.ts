// The whole page with a finished scan's groups shown, over a fake host.
import { render, waitFor } from '@testing-library/svelte';
import { expect } from 'vitest';
import AppPage from '../../src/components/AppPage.svelte';
import { cleanupStore, folderStore, scanStore } from '../../src/lib/stores';
import type { DuplicateGroup } from '../../src/lib/types';
import { installFakeHost, type FakeHost } from './fakeHost';

export async function renderWithResult(groups: DuplicateGroup[], answers: Record<string, unknown> = {}): Promise<FakeHost> {
  folderStore.reset();
  scanStore.reset();
  cleanupStore.reset();
  const host = installFakeHost();
  Object.assign(host.answers, answers);
  render(AppPage);
  await waitFor(() => expect(host.listenerCount('scan_finished')).toBe(1));
  scanStore.startScan();
  const files = groups.reduce((n, group) => n + group.files.length, 0);
  host.emit('scan_finished', { duplicateGroups: groups, totalFilesScanned: files, totalDuplicatesFound: files, totalWastedSpace: 0, errors: [], durationMs: 5 });
  await waitFor(() => expect(document.querySelector('.summary')).not.toBeNull());
  return host;
}
