// Screenshots of the results filter in use, in the real window at 1200x800 and 1366x768:
//   PAIRWICK_E2E_RUN=tests/e2e/screenshot-find.mjs bash scripts/test-e2e.sh
// writes docs/screenshots/filter-1200x800.png and filter-1366x768.png.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { launch, quit, saveScreenshot } from './lib/app.mjs';

const shots = path.resolve(fileURLToPath(import.meta.url), '../../../docs/screenshots');
const demo = mkdtempSync(path.join(os.tmpdir(), 'pairwick-find-'));

// A photo library with a backup and a phone dump: 240 photos copied once or twice, some with the
// long names cameras give them.
const files = {};
for (let n = 0; n < 240; n++) {
  const month = String((n % 12) + 1).padStart(2, '0');
  const name =
    n % 3 === 0
      ? `IMG_2023${month}${String((n % 28) + 1).padStart(2, '0')}_${String(101530 + n * 37)}_HDR_edited_final_version_for_the_printed_family_album_and_the_online_gallery_of_our_summer_holidays_at_the_coast_${n}.jpg`
      : n % 3 === 1
        ? `beach-${n}.jpg`
        : `holiday ${n}.png`;
  const content = `photo ${n} `.padEnd(20000 + ((n * 7919) % 90000), '~');
  files[`Pictures/2023/${month}/${name}`] = content;
  files[`Backup/Pictures/2023/${month}/${name}`] = content;
  if (n % 5 === 0) files[`Phone/DCIM/Camera/${name}`] = content;
}
for (const [name, content] of Object.entries(files)) {
  mkdirSync(path.dirname(path.join(demo, name)), { recursive: true });
  writeFileSync(path.join(demo, name), content);
}

const browser = await launch([path.join(demo, 'Pictures'), path.join(demo, 'Backup'), path.join(demo, 'Phone')]);
try {
  await (await browser.$('button=Start Scan')).click();
  await browser.waitUntil(() => browser.execute(() => document.body.innerText.includes('Completed')), {
    timeout: 30000,
    timeoutMsg: 'the scan did not complete',
  });
  await (await browser.$('input[placeholder="Filter by path"]')).setValue('2023/07');
  await (await browser.$('.list-tools select')).selectByVisibleText('Size');
  await browser.waitUntil(() => browser.execute(() => document.querySelector('.match-count')?.textContent === '20 of 240 groups'), {
    timeout: 10000,
    timeoutMsg: 'the filter did not apply',
  });
  // One group open, to show its rows with their names cut in the middle.
  await (await browser.$$('li.group > button'))[1].click();
  mkdirSync(shots, { recursive: true });
  for (const [width, height] of [
    [1200, 800],
    [1366, 768],
  ]) {
    await browser.setWindowSize(width, height);
    await new Promise((resolve) => setTimeout(resolve, 600)); // let the layout and transitions settle
    await browser.execute(() => document.querySelector('.list-tools').scrollIntoView({ block: 'start' }));
    const file = path.join(shots, `filter-${width}x${height}.png`);
    await saveScreenshot(browser, file);
    console.log(`saved ${file}`);
  }
} finally {
  await quit(browser);
  rmSync(demo, { recursive: true, force: true });
}
