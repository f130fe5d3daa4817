// Journeys through a scan in the real window: folders from the command line, progress, results,
// filters, cancelling, and a root that went away.
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';

import {
  clickButton,
  footerStatus,
  groups,
  labelledInput,
  md5,
  pageText,
  progressPanelHistory,
  recordProgressPanel,
  sparse,
  startScan,
  summary,
  tempDir,
  waitForText,
  withWindow,
  writeTree,
} from '../lib/journey.mjs';

const dir = tempDir('journeys-scan');
after(() => rmSync(dir, { recursive: true, force: true }));

const beach = 'b'.repeat(40 * 1024);
const sunset = 's'.repeat(10 * 1024);

test('folders from the command line: the progress panel follows the scan, then the groups, counts and recoverable size', async () => {
  const root = writeTree(path.join(dir, 'first'), {
    'Photos/beach.jpg': beach,
    'Photos/sunset.jpg': sunset,
    'Backup/beach.jpg': beach,
    'Backup/old/beach copy.jpg': beach,
    'Backup/sunset.jpg': sunset,
    'Documents/notes.txt': 'unique notes',
    'Documents/report.pdf': 'r'.repeat(10 * 1024), // the size of sunset.jpg, other bytes
    // Same-size files that differ in their last byte: all hashed, none a duplicate.
    ...Object.fromEntries(Array.from({ length: 12 }, (_, i) => [`Documents/video/clip${i}.mp4`, sparse(16 << 20, `${i}`)])),
  });
  const folders = ['Photos', 'Backup', 'Documents'].map((name) => path.join(root, name));

  await withWindow(folders, async (browser) => {
    const text = await pageText(browser);
    for (const folder of folders) assert.ok(text.includes(folder), `the folder list shows ${folder}`);
    assert.deepEqual(await footerStatus(browser), ['Ready']);

    await recordProgressPanel(browser);
    await startScan(browser);

    // What the panel showed, in order: it opens before the first event and ends with the phases
    // the backend reported (hashing 18 candidates: 3 + 3 of 10 KB + 12 clips).
    const seen = await progressPanelHistory(browser);
    assert.deepEqual(seen[0], { phase: 'Scanning directories...', count: '0 files', percent: null });
    const order = ['Scanning directories...', 'Grouping by file size...', 'Computing file hashes...', 'Finding duplicates...', 'Complete!'];
    const phases = seen.map((s) => s.phase);
    assert.deepEqual(
      phases,
      [...phases].sort((a, b) => order.indexOf(a) - order.indexOf(b)),
      `phases out of order: ${phases}`,
    );
    assert.deepEqual(seen.find((s) => s.phase === 'Grouping by file size...'), {
      phase: 'Grouping by file size...',
      count: '19 / 19 files',
      percent: '100%',
    });
    const hashing = seen.filter((s) => s.phase === 'Computing file hashes...');
    assert.ok(hashing.length > 0, 'the panel showed hashing');
    for (const s of hashing) assert.match(s.count, /^\d+ \/ 18 files$/);
    assert.deepEqual(seen.find((s) => s.phase === 'Finding duplicates...'), {
      phase: 'Finding duplicates...',
      count: '18 / 18 files',
      percent: '100%',
    });
    assert.equal(await browser.$('.progress-display').isExisting(), false, 'the panel is gone after the scan');

    // Three beaches (80 KB to recover) before two sunsets (10 KB).
    assert.deepEqual(await groups(browser), [
      { hash: md5(beach), header: ['▶', `${md5(beach).slice(0, 8)}...`, '40 KB', '3 files', '80 KB recoverable'] },
      { hash: md5(sunset), header: ['▶', `${md5(sunset).slice(0, 8)}...`, '10 KB', '2 files', '10 KB recoverable'] },
    ]);
    assert.deepEqual(await summary(browser), [
      ['2', 'groups'],
      ['5', 'duplicate files'],
      ['90 KB', 'duplicates detected'],
    ]);
    const [status, counts] = await footerStatus(browser);
    assert.match(status, /^Completed in \d/);
    assert.equal(counts, '19 files scanned · 2 duplicate groups');
    assert.ok(await browser.$('button=Delete All Duplicates (90 KB)').isDisplayed());
  });
});

