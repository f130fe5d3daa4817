// Remembered fingerprints in the real window: a second scan of an unchanged folder takes every
// fingerprint from the cache and the status line says so; "Clear" forgets them.
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';

import { clickButton, footerStatus, labelledInput, startScan, tempDir, waitForText, withWindow, writeTree } from '../lib/journey.mjs';

const dir = tempDir('journeys-cache');
after(() => rmSync(dir, { recursive: true, force: true }));

const fromCache = async (browser) => (await footerStatus(browser)).find((text) => text.includes('fingerprint cache'));

test('a rescan takes its fingerprints from the cache once asked to remember them, and Clear forgets them', async () => {
  const folder = writeTree(path.join(dir, 'photos'), {
    'a/beach.jpg': 'beach '.padEnd(20000, '.'),
    'b/beach.jpg': 'beach '.padEnd(20000, '.'),
    'a/sunset.jpg': 'sunset '.padEnd(20000, '.'),
    'b/sunset copy.jpg': 'sunset '.padEnd(20000, '.'),
  });
  // Files changed in the last two seconds are never remembered.
  await new Promise((resolve) => setTimeout(resolve, 3000));
  await withWindow([folder], async (browser) => {
    await startScan(browser);
    assert.equal(await fromCache(browser), undefined, 'without the setting nothing is said about a cache');

    await clickButton(browser, 'Advanced Filtering', { partial: true });
    await (await labelledInput(browser, 'Remember file fingerprints (faster rescans)')).click();
    await startScan(browser);
    assert.equal(await fromCache(browser), '· 0 of 4 files from the fingerprint cache');
    await startScan(browser);
    assert.equal(await fromCache(browser), '· 4 of 4 files from the fingerprint cache');

    await clickButton(browser, 'Clear');
    await waitForText(browser, 'Remembered fingerprints cleared');
    await startScan(browser);
    assert.equal(await fromCache(browser), '· 0 of 4 files from the fingerprint cache');
  });
});
