// The window at scale, measured as a user meets it, in the real window through WebKitWebDriver.
// bench/window/run.sh generates the trees and runs this through scripts/test-e2e.sh; the
// settings come in PAIRWICK_WINDOW_* variables (see run.sh). For every tree of pairs, each round
// runs pairwick-cli --json on it and opens a window on it, the order alternating between rounds:
//   - Start Scan to the footer's "Completed in" and the first group shown, and the scan's own
//     duration;
//   - the results arriving: from the progress panel's "complete" to the list shown, and the longest
//     task on the page's thread in that time, from the gaps of a 10 ms interval timer;
//   - "Delete All Duplicates", 2 s after the list shows, to its dialog shown; and in a window of its
//     own, clicked in the first task after the list shows, before the page has made anything ahead;
//   - a check box toggled to its row and its group's badge shown (median of 10).
// "Shown" is when the change is in the page and its thread is free again to paint it: WebKitGTK
// under Xvfb paints the first frame after a quiet spell late and at its own pace, so frames would
// measure the virtual display, not the page. The million-file tree (one group of 900,000 empty
// files) is scanned once and its big group opened and scrolled to its last row. Medians go to the
// Window section of docs/benchmarks.md.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { launch, quit } from '../../tests/e2e/lib/app.mjs';

const root = path.resolve(fileURLToPath(import.meta.url), '../../..');
const env = (name, fallback) => process.env[name] ?? fallback;
const trees = env('PAIRWICK_WINDOW_TREES', '').split(' ').filter(Boolean); // "GROUPS:DIR ..."
const million = env('PAIRWICK_WINDOW_MILLION', '');
const rounds = Number(env('PAIRWICK_WINDOW_ROUNDS', '3'));
const cli = env('PAIRWICK_WINDOW_CLI');
const report = env('PAIRWICK_WINDOW_REPORT', '');
const command = env('PAIRWICK_WINDOW_COMMAND', 'bash bench/window/run.sh');
const baseline = env('PAIRWICK_WINDOW_BASELINE', ''); // another build's pairwick, measured beside this one
const SCRIPT_TIMEOUT = 600_000;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const seconds = (ms) => (ms / 1000).toFixed(2);
const millis = (ms) => Math.round(ms).toLocaleString('en-US');

// The JSON goes to /dev/null, as in `pairwick-cli --json DIR >/dev/null`; the scan's own time is
// read from its log line, an info line (the CLI logs only warnings unless asked).
function runCli(dir) {
  const started = performance.now();
  const out = spawnSync(cli, ['--json', dir], {
    stdio: ['ignore', 'ignore', 'pipe'],
    encoding: 'utf8',
    env: { ...process.env, PAIRWICK_LOG: 'info' },
  });
  const wall = performance.now() - started;
  const scan = out.stderr.match(/Scan complete in (\d+)ms/);
  if (out.status !== 0 || !scan) throw new Error(`pairwick-cli failed: ${out.stderr}`);
  return { wall, scan: Number(scan[1]) };
}

// In the page: a 10 ms timer whose every tick is kept (a gap between two ticks is a task that held
// the thread), and the moment the scan's end reached the stores.
function installProbes(browser) {
  return browser.execute(() => {
    const probe = { ticks: [], complete: null };
    window.__probe = probe;
    setInterval(() => probe.ticks.push(performance.now()), 10);
    window.__scanStore.subscribe((state) => {
      if (probe.complete === null && state.progress.currentPhase === 'complete') probe.complete = performance.now();
    });
  });
}

// Page-side helpers: waits until `done()` holds, looking after every change to the page (no
// polling, which would take the thread from the scan), and gives the time from `start`; the
// longest task between two times, less the timer's own 10 ms.
const untilShown = `
  function untilShown(start, done) {
    return new Promise((resolve) => {
      if (done()) return resolve(performance.now() - start);
      const observer = new MutationObserver(() => {
        if (!done()) return;
        observer.disconnect();
        resolve(performance.now() - start);
      });
      observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    });
  }
  function longestTask(from, to) {
    const ticks = window.__probe.ticks;
    let longest = 0;
    for (let i = 1; i < ticks.length; i++) {
      if (ticks[i] < from || ticks[i - 1] > to) continue;
      longest = Math.max(longest, ticks[i] - ticks[i - 1] - 10);
    }
    return longest;
  }`;

