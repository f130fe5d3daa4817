// Undo of an older move to the trash when a newer one took a file of the same path: each batch
// restores the trash items it made, never the newest item of that name.
import assert from 'node:assert/strict';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';

import { clickButton, confirmDeletion, expandGroup, fileRow, groups, md5, startScan, tempDir, waitForText, withWindow, writeTree } from '../lib/journey.mjs';

const dir = tempDir('journeys-undo');
after(() => rmSync(dir, { recursive: true, force: true }));

const first = 'first version '.repeat(900);
const second = 'second version '.repeat(800);

// Trashes `file` through its row's bin.
async function trashRow(browser, hash, file) {
  await expandGroup(browser, hash);
  await (await (await fileRow(browser, file)).$('button[title="Delete this file"]')).click();
  await confirmDeletion(browser, 'Are you sure you want to move to trash 1 file?', 'Move to Trash');
}

const batchLines = (browser) => browser.execute(() => [...document.querySelectorAll('.undo-strip .batch .line')].map((l) => l.textContent.trim()));

test('Undo of the older of two batches that trashed the same path restores the older file', async () => {
  const root = writeTree(path.join(dir, 'same-path'), { 'keep/x.txt': first, 'keep/y.txt': second, 'work/x.txt': first });
  const x = path.join(root, 'work', 'x.txt');

  await withWindow([path.join(root, 'keep'), path.join(root, 'work')], async (browser) => {
    await startScan(browser);
    await trashRow(browser, md5(first), x); // batch 1: the first version of x
    await waitForText(browser, 'No Duplicates Found');

    writeFileSync(x, second); // a new file at the same path
    await startScan(browser);
    await trashRow(browser, md5(second), x); // batch 2: the second version of x
    await browser.waitUntil(async () => (await batchLines(browser)).length === 2, { timeout: 10000, timeoutMsg: 'two batches were never listed' });

    // Newest first: the older batch is the second entry.
    const undo = await browser.$$('.undo-strip .batch button');
    await undo[1].click();
    await waitForText(browser, '1 file put back in its folder');
    assert.equal(readFileSync(x, 'utf8'), first, 'the older batch brought back its own file');
    assert.equal((await batchLines(browser)).length, 1, 'the newer batch is still there to undo');

    // The newer batch cannot come back over the file now in its place; it stays in the trash.
    await clickButton(browser, 'Undo');
    await waitForText(browser, 'could not be restored');
    assert.equal(readFileSync(x, 'utf8'), first);
  });
});

// Whether the point at the middle of the first Undo button hits that button, or what is over it.
const undoOnTop = (browser) =>
  browser.execute(() => {
    const undo = document.querySelector('.undo-strip .batch button');
    if (!undo) return 'no Undo';
    const box = undo.getBoundingClientRect();
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return undo.contains(hit) ? true : `${hit?.tagName}.${hit?.className}`;
  });

test('after "Delete All Duplicates" Undo stays on top of the list however far it is scrolled', async () => {
  const files = {};
  for (let i = 0; i < 30; i++) {
    const body = `group ${i} `.repeat(400 + i);
    const name = i < 10 ? `move-${i}.txt` : `stay-${i}.txt`;
    files[`a/${name}`] = body;
    files[`b/${name}`] = body;
  }
  const root = writeTree(path.join(dir, 'in-view'), files);

  await withWindow([root], async (browser) => {
    await startScan(browser);
    assert.equal((await groups(browser)).length, 30);
    const filter = await browser.$('input[aria-label="Filter by path"]');
    await filter.setValue('move-');
    await waitForText(browser, '10 of 30 groups');
    await clickButton(browser, 'Delete All Duplicates', { partial: true });
    await confirmDeletion(browser, 'Are you sure you want to move to trash 10 files?', 'Move to Trash');
    await waitForText(browser, 'Moved 10 files to the trash');
    assert.equal(await undoOnTop(browser), true, 'Undo is under something right after the deletion');

    await filter.click();
    await browser.keys(['Control', 'a']);
    await browser.keys(['Backspace']);
    await browser.waitUntil(async () => (await groups(browser)).length === 20, { timeout: 10000, timeoutMsg: 'the other groups never came back' });
    for (const top of [400, 100000]) {
      await browser.execute((y) => document.querySelector('.content').scrollTo(0, y), top);
      assert.equal(await undoOnTop(browser), true, `Undo is covered with the list scrolled to ${top}`);
    }
  });
});
