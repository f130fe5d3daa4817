// Progress in bytes while one large file is read, the time left, and a cancel inside a file.
// The files are sparse: gigabytes that cost no disk.
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';

import { clickButton, sparse, tempDir, waitForText, withWindow, writeTree } from '../lib/journey.mjs';

const dir = tempDir('usable-progress');
after(() => rmSync(dir, { recursive: true, force: true }));

const GB = 1024 ** 3;

// Records what the panel says about bytes, with the count and the page's clock.
async function recordBytes(browser) {
  await browser.execute(() => {
    window.__bytesSeen = [];
    new MutationObserver(() => {
      const panel = document.querySelector('.progress-display');
      const bytes = panel?.querySelector('.bytes')?.textContent.trim();
      if (!bytes || window.__bytesSeen.at(-1)?.bytes === bytes) return;
      window.__bytesSeen.push({
        bytes,
        count: panel.querySelector('.count').textContent.trim(),
        timeLeft: panel.querySelector('.time-left')?.textContent.trim() ?? null,
        fill: panel.querySelector('.track').getAttribute('aria-valuenow'),
      });
    }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  });
}

test('hashing two 5 GB files: the bytes move under a bar that counts files, the time left shows, and Cancel ends the scan within a second', async (t) => {
  // The same ends, so both are read whole (files whose first and last blocks differ are settled by those).
  const root = writeTree(path.join(dir, 'large'), { 'a.img': sparse(5 * GB, 'end'), 'b.img': sparse(5 * GB, 'end') });

  await withWindow([root], async (browser) => {
    await recordBytes(browser);
    await clickButton(browser, 'Start Scan');
    await browser.waitUntil(
      () => browser.execute(() => window.__bytesSeen.filter((s) => s.count === '0 / 2 files').length >= 3 && !!document.querySelector('.time-left')),
      { timeout: 60000, interval: 100, timeoutMsg: 'the bytes never moved inside the files, or no time left was shown' },
    );
    const seen = await browser.execute(() => window.__bytesSeen);
    const moving = seen.filter((s) => s.count === '0 / 2 files');
    assert.match(moving[0].bytes, / of 10 GB$/);
    // One figure: while no file has finished the bar stands at 0 %, as the percent text does.
    assert.deepEqual(new Set(moving.map((s) => s.fill)), new Set(['0']));
    const bytes = moving.map((s) => s.bytes);
    assert.equal(new Set(bytes).size, bytes.length, `the bytes moved: ${bytes}`);
    assert.match(await browser.execute(() => document.querySelector('.time-left').textContent.trim()), /^(Less than a minute left|About \d+ min left|About \d+ h \d+ min left)$/);

    // Timed in the page, from the click to the card, so the driver's round trips do not count.
    const took = await browser.executeAsync((done) => {
      const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Cancel Scan');
      const start = performance.now();
      new MutationObserver((_, observer) => {
        if (document.querySelector('.cancelled-card')) {
          observer.disconnect();
          done(performance.now() - start);
        }
      }).observe(document.body, { subtree: true, childList: true });
      button.click();
    });
    t.diagnostic(`the scan ended ${Math.round(took)} ms after Cancel`);
    assert.ok(took < 1000, `the scan took ${Math.round(took)} ms to end after Cancel`);
    await waitForText(browser, 'Scan Cancelled');
  });
});