// Where the results' arrival went, from the bridge's marks in the page and the program's debug
// log lines (the latest of each, so those of this window's scan): the text written, cut into
// parts (when it is cut after writing), the parts through the bridge, parsed, handed to the stores
// (the listeners of scan_finished), and the list shown after that.
function logMs(log, pattern) {
  const all = [...log.matchAll(pattern)];
  return all.length ? Number(all.at(-1)[1]) : null;
}
async function stages(browser, shown, logFrom) {
  const marks = await browser.execute(() => {
    const last = (name) => performance.getEntriesByName(name).at(-1) ?? null;
    const begin = last('pairwick-large-begin');
    const parsed = last('pairwick-large-parsed');
    const dispatched = last('pairwick-large-dispatched');
    return begin && parsed && dispatched
      ? { begin: begin.startTime, parsed: parsed.startTime, parseMs: parsed.detail?.parseMs ?? 0, dispatched: dispatched.startTime }
      : null;
  });
  const log = readFileSync(env('PAIRWICK_DRIVER_LOG'), 'utf8').slice(logFrom);
  const written = logMs(log, /Result of \d+ bytes written in (\d+) ms/g);
  const cut = logMs(log, /scan_finished of \d+ bytes cut into \d+ parts in (\d+) ms/g);
  if (!marks) return { written, cut, bridge: null, parse: null, stores: null, paint: null };
  return {
    written,
    cut,
    bridge: marks.parsed - marks.begin - marks.parseMs,
    parse: marks.parseMs,
    stores: marks.dispatched - marks.parsed,
    paint: shown - marks.dispatched,
  };
}

const logSize = () => statSync(env('PAIRWICK_DRIVER_LOG')).size;

async function windowRound(dir, binary) {
  const logFrom = logSize();
  const browser = await launch([dir], { binary });
  try {
    await browser.setTimeout({ script: SCRIPT_TIMEOUT });
    await installProbes(browser);
    const scan = await browser.executeAsync(
      new Function(
        'done',
        `${untilShown}
        const start = performance.now();
        [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Start Scan').click();
        const footer = () => document.querySelector('footer .status-text')?.textContent ?? '';
        untilShown(start, () => footer().startsWith('Completed in') && document.querySelector('.group-header')).then((total) => {
          const shown = start + total;
          let state;
          window.__scanStore.subscribe((s) => (state = s))();
          const probe = window.__probe;
          const arriving = probe.complete === null ? 0 : shown - probe.complete;
          // Until the list has finished filling its first blocks, a few tasks after it shows.
          setTimeout(() => {
            const longest = longestTask(probe.complete, performance.now());
            done({ total, shown, scan: state.durationMs, arriving, longest, groups: state.duplicateGroups.length });
          }, 300);
        });`,
      ),
    );
    const dialog = await browser.executeAsync(
      new Function(
        'done',
        `${untilShown}
        (async () => {
        // A user's moment with the list first: the page makes these marks ahead in that time.
        await new Promise((r) => setTimeout(r, 2000));
        const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim().startsWith('Delete All Duplicates'));
        const start = performance.now();
        button.click();
        const time = await untilShown(start, () => document.querySelector('[role=dialog]'));
        [...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent.trim() === 'Cancel').click();
        done(time);
        })();`,
      ),
    );
    const toggles = await browser.executeAsync(
      new Function(
        'done',
        `${untilShown}
        (async () => {
          await untilShown(performance.now(), () => !document.querySelector('[role=dialog]'));
          document.querySelector('.group-header').click();
          await untilShown(performance.now(), () => document.querySelectorAll('.file-row').length >= 2);
          const times = [];
          for (let i = 0; i < 10; i++) {
            await new Promise((r) => setTimeout(r, 50)); // a toggle of its own, on a quiet page
            const box = document.querySelectorAll('.file-row input[type=checkbox]')[1];
            const start = performance.now();
            box.click();
            const marked = i % 2 === 0;
            times.push(await untilShown(start, () => box.closest('.file-row').classList.contains('selected') === marked &&
              (document.querySelector('.group-header .badge') !== null) === marked));
          }
          done(times);
        })();`,
      ),
    );
    return { ...scan, ...(await stages(browser, scan.shown, logFrom)), dialog, toggle: median(toggles) };
  } finally {
    await quit(browser);
  }
}

// "Delete All Duplicates" clicked in the first task after the list shows, in a window of its own.
async function atOnceRound(dir, binary) {
  const browser = await launch([dir], { binary });
  try {
    await browser.setTimeout({ script: SCRIPT_TIMEOUT });
    return await browser.executeAsync(
      new Function(
        'done',
        `${untilShown}
        (async () => {
          [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Start Scan').click();
          const footer = () => document.querySelector('footer .status-text')?.textContent ?? '';
          await untilShown(performance.now(), () => footer().startsWith('Completed in') && document.querySelector('.group-header'));
          await new Promise((r) => setTimeout(r, 0));
          const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim().startsWith('Delete All Duplicates'));
          const start = performance.now();
          button.click();
          done(await untilShown(start, () => document.querySelector('[role=dialog]')));
        })();`,
      ),
    );
  } finally {
    await quit(browser);
  }
}

