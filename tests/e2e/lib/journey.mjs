// Driving the page as a user does (buttons found by their texts, what the window shows) on trees
// of real files, and reading what those actions left on disk and in the trash.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import {
  chmodSync,
  closeSync,
  existsSync,
  ftruncateSync,
  mkdirSync,
  mkdtempSync,
  openSync,
  readFileSync,
  readdirSync,
  rmSync,
  writeFileSync,
  writeSync,
} from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { launch, quit } from './app.mjs';

const WAIT = { timeout: 30000, interval: 50 };

const home = () => {
  const value = process.env.PAIRWICK_E2E_HOME;
  if (!value) throw new Error('PAIRWICK_E2E_HOME is not set: run the end-to-end tests through scripts/test-e2e.sh');
  return value;
};

// Trees live beside the program's temporary home: GIO trashes into $XDG_DATA_HOME/Trash only
// files on the home's file system.
export function tempDir(prefix) {
  return mkdtempSync(path.join(home(), `${prefix}-`));
}

export const trashDir = () => path.join(home(), 'data', 'Trash');

// A file that is mostly a hole: `size` bytes that cost no disk, ending in `tail`.
export const sparse = (size, tail = '') => ({ sparse: size, tail });

// Writes `files` ({ relative path: string | Buffer | sparse(...) }) under `root`; returns root.
export function writeTree(root, files) {
  for (const [name, content] of Object.entries(files)) {
    const file = path.join(root, name);
    mkdirSync(path.dirname(file), { recursive: true });
    if (content?.sparse !== undefined) {
      const fd = openSync(file, 'w');
      ftruncateSync(fd, content.sparse);
      const tail = Buffer.from(content.tail);
      writeSync(fd, tail, 0, tail.length, content.sparse - tail.length);
      closeSync(fd);
    } else {
      writeFileSync(file, content);
    }
  }
  return root;
}

export const md5 = (content) => createHash('md5').update(content).digest('hex');

// Original path → the trashed copy's path, from the .trashinfo files of the temporary home.
export function trashed() {
  const info = path.join(trashDir(), 'info');
  const found = new Map();
  if (!existsSync(info)) return found;
  for (const name of readdirSync(info).filter((n) => n.endsWith('.trashinfo'))) {
    const line = readFileSync(path.join(info, name), 'utf8')
      .split('\n')
      .find((l) => l.startsWith('Path='));
    if (!line) continue;
    let original;
    try {
      original = decodeURIComponent(line.slice(5));
    } catch {
      continue; // a name that is not UTF-8: no journey looks it up by text
    }
    found.set(original, path.join(trashDir(), 'files', name.slice(0, -'.trashinfo'.length)));
  }
  return found;
}

// Runs `journey(browser)` in a window opened on `folders`, closing the window afterwards.
export async function withWindow(folders, journey) {
  const browser = await launch(folders);
  try {
    await journey(browser);
  } finally {
    await quit(browser);
  }
}

// A button whose whole text is `text`; with `{ partial: true }` one whose text contains it.
export async function clickButton(browser, text, { partial = false } = {}) {
  const button = await browser.$(`button${partial ? '*=' : '='}${text}`);
  await button.waitForClickable({ timeout: WAIT.timeout, timeoutMsg: `no clickable button "${text}"` });
  await button.click();
}

// The check box or radio button inside the label reading `text`.
export const labelledInput = (browser, text) => browser.$(`//label[normalize-space()="${text}"]//input`);

export const pageText = (browser) => browser.execute(() => document.body.innerText);

export async function waitForText(browser, text, timeout = WAIT.timeout) {
  await browser.waitUntil(async () => (await pageText(browser)).includes(text), {
    timeout,
    interval: WAIT.interval,
    timeoutMsg: `the window never showed: ${text}`,
  });
}

export async function waitForNoText(browser, text, timeout = WAIT.timeout) {
  await browser.waitUntil(async () => !(await pageText(browser)).includes(text), {
    timeout,
    interval: WAIT.interval,
    timeoutMsg: `the window kept showing: ${text}`,
  });
}

// The footer's status line, e.g. ['Completed in 12ms', '7 files scanned · 2 duplicate groups'].
export const footerStatus = (browser) =>
  browser.execute(() => [...(document.querySelector('footer')?.firstElementChild?.children ?? [])].map((e) => e.textContent.trim()));

// Notes when the footer next reads "Scanning...", so a wait for the end of a scan cannot be
// satisfied by the footer of the scan before.
async function watchForScanning(browser) {
  await browser.execute(() => {
    window.__sawScanning = false;
    const footer = document.querySelector('footer');
    const observer = new MutationObserver(() => {
      if (footer.firstElementChild?.firstElementChild?.textContent.trim() === 'Scanning...') {
        window.__sawScanning = true;
        observer.disconnect();
      }
    });
    observer.observe(footer, { subtree: true, childList: true, characterData: true });
  });
}

// Clicks "Start Scan"; waits until the scan has ended with the footer reading `ending`.
export async function startScan(browser, ending = /^Completed in \d/) {
  await watchForScanning(browser);
  await clickButton(browser, 'Start Scan');
  await browser.waitUntil(
    async () => (await browser.execute(() => window.__sawScanning)) && ending.test((await footerStatus(browser))[0] ?? ''),
    { ...WAIT, timeoutMsg: `the scan never ended with ${ending}` },
  );
}

// The summary figures, e.g. [['2', 'groups'], ['5', 'duplicate files'], ['90 KB', 'duplicates detected']].
export const summary = (browser) =>
  browser.execute(() =>
    [...document.querySelectorAll('.summary > *')].map((figure) => [...figure.children].map((e) => e.textContent.trim())),
  );

