// Screenshots of looking before deleting, in the real window at 1200x800 and 1366x768, and at
// 1366x768 with text at 150 %: the details pane with a photo and a folder copy entry above the
// groups, and the file menu.
//   PAIRWICK_E2E_RUN=tests/e2e/screenshot-see.mjs bash scripts/test-e2e.sh
// writes docs/screenshots/see-details-*.png and see-menu-*.png.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { launch, quit, saveScreenshot } from './lib/app.mjs';
import { png } from './lib/png.mjs';

const shots = path.resolve(fileURLToPath(import.meta.url), '../../../docs/screenshots');
const demo = mkdtempSync(path.join(os.tmpdir(), 'pairwick-see-'));

// A sky over the sea and a beach, a little different in each photo.
const photo = (n) =>
  png(480, 320, (x, y) => {
    if (y < 150 - 20 * Math.sin((x + n * 40) / 60)) return [90 + y / 3, 150 + y / 4, 230];
    if (y < 210) return [20, 90 + n * 8, 160 + (x % 40) / 4];
    return [225 - (y - 210) / 3, 200 - (y - 210) / 4, 150];
  });

const files = {};
for (let n = 0; n < 6; n++) {
  const picture = photo(n);
  files[`Pictures/2019/beach-${n + 1}.png`] = picture;
  files[`Pictures/backup 2019/beach-${n + 1}.png`] = picture;
}
const holiday = photo(9);
files['Pictures/holiday/sea.png'] = holiday;
files['Downloads/sea (1).png'] = holiday;
files['Desktop/sea.png'] = holiday;
for (let n = 0; n < 8; n++) {
  const text = `Meeting notes ${n}\n${'- an item to do before the trip\n'.repeat(40 + n * 9)}`;
  files[`Documents/notes-${n}.txt`] = text;
  files[`Documents/old/notes-${n} copy.txt`] = text;
}
files['Documents/only.txt'] = 'only here';
for (const [name, content] of Object.entries(files)) {
  mkdirSync(path.dirname(path.join(demo, name)), { recursive: true });
  writeFileSync(path.join(demo, name), content);
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 700));
const browser = await launch([path.join(demo, 'Pictures'), path.join(demo, 'Downloads'), path.join(demo, 'Desktop'), path.join(demo, 'Documents')]);
try {
  await (await browser.$('button=Start Scan')).click();
  await browser.waitUntil(() => browser.execute(() => document.body.innerText.includes('Completed')), {
    timeout: 30000,
    timeoutMsg: 'the scan did not complete',
  });
  await (await browser.$('.folder-copy')).waitForDisplayed({ timeout: 10000 });
  // The photo group open, with its first photo in focus.
  const header = await browser.$('li.group:has(img.group-thumb) > button');
  await header.click();
  await (await browser.$('li.file-row .file-names')).click();
  await browser.waitUntil(() => browser.execute(() => document.querySelector('.details-pane img.picture')?.naturalWidth > 0), {
    timeout: 10000,
    timeoutMsg: 'no picture in the details pane',
  });
  mkdirSync(shots, { recursive: true });
  for (const [width, height, text] of [
    [1200, 800, 100],
    [1366, 768, 100],
    [1366, 768, 150],
  ]) {
    await browser.setWindowSize(width, height);
    await browser.execute((percent) => (document.documentElement.style.fontSize = `${percent}%`), text);
    await settle();
    const suffix = `${width}x${height}${text === 100 ? '' : `-${text}`}`;
    await browser.execute(() => document.querySelector('.summary-bar').scrollIntoView({ block: 'start' }));
    await settle();
    await saveScreenshot(browser, path.join(shots, `see-details-${suffix}.png`));
    const row = await browser.$('li.file-row');
    await row.click({ button: 'right' });
    await (await browser.$('[role=menu]')).waitForDisplayed({ timeout: 5000 });
    await settle();
    await saveScreenshot(browser, path.join(shots, `see-menu-${suffix}.png`));
    await browser.keys('Escape');
    console.log(`saved see-details-${suffix}.png and see-menu-${suffix}.png`);
  }
} finally {
  await quit(browser);
  rmSync(demo, { recursive: true, force: true });
}
