// Launching the real program through WebKitWebDriver, and calling into its page.
// scripts/test-e2e.sh starts Xvfb and the driver and passes where they are in the environment.
import { execFileSync } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { remote } from 'webdriverio';

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the end-to-end tests through scripts/test-e2e.sh`);
  return value;
};

// `wrapper`: a program that runs ours, e.g. to record its exit status; `binary`: another build's
// program (benchmarks).
export async function launch(args = [], { wrapper = [], binary = env('PAIRWICK_BINARY') } = {}) {
  const browser = await remote({
    hostname: '127.0.0.1',
    port: Number(env('PAIRWICK_DRIVER_PORT')),
    logLevel: 'error',
    connectionRetryCount: 0,
    capabilities: {
      'webkitgtk:browserOptions': wrapper.length
        ? { binary: wrapper[0], args: [...wrapper.slice(1), binary, '--automation', ...args] }
        : { binary, args: ['--automation', ...args] },
    },
  });
  await browser.waitUntil(() => browser.execute(() => document.readyState === 'complete' && !!window.pairwickHost), {
    timeout: 20000,
    timeoutMsg: 'the page never came up with window.pairwickHost',
  });
  return browser;
}

export async function quit(browser) {
  // Closing the browsing context closes the window, which ends the program.
  await browser?.deleteSession().catch(() => {});
}

// Settles pairwickHost.invoke in the page: { ok: true, value } or { ok: false, value }.
export function invoke(browser, command, args) {
  return browser.executeAsync(
    (name, callArgs, done) => {
      const call = callArgs === null ? window.pairwickHost.invoke(name) : window.pairwickHost.invoke(name, callArgs);
      call.then(
        (value) => done({ ok: true, value }),
        (value) => done({ ok: false, value }),
      );
    },
    command,
    args ?? null,
  );
}

// Waits until the program's log (shared with the driver's) holds `text`.
export async function waitForLog(browser, text) {
  await browser.waitUntil(async () => (await readFile(env('PAIRWICK_DRIVER_LOG'), 'utf8')).includes(text), {
    timeout: 10000,
    timeoutMsg: `the log never showed: ${text}`,
  });
}

export const driverCwd = () => env('PAIRWICK_E2E_CWD');

/** What the program (and the driver) logged so far. */
export const programLog = () => readFile(env('PAIRWICK_DRIVER_LOG'), 'utf8');

// xdotool answers the native windows (GTK dialogs, drags) as a user at the keyboard and mouse would.
export const hasXdotool = (() => {
  try {
    execFileSync('xdotool', ['version'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
})();
export const xdotool = (...args) => execFileSync('xdotool', args).toString().trim();

// Gives a native window the keyboard focus. A window that `xdotool search --sync` has just found
// may not be mapped yet (focusing it then fails with BadMatch), so this tries for a while.
export async function focusNativeWindow(id, timeout = 10000) {
  const until = Date.now() + timeout;
  for (;;) {
    try {
      xdotool('windowfocus', '--sync', id);
      return;
    } catch (err) {
      if (Date.now() > until) throw err;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
}

// Waits for the native window titled exactly `title`, focuses it and plays `keys` into it: a text
// that starts with "/" is typed, anything else is a key name. The dialog settles between keys.
export async function answerNativeDialog(title, keys) {
  const id = xdotool('search', '--sync', '--name', `^${title}$`).split('\n')[0];
  await focusNativeWindow(id);
  for (const key of keys) {
    if (key.startsWith('/')) xdotool('type', '--delay', '20', key);
    else xdotool('key', key);
    await new Promise((resolve) => setTimeout(resolve, 400));
  }
}

// A screenshot waits for the view's next presentation update. Painted without compositing (no
// GPU), a page where nothing changes makes none, and the driver's call never returns; a speck
// that changes each frame while the shot is taken gives it one. The speck is transparent.
export async function saveScreenshot(browser, file) {
  await browser.execute(() => {
    const speck = document.createElement('div');
    speck.id = '__pairwick_speck';
    speck.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;background:rgba(0,0,0,0.004)';
    document.body.append(speck);
    let on = false;
    window.__pairwickSpeck = setInterval(() => {
      on = !on;
      speck.style.background = on ? 'rgba(0,0,0,0.008)' : 'rgba(0,0,0,0.004)';
    }, 16);
  });
  try {
    await browser.saveScreenshot(file);
  } finally {
    await browser.execute(() => {
      clearInterval(window.__pairwickSpeck);
      document.getElementById('__pairwick_speck')?.remove();
    });
  }
}