// One entry per shown group: its full hash (the tooltip) and the texts of its header, e.g.
// { hash, header: ['▶', '0cc175b9...', '40 KB', '3 files', '80 KB recoverable'] }.
// Group entries are built once they scroll near the view: wait until the summary's count is shown.
export async function groups(browser) {
  await browser.waitUntil(
    () =>
      browser.execute(() => {
        const count = document.querySelector('.summary')?.firstElementChild?.firstElementChild?.textContent ?? '0';
        return document.querySelectorAll('li.group').length === Math.min(Number(count), 100);
      }),
    { ...WAIT, timeoutMsg: 'the group entries were never built' },
  );
  return browser.execute(() =>
    [...document.querySelectorAll('li.group')].map((group) => {
      const header = group.querySelector('button');
      return { hash: header.querySelector('[title]').title, header: [...header.children].map((e) => e.textContent.trim()) };
    }),
  );
}

export const groupHeader = (browser, hash) => browser.$(`li.group:has([title=${JSON.stringify(hash)}]) > button`);

export async function expandGroup(browser, hash) {
  const header = await groupHeader(browser, hash);
  await header.waitForExist({ timeout: WAIT.timeout, timeoutMsg: `no group ${hash}` });
  await header.click();
  await groupButton(browser, hash, 'Select All But One').waitForDisplayed({ timeout: WAIT.timeout });
}

// A button inside an expanded group.
export const groupButton = (browser, hash, text) => browser.$(`li.group:has([title=${JSON.stringify(hash)}])`).$(`button=${text}`);

// The file row of `file` (its folder line carries the full path as tooltip).
export const fileRow = (browser, file) => browser.$(`li.file-row:has([title=${JSON.stringify(file)}])`);

// The paths of the file rows shown, with whether each is checked, in page order.
export const shownFiles = (browser) =>
  browser.execute(() =>
    [...document.querySelectorAll('li.file-row')].map((row) => ({
      path: row.querySelector('[title]').title,
      checked: row.querySelector('input[type="checkbox"]').checked,
      keep: [...row.querySelectorAll('.badge')].some((b) => b.textContent.trim() === 'Keep'),
    })),
  );

// The selection part of the deletion controls, e.g. '3 files selected (1.5 MB)'.
export const selectionInfo = (browser) =>
  browser.execute(() => document.querySelector('.delete-controls')?.firstElementChild?.textContent.replace(/\s+/g, ' ').trim() ?? null);

// The deletion controls' result line, or null.
export const resultLine = (browser) => browser.execute(() => document.querySelector('[role="status"]')?.textContent.trim() ?? null);

// Confirms the open "Confirm Deletion" dialog, checking its question first.
export async function confirmDeletion(browser, question, confirmText) {
  const dialog = await browser.$('[role="dialog"]');
  await dialog.waitForDisplayed({ timeout: WAIT.timeout, timeoutMsg: 'no confirmation dialog' });
  const text = await dialog.getText();
  if (!text.includes('Confirm Deletion') || !text.includes(question)) {
    throw new Error(`unexpected confirmation dialog:\n${text}`);
  }
  await (await dialog.$(`button=${confirmText}`)).click();
  await dialog.waitForExist({ reverse: true, timeout: WAIT.timeout, timeoutMsg: 'the dialog stayed open' });
}

// Records every state the progress panel shows from now on, as { phase, count, percent }.
export async function recordProgressPanel(browser) {
  await browser.execute(() => {
    window.__progressSeen = [];
    const record = () => {
      const panel = document.querySelector('.progress-display');
      if (!panel) return;
      const state = {
        phase: panel.querySelector('.phase')?.textContent.trim(),
        count: panel.querySelector('.count')?.textContent.trim(),
        percent: panel.querySelector('.percent')?.textContent.trim() ?? null,
      };
      const last = window.__progressSeen.at(-1);
      if (!last || last.phase !== state.phase || last.count !== state.count || last.percent !== state.percent) {
        window.__progressSeen.push(state);
      }
    };
    new MutationObserver(record).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  });
}

export const progressPanelHistory = (browser) => browser.execute(() => window.__progressSeen);

// Makes `file` impossible to delete and returns the operation that undoes it, or null when this
// file system cannot. As root a read-only folder stops nothing, so root marks the file
// immutable; anyone else gets a read-only parent folder.
export function lockFile(file) {
  if (process.getuid?.() !== 0) {
    const folder = path.dirname(file);
    chmodSync(folder, 0o555);
    return () => chmodSync(folder, 0o755);
  }
  try {
    execFileSync('chattr', ['+i', file], { stdio: 'ignore' });
  } catch {
    return null; // no chattr, or a file system without the flag (tmpfs, overlayfs)
  }
  return () => execFileSync('chattr', ['-i', file], { stdio: 'ignore' });
}

// A new temporary folder where lockFile works: beside the temporary home if it can, else in the
// system's temporary folder or in the tests' own folder; null when none will do.
export function lockableDir(prefix) {
  const candidates = [home(), os.tmpdir(), fileURLToPath(new URL('..', import.meta.url))];
  for (const base of candidates) {
    const folder = mkdtempSync(path.join(base, `${prefix}-`));
    const probe = path.join(folder, 'probe', 'file');
    mkdirSync(path.dirname(probe));
    writeFileSync(probe, '');
    const unlock = lockFile(probe);
    unlock?.();
    rmSync(path.join(folder, 'probe'), { recursive: true });
    if (unlock) return folder;
    rmSync(folder, { recursive: true });
  }
  return null;
}
