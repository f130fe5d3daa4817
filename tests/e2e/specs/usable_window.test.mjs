// The window opens at 1200 x 800, or at what the screen's work area leaves when that is smaller.
// Run it on a small screen with PAIRWICK_E2E_SCREEN=1366x768 bash scripts/test-e2e.sh.
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { test } from 'node:test';

import { startScan, tempDir, withWindow, writeTree } from '../lib/journey.mjs';

test('the window opens at its size, cut to the work area of a smaller screen', async () => {
  await withWindow([], async (browser) => {
    const { inner, screen } = await browser.execute(() => ({
      inner: [window.innerWidth, window.innerHeight],
      screen: [window.screen.availWidth, window.screen.availHeight],
    }));
    assert.deepEqual(inner, [Math.min(1200, screen[0]), Math.min(800, screen[1])], `on a screen of ${screen.join(' x ')}`);
  });
});

// Large text on a laptop screen: the page's text at 150 % (its root font size, which every
// length of the page follows) in a window of 1366 x 768.
test('at 150 % text on 1366 x 768, "Start Scan" is on screen on first run and at least 4 groups show after a scan', async () => {
  const dir = tempDir('usable-window');
  const files = {};
  for (let n = 0; n < 12; n++) {
    const body = `copy ${n} `.repeat(500 + n);
    files[`Pictures/IMG_${n}.jpg`] = body;
    files[`Backup/IMG_${n}.jpg`] = body;
  }
  files['Backup/notes.txt'] = 'only here'; // so Backup is no whole copy, and the list is all groups
  writeTree(dir, files);
  try {
    await withWindow([dir], async (browser) => {
      await browser.setWindowSize(1366, 768);
      await browser.execute(() => (document.documentElement.style.fontSize = '150%'));
      const startBottom = await browser.execute(() => {
        const start = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Start Scan');
        return start.getBoundingClientRect().bottom - document.querySelector('footer').getBoundingClientRect().top;
      });
      assert.ok(startBottom <= 0, `"Start Scan" ends ${startBottom} px below the top of the footer`);
      await startScan(browser);
      await browser.pause(500); // the results are scrolled to on the next frame
      const whole = await browser.execute(() => {
        const view = document.querySelector('.content').getBoundingClientRect();
        const top = document.querySelector('.action-head').getBoundingClientRect().bottom;
        return [...document.querySelectorAll('li.group')].filter((g) => {
          const box = g.getBoundingClientRect();
          return box.top >= top - 1 && box.bottom <= view.bottom + 1;
        }).length;
      });
      assert.ok(whole >= 4, `${whole} groups whole in view`);
    });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