// The million-file tree: scan, then its largest group (900,000 empty files) first by copies,
// opened, and its box scrolled to the last row.
async function millionRound(browser, logFrom) {
  try {
    await browser.setTimeout({ script: SCRIPT_TIMEOUT });
    await installProbes(browser);
    const round = await browser.executeAsync(
      new Function(
        'done',
        `${untilShown}
        (async () => {
          const probe = window.__probe;
          let start = performance.now();
          [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Start Scan').click();
          const footer = () => document.querySelector('footer .status-text')?.textContent ?? '';
          const total = await untilShown(start, () => footer().startsWith('Completed in') && document.querySelector('.group-header'));
          const shown = start + total;
          let state;
          window.__scanStore.subscribe((s) => (state = s))();
          const sort = document.querySelector('.list-tools select');
          sort.value = 'copies';
          sort.dispatchEvent(new Event('change', { bubbles: true })); // the page's handlers are delegated
          await untilShown(performance.now(), () => /^9\\d{5} files$/.test(document.querySelector('.group-header .count')?.textContent ?? ''));
          const count = document.querySelector('.group-header .count').textContent;
          start = performance.now();
          document.querySelector('.group-header').click();
          const expand = await untilShown(start, () => document.querySelector('.files-scroll .file-row'));
          const box = document.querySelector('.files-scroll');
          const last = state.duplicateGroups.reduce((a, g) => (g.files.length > a.files.length ? g : a)).files.at(-1).path;
          start = performance.now();
          box.scrollTop = box.scrollHeight;
          const reached = await untilShown(start, () => {
            box.scrollTop = box.scrollHeight;
            return [...box.querySelectorAll('.file-dir')].some((e) => e.title === last);
          });
          const rows = box.querySelectorAll('.file-row').length;
          await new Promise((r) => setTimeout(r, 300));
          done({ total, shown, scan: state.durationMs, arriving: shown - probe.complete, arrivingLongest: longestTask(probe.complete, shown + 300),
                 count, expand, reached, rows, afterLongest: longestTask(shown + 300, performance.now()) });
        })();`,
      ),
    );
    return { ...round, ...(await stages(browser, round.shown, logFrom)) };
  } finally {
    await quit(browser);
  }
}

const STAGES = ['written', 'cut', 'bridge', 'parse', 'stores', 'paint'];
const stageMs = (values) => (values.length ? millis(median(values)) : '–');
const rows = [];
const stageRows = [];
// With a baseline, each round also opens the baseline's window, the order turning round by round.
const builds = [{ label: '', binary: undefined }];
if (baseline) builds.unshift({ label: 'before', binary: baseline }), (builds[1].label = 'after');
for (const spec of trees) {
  const [groups, dir] = spec.split(':');
  const cliSeen = { cli: [], cliScan: [] };
  const seen = builds.map(() => {
    const keys = ['total', 'scan', 'arriving', 'longest', 'dialog', 'atOnce', 'toggle', ...STAGES];
    return Object.fromEntries(keys.map((key) => [key, []]));
  });
  for (let round = 0; round < rounds; round++) {
    const order = ['cli', ...builds.keys()];
    if (round % 2 === 1) order.reverse();
    for (const which of order) {
      if (which === 'cli') {
        const { wall, scan } = runCli(dir);
        cliSeen.cli.push(wall);
        cliSeen.cliScan.push(scan);
        console.log(`${groups} groups, round ${round + 1}: pairwick-cli ${seconds(wall)} s (scan ${seconds(scan)} s)`);
        continue;
      }
      const w = await windowRound(dir, builds[which].binary);
      if (w.groups !== Number(groups)) throw new Error(`the window showed ${w.groups} groups, not ${groups}`);
      w.atOnce = await atOnceRound(dir, builds[which].binary);
      for (const [key, values] of Object.entries(seen[which])) if (w[key] !== null && w[key] !== undefined) values.push(w[key]);
      console.log(
        `${groups} groups, round ${round + 1}: window${builds[which].label ? ` (${builds[which].label})` : ''} ${seconds(w.total)} s ` +
          `(scan ${seconds(w.scan)} s), arriving ${millis(w.arriving)} ms (longest task ${millis(w.longest)} ms), ` +
          `dialog ${millis(w.dialog)} ms (at once ${millis(w.atOnce)} ms), toggle ${millis(w.toggle)} ms`,
      );
    }
  }
  const cliMedian = median(cliSeen.cli);
  for (const [index, build] of builds.entries()) {
    const m = Object.fromEntries(Object.entries(seen[index]).map(([k, v]) => [k, v.length ? median(v) : null]));
    const name = `${Number(groups).toLocaleString('en-US')} (${(2 * groups).toLocaleString('en-US')})${build.label ? `, ${build.label}` : ''}`;
    rows.push(
      `| ${name} | ${seconds(cliMedian)} | ${seconds(m.total)} (${(m.total / cliMedian).toFixed(2)}x) | ` +
        `${seconds(m.scan)} | ${millis(m.arriving)} | ${millis(m.longest)} | ${millis(m.dialog)} | ${millis(m.atOnce)} | ${millis(m.toggle)} |`,
    );
    stageRows.push(`| ${name} | ${STAGES.map((key) => stageMs(seen[index][key])).join(' | ')} |`);
  }
}

