import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import path from 'node:path';

import { driverCwd, launch, quit } from '../lib/app.mjs';

let browser;
before(async () => {
  browser = await launch(['photos', '/srv/media/', 'a b/../c', '/tmp/ü ñ']);
});
after(() => quit(browser));

test('the window is titled Pairwick, opens at 1200 x 800 and shrinks below that', async () => {
  assert.equal(await browser.getTitle(), 'Pairwick');
  const rect = await browser.getWindowRect();
  assert.deepEqual([rect.width, rect.height], [1200, 800]);

  // No minimum size: the window can be made smaller than it opened.
  const smaller = await browser.setWindowRect(null, null, 640, 420);
  assert.deepEqual([smaller.width, smaller.height], [640, 420]);
});

test('initialFolders holds the command-line folders, absolute and in order', async () => {
  const folders = await browser.execute(() => window.pairwickHost.initialFolders);
  assert.deepEqual(folders, [path.join(driverCwd(), 'photos'), '/srv/media', path.join(driverCwd(), 'c'), '/tmp/ü ñ']);
});
