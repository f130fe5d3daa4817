// Saves a screenshot of the running window after a scan of a small demo tree:
//   PAIRWICK_E2E_SCREENSHOT=docs/screenshots/window.png bash scripts/test-e2e.sh
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { launch, quit, saveScreenshot } from './lib/app.mjs';

const out = path.resolve(process.env.PAIRWICK_E2E_SCREENSHOT);
const demo = mkdtempSync(path.join(os.tmpdir(), 'pairwick-demo-'));
const files = {
  'Photos/2023/beach.jpg': 'b'.repeat(48000),
  'Photos/2023/sunset.jpg': 's'.repeat(61000),
  'Backup/beach (copy).jpg': 'b'.repeat(48000),
  'Backup/old/beach.jpg': 'b'.repeat(48000),
  'Backup/sunset.jpg': 's'.repeat(61000),
  'Documents/report.pdf': 'r'.repeat(120000),
  'Documents/report-final.pdf': 'r'.repeat(120000),
  'Documents/notes.txt': 'unique notes',
};
for (const [name, content] of Object.entries(files)) {
  mkdirSync(path.dirname(path.join(demo, name)), { recursive: true });
  writeFileSync(path.join(demo, name), content);
}

const browser = await launch([path.join(demo, 'Photos'), path.join(demo, 'Backup'), path.join(demo, 'Documents')]);
try {
  await (await browser.$('button=Start Scan')).click();
  await browser.waitUntil(() => browser.execute(() => document.body.innerText.includes('Completed')), {
    timeout: 20000,
    timeoutMsg: 'the scan did not complete',
  });
  await new Promise((resolve) => setTimeout(resolve, 500)); // let transitions settle
  mkdirSync(path.dirname(out), { recursive: true });
  await saveScreenshot(browser, out);
  console.log(`saved ${out}`);
} finally {
  await quit(browser);
}
