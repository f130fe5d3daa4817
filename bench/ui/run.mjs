// Page benchmark in chromium: 10,000 duplicate groups of 2 to 5 files (PAIRWICK_UI_BENCH_GROUPS sets another count).
//   1. scan_finished to the result list shown (summary and first groups painted)
//   2. the list scrolled to its end to the last group painted (blocks are built on demand)
//   3. a file's check box toggled to the repaint of its row and its group badge
//   4. "Delete All Duplicates" (selects every copy but one) to its dialog shown
// Prints the median of several runs. Run: npm --prefix ui run bench (after npm run build).

import { ensureBuilt, fakeHostScript, launchChromium, serveDist } from '../../ui/tests/browser/lib.mjs';

const GROUPS = Number(process.env.PAIRWICK_UI_BENCH_GROUPS ?? 10_000);
const RUNS = 5;
const TOGGLES = 40;

function makeResult() {
  let seed = 42;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  const groups = [];
  for (let g = 0; g < GROUPS; g++) {
    const count = 2 + Math.floor(random() * 4);
    const size = 1024 + Math.floor(random() * 50_000_000);
    const hash = g.toString(16).padStart(32, '0');
    const files = Array.from({ length: count }, (_, i) => ({
      path: `/home/bench/dir${i}/sub${g % 97}/file-${g}-${i}.bin`,
      size,
      modified: String(1_700_000_000 + g),
    }));
    groups.push({ hash, size, files });
  }
  const files = groups.reduce((n, g) => n + g.files.length, 0);
  return { duplicateGroups: groups, totalFilesScanned: files, totalDuplicatesFound: files, totalWastedSpace: 0, errors: [], durationMs: 12345 };
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const fmt = (ms) => `${ms.toFixed(1)} ms`;

ensureBuilt();
const server = await serveDist();
const { browser, close } = await launchChromium();
const result = makeResult();
const shown = [];
const scrolled = [];
const toggles = [];
const selectAll = [];

try {
  for (let run = 0; run < RUNS; run++) {
    const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
    await page.addInitScript(fakeHostScript(['/home/bench']));
    await page.goto(server.url);
    await page.getByRole('button', { name: 'Start Scan' }).click();
    await page.waitForFunction(() => window.__host.pending.start_scan);
    await page.evaluate((r) => (window.__benchResult = r), result);

    shown.push(
      await page.evaluate(async (expected) => {
        const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        const t0 = performance.now();
        window.__emit('scan_finished', window.__benchResult);
        while (!document.querySelector('.group')) await new Promise((r) => setTimeout(r, 0));
        await frame();
        if (document.querySelector('.summary .value').textContent !== String(expected)) throw new Error('wrong group count');
        return performance.now() - t0;
      }, GROUPS),
    );

    scrolled.push(
      await page.evaluate(async (lastHash) => {
        const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        const list = document.querySelector('.groups');
        const t0 = performance.now();
        // Scroll until the end stays put: blocks built on the way settle to their real height.
        let last = -1;
        while (!document.querySelector(`.hash[title="${lastHash}"]`) || list.scrollTop !== last) {
          last = list.scrollTop;
          list.scrollTop = list.scrollHeight;
          await frame();
        }
        const time = performance.now() - t0;
        list.scrollTop = 0;
        await frame();
        return time;
      }, result.duplicateGroups.at(-1).hash),
    );

    // Toggle the second file of the first group back and forth.
    await page.locator('.group-header').first().click();
    toggles.push(
      ...(await page.evaluate(async (n) => {
        const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        const times = [];
        for (let i = 0; i < n; i++) {
          const box = document.querySelectorAll('.file-row input[type=checkbox]')[1];
          const t0 = performance.now();
          box.click();
          await frame();
          const badge = document.querySelector('.group-header .badge');
          if ((i % 2 === 0) !== (badge !== null)) throw new Error('badge did not follow the toggle');
          times.push(performance.now() - t0);
        }
        return times;
      }, TOGGLES)),
    );

    selectAll.push(
      await page.evaluate(async () => {
        const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        const button = [...document.querySelectorAll('button')].find((b) => b.textContent.startsWith('Delete All Duplicates'));
        const t0 = performance.now();
        button.click();
        while (!document.querySelector('[role=dialog]')) await new Promise((r) => setTimeout(r, 0));
        await frame();
        return performance.now() - t0;
      }),
    );
    await page.close();
  }
} finally {
  await close();
  await server.close();
}

const files = result.duplicateGroups.reduce((n, g) => n + g.files.length, 0);
console.log(`${GROUPS} groups, ${files} files, ${RUNS} runs, chromium headless`);
console.log(`scan_finished -> list shown:            median ${fmt(median(shown))} (min ${fmt(Math.min(...shown))}, max ${fmt(Math.max(...shown))})`);
console.log(`scroll to the end -> last group shown:   median ${fmt(median(scrolled))}`);
console.log(`selection toggle -> repaint:            median ${fmt(median(toggles))} over ${toggles.length} toggles (max ${fmt(Math.max(...toggles))})`);
console.log(`Delete All Duplicates -> dialog shown:  median ${fmt(median(selectAll))}`);
