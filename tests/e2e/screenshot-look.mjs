// Screenshots of what must never hide, at the screen's size and, with PAIRWICK_E2E_TEXT=150, with
// the page's text at 150 % (the root font size, which every length of the page follows):
// the first run, the results after a scan, and the Undo strip after "Delete All Duplicates".
//   PAIRWICK_E2E_RUN=tests/e2e/screenshot-look.mjs PAIRWICK_E2E_SCREEN=1366x768 PAIRWICK_E2E_TEXT=150 bash scripts/test-e2e.sh
// writes docs/screenshots/look-{first-run,results,undo}-<width>x<height>[-text150].png and prints
// where "Start Scan" is and how many groups are whole in view.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { launch, quit, saveScreenshot } from './lib/app.mjs';

const shots = path.resolve(fileURLToPath(import.meta.url), '../../../docs/screenshots');
const home = mkdtempSync(path.join(os.tmpdir(), 'pairwick-look-'));
for (let n = 0; n < 40; n++) {
  const photo = `photo ${n} `.padEnd(30000 + n * 700, '~');
  for (const folder of ['Pictures/2019', n % 2 ? 'Pictures/backup 2019' : 'Downloads']) {
    mkdirSync(path.join(home, folder), { recursive: true });
    writeFileSync(path.join(home, folder, `IMG_${4000 + n}.jpg`), photo);
  }
}

const [width, height] = (process.env.PAIRWICK_E2E_SCREEN ?? '1366x768').split('x').map(Number);
const text = process.env.PAIRWICK_E2E_TEXT ?? '100';
const suffix = `${width}x${height}${text === '100' ? '' : `-text${text}`}`;
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const shot = async (browser, name) => {
  await pause(300);
  const file = path.join(shots, `look-${name}-${suffix}.png`);
  await saveScreenshot(browser, file);
  console.log(`saved ${file}`);
};
// The bottom of "Start Scan" and of the window's view; groups whose header is whole in view.
const measure = (browser) =>
  browser.execute(() => {
    const start = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Start Scan');
    const content = document.querySelector('.content').getBoundingClientRect();
    const head = document.querySelector('.action-head')?.getBoundingClientRect();
    const top = Math.max(content.top, head?.bottom ?? 0);
    const whole = [...document.querySelectorAll('li.group')].filter((g) => {
      const box = g.getBoundingClientRect();
      return box.top >= top - 1 && box.bottom <= content.bottom + 1;
    }).length;
    return { startScanBottom: Math.round(start?.getBoundingClientRect().bottom ?? -1), viewBottom: Math.round(window.innerHeight), groupsInView: whole };
  });

mkdirSync(shots, { recursive: true });
const browser = await launch([path.join(home, 'Pictures'), path.join(home, 'Downloads')]);
try {
  await browser.setWindowSize(width, height);
  await browser.execute((t) => (document.documentElement.style.fontSize = `${t}%`), text);
  await shot(browser, 'first-run');
  console.log('first run', JSON.stringify(await measure(browser)));

  await (await browser.$('button=Start Scan')).click();
  await browser.waitUntil(() => browser.execute(() => document.body.innerText.includes('Completed')), { timeout: 60000 });
  await pause(500);
  await shot(browser, 'results');
  console.log('after the scan', JSON.stringify(await measure(browser)));

  await (await browser.$('button*=Delete All Duplicates')).click();
  await (await (await browser.$('[role="dialog"]')).$('button=Move to Trash')).click();
  await browser.waitUntil(() => browser.execute(() => !!document.querySelector('.undo-strip')), { timeout: 30000 });
  await shot(browser, 'undo');
} finally {
  await quit(browser);
  rmSync(home, { recursive: true, force: true });
}