let millionLine = null;
let millionStages = null;
if (million) {
  const { wall } = runCli(million);
  millionLine = [];
  millionStages = [];
  for (const build of builds) {
    const logFrom = logSize();
    const w = await millionRound(await launch([million], { binary: build.binary }), logFrom);
    console.log(`million${build.label ? ` (${build.label})` : ''}: ${JSON.stringify(w)}`);
    const name = `1,000,000 files${build.label ? `, ${build.label}` : ''}`;
    millionLine.push(
      `| ${name} | ${seconds(wall)} | ${seconds(w.total)} (${(w.total / wall).toFixed(2)}x) | ${seconds(w.scan)} | ${millis(w.arriving)} | ` +
        `${millis(w.arriving === 0 ? 0 : w.arrivingLongest)} | ${w.count}: opened in ${millis(w.expand)} ms, scrolled to its last row in ${millis(w.reached)} ms ` +
        `(${w.rows} rows built), longest task ${millis(w.afterLongest)} ms |`,
    );
    millionStages.push(`| ${name} | ${STAGES.map((key) => (w[key] === null || w[key] === undefined ? '–' : millis(w[key]))).join(' | ')} |`);
  }
}

const cpu = readFileSync('/proc/cpuinfo', 'utf8').match(/model name\s*:\s*(.*)/)?.[1] ?? 'unknown';
const webkit = (() => {
  try {
    return execFileSync('pkg-config', ['--modversion', 'webkit2gtk-4.1'], { encoding: 'utf8' }).trim();
  } catch {
    return 'unknown';
  }
})();
const lines = [
  '## Window',
  '',
  `Measured ${new Date().toISOString().slice(0, 10)} on ${os.availableParallelism()} × ${cpu}, WebKitGTK ${webkit}, under Xvfb; ` +
    `load average at the end ${os.loadavg().map((x) => x.toFixed(2)).join(' ')}. Median of ${rounds} rounds, pairwick-cli and ` +
    'the window alternating; a fresh window per round, driven through WebKitWebDriver as the journeys are. Trees of pairs of ' +
    'tiny files (`bench/window/gen_pairs.py`): every pair is a group and every file is hashed.',
  '',
  `Command: \`${command}\``,
  '',
  '| groups (files) | pairwick-cli --json >/dev/null (s) | window: Start Scan to "Completed in" shown (s) | the scan itself in the window (s) | results arriving: "complete" to the list shown (ms) | longest task while they arrive (ms) | "Delete All Duplicates" to its dialog (ms) | the same, clicked as soon as the list shows (ms) | a check box to its row and badge (ms) |',
  '|---|---:|---:|---:|---:|---:|---:|---:|---:|',
  ...rows,
  '',
  'Where the results\' arrival goes (ms, medians; the program\'s debug log and the bridge\'s marks in the page): the result ' +
    'written as text (or as parts, while they are sent), cut into parts after writing, the parts through the bridge ' +
    '(first part to last, less parsing), parsed in the page, handed to the stores (the scan_finished listeners), and the ' +
    'list shown after that.',
  '',
  '| groups | written | cut into parts | bridge | parsed | stores | list shown |',
  '|---|---:|---:|---:|---:|---:|---:|',
  ...stageRows,
  ...(millionStages ?? []),
];
if (millionLine) {
  lines.push(
    '',
    'A million files (`bench/scale/gen_tree.py`: 900,000 empty files and 100,000 tiny ones), one round:',
    '',
    '| tree | pairwick-cli --json >/dev/null (s) | window: Start Scan to "Completed in" shown (s) | the scan itself (s) | results arriving (ms) | longest task while they arrive (ms) | the largest group, sorted first by copies |',
    '|---|---:|---:|---:|---:|---:|---|',
    ...millionLine,
  );
}
const section = lines.join('\n');
console.log(`\n${section}`);
if (report) {
  const old = existsSync(report) ? readFileSync(report, 'utf8') : '';
  const start = old.indexOf('## Window\n');
  let text;
  if (start < 0) {
    text = `${old.trimEnd()}\n\n${section}\n`;
  } else {
    const end = old.indexOf('\n## ', start + 1);
    text = old.slice(0, start) + section + (end >= 0 ? `\n${old.slice(end)}` : '\n');
  }
  writeFileSync(report, text);
  console.log(`written to ${path.relative(root, report)}`);
}