test('a minimum size, an include list and an exclude list each change the results as set', async () => {
  const contents = { txt: 't'.repeat(100), jpg: 'j'.repeat(3000), png: 'p'.repeat(4000), tmp: 'x'.repeat(5000) };
  const root = writeTree(path.join(dir, 'filters'), {
    'a/notes.txt': contents.txt,
    'b/notes.txt': contents.txt,
    'a/photo.jpg': contents.jpg,
    'b/Photo.JPG': contents.jpg,
    'a/image.png': contents.png,
    'b/image.png': contents.png,
    'a/cache.tmp': contents.tmp,
    'b/cache.tmp': contents.tmp,
  });
  const shownKinds = async (browser) => {
    const byHash = Object.fromEntries(Object.entries(contents).map(([kind, content]) => [md5(content), kind]));
    return (await groups(browser)).map((g) => byHash[g.hash] ?? g.hash);
  };

  await withWindow([root], async (browser) => {
    await startScan(browser);
    assert.deepEqual(await shownKinds(browser), ['tmp', 'png', 'jpg', 'txt']);

    await clickButton(browser, 'Advanced Filtering', { partial: true });
    // The box takes kilobytes: 2 KB leaves the 100-byte notes out.
    await (await browser.$('input[placeholder="0"]')).setValue('2');
    await waitForText(browser, 'Active');
    await startScan(browser);
    assert.deepEqual(await shownKinds(browser), ['tmp', 'png', 'jpg']);

    // Include mode is on from the start; letter case and a leading dot do not matter.
    assert.equal(await (await labelledInput(browser, 'Include Extensions')).isSelected(), true);
    await (await browser.$('input[placeholder="jpg, png, gif"]')).setValue('.JPG, png');
    await startScan(browser);
    assert.deepEqual(await shownKinds(browser), ['png', 'jpg']);

    // Exclude mode: the include text stays in its box but is no longer sent.
    await (await labelledInput(browser, 'Exclude Extensions')).click();
    await (await browser.$('input[placeholder="tmp, bak, log"]')).setValue('png');
    await startScan(browser);
    assert.deepEqual(await shownKinds(browser), ['tmp', 'jpg']);
    assert.equal(await (await browser.$('input[placeholder="jpg, png, gif"]')).getValue(), '.JPG, png');
    assert.equal((await footerStatus(browser))[1], '4 files scanned · 2 duplicate groups');
  });
});

test('cancelling a scan that is still hashing shows "Scan Cancelled"; "Start New Scan" returns to idle with the settings kept', async () => {
  // Two gigabytes of holes: reading them takes seconds and costs no disk; in small files, so the
  // hasher, which finishes the files it has started, stops soon after the request.
  const root = writeTree(
    path.join(dir, 'cancel'),
    Object.fromEntries(Array.from({ length: 512 }, (_, i) => [`part${i}.bin`, sparse(4 << 20)])),
  );

  await withWindow([root], async (browser) => {
    await clickButton(browser, 'Advanced Filtering', { partial: true });
    await (await browser.$('input[placeholder="0"]')).setValue('1');
    await (await browser.$('select')).selectByVisibleText('MB');

    // "Cancel Scan" is clicked the moment the panel shows hashing progress: a round trip through
    // the driver could come after the end of the scan on a fast machine.
    await browser.execute(() => {
      const observer = new MutationObserver(() => {
        if (document.querySelector('.progress-display')?.textContent.includes('Computing file hashes...')) {
          observer.disconnect();
          [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Cancel Scan').click();
        }
      });
      observer.observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await clickButton(browser, 'Start Scan');
    await waitForText(browser, 'Scan Cancelled');
    assert.ok((await pageText(browser)).includes('The scan was cancelled before completion.'));
    assert.deepEqual(await footerStatus(browser), ['Cancelled']);
    assert.equal(await browser.$('li.group').isExisting(), false);
    assert.equal(await browser.$('.progress-display').isExisting(), false);

    await clickButton(browser, 'Start New Scan');
    await browser.waitUntil(async () => (await footerStatus(browser))[0] === 'Ready', {
      timeout: 10000,
      timeoutMsg: 'the page did not return to idle',
    });
    const text = await pageText(browser);
    assert.ok(!text.includes('Scan Cancelled'));
    assert.ok(text.includes(root), 'the folder stays in the list');
    assert.ok(text.includes('Active'), 'the filter badge stays');
    assert.equal(await (await browser.$('input[placeholder="0"]')).getValue(), '1');
    assert.equal(await (await browser.$('select')).getValue(), 'MB');
    assert.ok(await (await browser.$('button=Start Scan')).isEnabled());
  });
});

test('a root removed after it was added ends the scan with the "Scan Error" card and its message', async () => {
  const kept = writeTree(path.join(dir, 'error', 'kept'), { 'a.txt': 'same', 'b.txt': 'same' });
  const removed = writeTree(path.join(dir, 'error', 'removed'), { 'c.txt': 'other' });

  await withWindow([kept, removed], async (browser) => {
    assert.ok((await pageText(browser)).includes(removed));
    rmSync(removed, { recursive: true });

    await startScan(browser, /^Error occurred$/);
    const card = await (await browser.$('h3=Scan Error')).parentElement();
    assert.equal(await (await card.$('p')).getText(), `Path not found: ${removed}`);
    assert.equal(await browser.$('li.group').isExisting(), false);

    await (await card.$('button=Try Again')).click();
    await browser.waitUntil(async () => (await footerStatus(browser))[0] === 'Ready', {
      timeout: 10000,
      timeoutMsg: 'the page did not return to idle',
    });
    assert.equal(await browser.$('h3=Scan Error').isExisting(), false);
  });
});
