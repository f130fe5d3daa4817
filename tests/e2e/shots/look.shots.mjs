// Screenshots of a file row's own menu in the real window, at 1366 x 768 (laptop-*) and
// 1200 x 800 (window-*):
//   PAIRWICK_E2E_SPECS=shots/look.shots.mjs bash scripts/test-e2e.sh
// writing into docs/screenshots (or $PAIRWICK_SHOTS_DIR).
import { mkdirSync, rmSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, test } from 'node:test';

import { saveScreenshot } from '../lib/app.mjs';
import { expandGroup, fileRow, md5, startScan, tempDir, withWindow, writeTree } from '../lib/journey.mjs';

const outDir = path.resolve(process.env.PAIRWICK_SHOTS_DIR ?? fileURLToPath(new URL('../../../docs/screenshots', import.meta.url)));
mkdirSync(outDir, { recursive: true });
const dir = tempDir('look-shots');
after(() => rmSync(dir, { recursive: true, force: true }));

const settle = (ms = 600) => new Promise((resolve) => setTimeout(resolve, ms));

test('the menu of a file row at 1366 x 768 and 1200 x 800', async () => {
  const photo = 'a holiday photo '.repeat(4000);
  const root = writeTree(path.join(dir, 'home'), {
    'Pictures/2019/beach.jpg': photo,
    'backup 2019/beach.jpg': photo,
    'Phone import/DCIM/beach (1).jpg': photo,
  });
  await withWindow([root], async (browser) => {
    await startScan(browser);
    await expandGroup(browser, md5(photo));
    for (const [width, height, prefix] of [
      [1366, 768, 'laptop-'],
      [1200, 800, 'window-'],
    ]) {
      await browser.setWindowRect(0, 0, width, height);
      await settle();
      // As a real right click: the driver's own one ends in a left-button mouseup and a click.
      const row = await fileRow(browser, path.join(root, 'backup 2019/beach.jpg'));
      await browser.execute((element) => {
        const box = element.getBoundingClientRect();
        const at = { bubbles: true, cancelable: true, button: 2, clientX: box.left + box.width / 2, clientY: box.top + box.height / 2 };
        element.querySelector('.file-names').dispatchEvent(new MouseEvent('contextmenu', at));
      }, row);
      await (await browser.$('[role=menu]')).waitForDisplayed({ timeout: 10000 });
      await settle();
      const file = path.join(outDir, `${prefix}file-menu.png`);
      await saveScreenshot(browser, file);
      console.log(`wrote ${file}`);
      await browser.keys('Escape');
    }
  });
});
