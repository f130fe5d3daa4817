// Shared by the browser tests, the screenshots and the benchmark: serves ui/dist on
// 127.0.0.1, launches Debian's chromium and installs a fake desktop host in the page.

import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const uiDir = resolve(fileURLToPath(import.meta.url), '../../..');
export const distDir = join(uiDir, 'dist');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.png': 'image/png',
};

export function ensureBuilt() {
  if (!existsSync(join(distDir, 'index.html'))) {
    execFileSync('npm', ['run', '--silent', 'build'], { cwd: uiDir, stdio: 'inherit' });
  }
}

/** Serves dist/ like the app's scheme handler: unknown paths get index.html. */
export async function serveDist() {
  const server = createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    let file = normalize(join(distDir, decodeURIComponent(url.pathname)));
    if (!file.startsWith(distDir) || !existsSync(file) || statSync(file).isDirectory()) {
      file = join(distDir, 'index.html');
    }
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}/`, close: () => new Promise((ok) => server.close(ok)) };
}

// Playwright gives every launch a fresh temporary profile (it refuses --user-data-dir).
export async function launchChromium() {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  return {
    browser,
    close: () => browser.close(),
  };
}

/**
 * The fake host, installed before the page's scripts. It records every command,
 * lets the test answer them and emit events:
 *   __host.calls           [{ command, args }]
 *   __host.answers[name]   a value, or a function (args) => value / promise
 *   __host.pending[name]   { resolve, reject } of calls answered with __host.HOLD
 *   __emit(event, payload)
 */
export function fakeHostScript(initialFolders = []) {
  return `(() => {
    const HOLD = Symbol('hold');
    const listeners = {};
    let nextId = 1;
    const host = { calls: [], answers: {}, pending: {}, HOLD, listenCount: 0 };
    host.answers.select_folders = [];
    host.answers.start_scan = HOLD;
    host.answers.cancel_scan = null;
    host.answers.delete_files = (args) => ({ deleted: args.filePaths, failed: [] });
    window.__host = host;
    window.__emit = (event, payload) => {
      for (const handler of listeners[event] ?? []) handler({ event, id: nextId++, payload });
    };
    window.pairwickHost = {
      initialFolders: ${JSON.stringify(initialFolders)},
      invoke(command, args) {
        host.calls.push(args === undefined ? { command } : { command, args: JSON.parse(JSON.stringify(args)) });
        let answer = host.answers[command];
        if (typeof answer === 'function') answer = answer(args);
        if (answer === HOLD) return new Promise((resolve, reject) => (host.pending[command] = { resolve, reject }));
        return Promise.resolve(answer);
      },
      listen(event, handler) {
        host.listenCount += 1;
        (listeners[event] ??= []).push(handler);
        return Promise.resolve(() => {
          listeners[event] = listeners[event].filter((h) => h !== handler);
        });
      },
    };
  })();`;
}

/** A made-up device and inode for a path, as the scan would send them; the same path, the same text. */
export function identityOf(path) {
  let inode = 2166136261;
  for (const c of path) inode = Math.imul(inode ^ c.codePointAt(0), 16777619) >>> 0;
  return `2049:${inode}`;
}

/** What a verify entry of the page says of `path` and the copy that stays. */
export function verifyEntry(path, size, keep, modified = '1700000000') {
  return { path, size, modified, keep, identity: identityOf(path), keepIdentity: identityOf(keep) };
}

export function group(hash, size, paths, modified = '1700000000') {
  return { hash, size, files: paths.map((path) => ({ path, size, modified, identity: identityOf(path) })) };
}

export function scanResult(groups, extra = {}) {
  const files = groups.reduce((n, g) => n + g.files.length, 0);
  const wasted = groups.reduce((n, g) => n + (g.files.length - 1) * g.size, 0);
  return {
    duplicateGroups: groups,
    totalFilesScanned: files,
    totalDuplicatesFound: files,
    totalWastedSpace: wasted,
    errors: [],
    durationMs: 1500,
    roots: [{ path: '/home/ann', identity: '2049:2' }],
    ...extra,
  };
}

/** Polls until fn() passes; page state settles asynchronously. */
export async function eventually(fn, tries = 100) {
  for (let i = 0; ; i++) {
    try {
      return await fn();
    } catch (err) {
      if (i >= tries) throw err;
      await new Promise((r) => setTimeout(r, 50));
    }
  }
}

/** The first match's text, white space folded. */
export const text = async (page, selector) => ((await page.locator(selector).first().textContent()) ?? '').replace(/\s+/g, ' ').trim();

/** Sends a backend event to the page through the fake host. */
export const emit = (page, event, payload) => page.evaluate(([e, p]) => window.__emit(e, p), [event, payload]);
