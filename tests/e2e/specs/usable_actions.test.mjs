// What the window says before and while it acts on many files: the bulk confirmation's summary by
// folder, a move to the trash and its Undo counting as they go and ending with what they did.
// Run at 1366x768 and 1200x800 (PAIRWICK_E2E_SCREEN); the checks hold at both.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';

import { clickButton, startScan, tempDir, waitForText, withWindow, writeTree } from '../lib/journey.mjs';

const dir = tempDir('usable-actions');
after(() => rmSync(dir, { recursive: true, force: true }));

const PHOTOS = 300;

// Notes every text the deletion bar and the Undo strip show about a running action.
async function recordActionLines(browser) {
  await browser.execute(() => {
    window.__actionLines = [];
    new MutationObserver(() => {
      const texts = [
        document.querySelector('.action-progress')?.textContent.trim(),
        document.querySelector('.undo-strip .batch button:disabled')?.textContent.trim(),
      ].filter(Boolean);
      for (const line of texts) if (window.__actionLines.at(-1) !== line) window.__actionLines.push(line);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
}

const countsOf = (lines, verb) =>
  lines.filter((l) => l.startsWith(verb)).map((l) => Number(/: ([\d,]+) of/.exec(l)[1].replaceAll(',', '')));

test('Delete All Duplicates: the confirmation sums up by folder; the move and its Undo count and say what they did', async (t) => {
  // The backup holds the first copies, so it is what stays with "First found".
  const files = {};
  for (let n = 0; n < PHOTOS; n++) {
    const photo = `photo ${n} `.padEnd(4096 + n, '~');
    files[`backup/Pictures/${n}.jpg`] = photo;
    files[`home/Pictures/${n}.jpg`] = photo;
  }
  files['backup/Music old laptop/song.mp3'] = 'la'.repeat(5000);
  files['home/Music old laptop/song.mp3'] = 'la'.repeat(5000);
  const root = writeTree(path.join(dir, 'library'), files);
  const roots = [path.join(root, 'backup/Pictures'), path.join(root, 'backup/Music old laptop'), path.join(root, 'home/Pictures'), path.join(root, 'home/Music old laptop')];

  await withWindow(roots, async (browser) => {
    await startScan(browser);
    await clickButton(browser, 'Delete All Duplicates', { partial: true });
    const dialog = await browser.$('[role="dialog"]');
    await dialog.waitForDisplayed({ timeout: 10000 });
    const summary = await browser.execute(() =>
      Object.fromEntries([...document.querySelectorAll('.bulk-summary p')].map((p) => [p.className.split(' ')[0], p.textContent.trim()])),
    );
    assert.deepEqual(summary, {
      from: `${PHOTOS} files from home/Pictures/ · 1 from home/Music old laptop/`,
      total: 'Total: 1.22 MB',
      kept: `Kept: ${PHOTOS} copies in backup/Pictures/ · 1 in backup/Music old laptop/`,
    });
    const above = await browser.execute(
      () => document.querySelector('.bulk-summary').getBoundingClientRect().bottom <= document.querySelector('[role="dialog"] .files').getBoundingClientRect().top,
    );
    assert.ok(above, 'the summary stands above the list of names');

    await recordActionLines(browser);
    await (await dialog.$('button=Move to Trash')).click();
    await waitForText(browser, `${PHOTOS + 1} files (1.22 MB) moved to the trash`, 60000);
    assert.equal(await browser.execute(() => document.querySelector('.outcome-row .result')?.textContent.trim()), `Successfully deleted ${PHOTOS + 1} files`);
    const moving = countsOf(await browser.execute(() => window.__actionLines), 'Moving to the trash');
    t.diagnostic(`counts seen while moving: ${moving.join(', ')}`);
    assert.ok(moving.some((n) => n > 0), 'the move counted as it went');
    assert.deepEqual(moving, [...moving].sort((a, b) => a - b), 'the count only moves forward');
    for (let n = 0; n < PHOTOS; n++) assert.equal(existsSync(path.join(root, `home/Pictures/${n}.jpg`)), false);

    // No duplicate is left: once the result line leaves after 5 s the deletion bar goes whole,
    // with no empty band behind; the Undo strip still says what went where.
    await waitForText(browser, 'No Duplicates Found');
    await browser.waitUntil(() => browser.execute(() => !document.querySelector('.delete-controls')), { timeout: 10000, timeoutMsg: 'the deletion bar stayed' });
    assert.equal(await browser.execute(() => document.querySelector('.undo-strip .batch .line')?.textContent.trim()), `Moved ${PHOTOS + 1} files to the trash`);

    await clickButton(browser, 'Undo');
    await waitForText(browser, `${PHOTOS + 1} files put back in their folders`, 60000);
    const restoring = countsOf(await browser.execute(() => window.__actionLines), 'Restoring from the trash');
    t.diagnostic(`counts seen while restoring: ${restoring.join(', ')}`);
    assert.ok(restoring.some((n) => n > 0), 'the Undo counted as it went');
    for (let n = 0; n < PHOTOS; n += 37) {
      assert.equal(readFileSync(path.join(root, `home/Pictures/${n}.jpg`), 'utf8'), `photo ${n} `.padEnd(4096 + n, '~'));
    }
  });
});
