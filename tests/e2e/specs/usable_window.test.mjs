// The window opens at 1200 x 800, or at what the screen's work area leaves when that is smaller.
// Run it on a small screen with PAIRWICK_E2E_SCREEN=1366x768 bash scripts/test-e2e.sh.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { withWindow } from '../lib/journey.mjs';

test('the window opens at its size, cut to the work area of a smaller screen', async () => {
  await withWindow([], async (browser) => {
    const { inner, screen } = await browser.execute(() => ({
      inner: [window.innerWidth, window.innerHeight],
      screen: [window.screen.availWidth, window.screen.availHeight],
    }));
    assert.deepEqual(inner, [Math.min(1200, screen[0]), Math.min(800, screen[1])], `on a screen of ${screen.join(' x ')}`);
  });
});
