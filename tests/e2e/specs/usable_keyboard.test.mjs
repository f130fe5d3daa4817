// The keyboard alone, in the real window: a whole scan, a selection and a deletion, and the
// confirmation dialog's focus cycle and return.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';

import { footerStatus, groups, tempDir, trashDir, waitForText, withWindow, writeTree } from '../lib/journey.mjs';

const dir = tempDir('usable-keyboard');
after(() => rmSync(dir, { recursive: true, force: true }));

// The focused control: its tag, its accessible name or text, and where it is.
const focused = (browser) =>
  browser.execute(() => {
    const e = document.activeElement;
    return {
      tag: e.tagName.toLowerCase(),
      type: e.getAttribute('type'),
      name: (e.getAttribute('aria-label') ?? e.textContent).replace(/\s+/g, ' ').trim(),
      inDialog: !!e.closest('[role="dialog"]'),
      inGroup: !!e.closest('li.group'),
      checked: e.checked ?? null,
      role: e.getAttribute('role'),
      selected: e.getAttribute('aria-selected'),
    };
  });

// Presses `key` until the focused control satisfies `wanted`; fails after `limit` presses.
async function pressUntil(browser, key, wanted, limit = 60) {
  for (let i = 0; i < limit; i++) {
    await browser.keys(key);
    const now = await focused(browser);
    if (wanted(now)) return now;
  }
  throw new Error(`${key} never reached the control (last: ${JSON.stringify(await focused(browser))})`);
}

const SHIFT_TAB = ['Shift', 'Tab'];

// Whether the trash records `file` (read as bytes: other tests trash names that are not UTF-8).
function inTrash(file) {
  const info = path.join(trashDir(), 'info');
  if (!existsSync(info)) return false;
  const wanted = `Path=${encodeURI(file)}\n`;
  return readdirSync(info, { encoding: 'buffer' }).some((name) => readFileSync(Buffer.concat([Buffer.from(`${info}/`), name])).toString('latin1').includes(wanted));
}

test('keyboard alone: start the scan, open a group, tick a copy, delete it through the dialog, and focus is never lost', async () => {
  const photo = 'p'.repeat(30 * 1024);
  const root = writeTree(path.join(dir, 'scan'), { 'Photos/beach.jpg': photo, 'Backup/beach.jpg': photo, 'notes.txt': 'unique' });

  await withWindow([root], async (browser) => {
    await pressUntil(browser, 'Tab', (f) => f.name === 'Start Scan');
    await browser.keys('Enter');
    await waitForText(browser, 'Delete All Duplicates');
    assert.match((await footerStatus(browser))[0], /^Completed in /);
    assert.equal((await groups(browser)).length, 1);

    // Focus went into the list, away from "Start Scan" where Enter would throw the results away.
    // The list is one stop: the arrows open the group and walk to the copy that is not kept.
    await browser.waitUntil(async () => {
      const f = await focused(browser);
      return f.inGroup && f.role === 'treeitem';
    }, { timeout: 10000, timeoutMsg: 'focus did not go to the list after the scan' });
    await browser.keys('ArrowRight'); // opens the group
    await browser.keys('ArrowRight'); // its first file
    await browser.keys('ArrowDown');
    const row = await focused(browser);
    assert.equal(row.selected, 'false');
    await browser.keys(' ');
    await browser.waitUntil(async () => (await focused(browser)).selected === 'true', { timeout: 10000, timeoutMsg: 'Space did not mark the file' });
    await waitForText(browser, '1 file selected');

    // The deletion bar is above the list: back up to it.
    await pressUntil(browser, SHIFT_TAB, (f) => f.name === 'Delete Selected');
    await browser.keys('Enter');
    await browser.waitUntil(async () => (await focused(browser)).inDialog, { timeout: 10000, timeoutMsg: 'focus never went into the dialog' });
    assert.equal((await focused(browser)).name, 'Cancel');

    // Tab and Shift+Tab go round the dialog's two buttons and never reach the page behind.
    const round = [];
    for (const key of ['Tab', 'Tab', 'Tab', SHIFT_TAB, SHIFT_TAB]) {
      await browser.keys(key);
      const f = await focused(browser);
      assert.ok(f.inDialog, `${JSON.stringify(key)} left the dialog for ${f.name}`);
      round.push(f.name);
    }
    assert.deepEqual(round, ['Move to Trash', 'Cancel', 'Move to Trash', 'Cancel', 'Move to Trash']);

    // Escape closes it and gives focus back to the button that opened it.
    await browser.keys('Escape');
    await browser.waitUntil(async () => (await focused(browser)).name === 'Delete Selected', {
      timeout: 10000,
      timeoutMsg: 'focus did not go back to "Delete Selected"',
    });

    await browser.keys('Enter');
    await browser.waitUntil(async () => (await focused(browser)).inDialog, { timeout: 10000, timeoutMsg: 'the dialog did not open again' });
    await browser.keys('Tab');
    assert.equal((await focused(browser)).name, 'Move to Trash');
    await browser.keys('Enter');
    await waitForText(browser, 'Successfully deleted 1 files');

    const gone = [path.join(root, 'Photos/beach.jpg'), path.join(root, 'Backup/beach.jpg')].filter((f) => !existsSync(f));
    assert.equal(gone.length, 1, 'one copy went');
    assert.ok(inTrash(gone[0]), 'to the trash');
    // The button it was opened from went with the selection: focus moved on, not to the page.
    const after = await focused(browser);
    assert.notEqual(after.tag, 'body');
    assert.equal(after.inDialog, false);
  });
});
