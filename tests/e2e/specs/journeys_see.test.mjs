// Seeing what goes before it goes: a picture of the focused photo in the details pane, a folder
// that is a whole copy of another shown as one entry and cleaned at once, and the folders a
// cleanup left empty removed after it.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, rmSync } from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';

import { clickButton, confirmDeletion, expandGroup, fileRow, md5, startScan, tempDir, waitForText, withWindow, writeTree } from '../lib/journey.mjs';
import { png } from '../lib/png.mjs';

const dir = tempDir('journeys-see');
after(() => rmSync(dir, { recursive: true, force: true }));

// Whether the pane's picture has loaded, and its name line.
const paneState = (browser) =>
  browser.execute(() => {
    const pane = document.querySelector('.details-pane');
    const picture = pane?.querySelector('img.picture');
    return { name: pane?.querySelector('.name')?.textContent ?? null, loaded: !!picture && picture.complete && picture.naturalWidth > 0 };
  });


test("the focused photo's picture shows in the details pane; a closed photo group shows a small one", async () => {
  const beach = png(320, 200, [30, 120, 200]);
  const root = writeTree(path.join(dir, 'photos'), { 'Pictures/beach.png': beach, 'Backup/beach copy.png': beach, 'notes.txt': 'alone' });
  await withWindow([root], async (browser) => {
    await startScan(browser);
    // Before anything is touched the list's first group is in focus, and the pane shows it.
    await browser.waitUntil(async () => (await paneState(browser)).loaded, { timeout: 15000, timeoutMsg: 'no picture in the details pane' });
    assert.equal(await browser.execute(() => document.querySelector('li.group img.group-thumb')?.naturalWidth > 0), true, 'the closed group has no thumbnail');

    await expandGroup(browser, md5(beach));
    await (await (await fileRow(browser, path.join(root, 'Pictures/beach.png'))).$('.file-names')).click();
    await browser.waitUntil(async () => (await paneState(browser)).name === 'beach.png' && (await paneState(browser)).loaded, {
      timeout: 15000,
      timeoutMsg: 'the pane did not follow the focused file',
    });
    const text = await browser.execute(() => document.querySelector('.details-pane').textContent);
    assert.match(text, /PNG/);
    assert.match(text, new RegExp(path.join(root, 'Pictures/beach.png')));
  });
});

// Which of two equal folders the scan calls the copy is the one the walk met second.
const library = {
  '2019/beach.png': png(40, 30, [200, 120, 30]),
  '2019/notes.txt': 'trip notes\n'.repeat(50),
  '2019/days/one.txt': 'day one\n'.repeat(80),
};
function twoEqualFolders(root) {
  const files = {};
  for (const [name, content] of Object.entries(library)) {
    files[`Pictures/${name}`] = content;
    files[`Pictures/${name.replace('2019', 'backup 2019')}`] = content;
  }
  return writeTree(root, files);
}

test('a folder that is a whole copy of another shows as one entry listing its files, and goes in one deletion', async () => {
  const root = twoEqualFolders(path.join(dir, 'copies'));
  const pictures = path.join(root, 'Pictures');
  await withWindow([pictures], async (browser) => {
    await startScan(browser);
    const entry = await browser.$('.folder-copy');
    await entry.waitForDisplayed({ timeout: 15000, timeoutMsg: 'no folder copy entry' });
    const text = await (await entry.$('.copy-text')).getText();
    const [, copyName, originalName] = text.match(/^(backup 2019|2019) is a complete copy of Pictures\/(2019|backup 2019) · 3 files · /) ?? [];
    assert.ok(copyName && copyName !== originalName, `unexpected entry: ${text}`);
    // Opened, the entry lists the copy's files; their groups stay below, each to look at.
    await (await entry.$('button.arrow')).click();
    assert.deepEqual(await browser.execute(() => [...document.querySelectorAll('.copy-files .mono')].map((e) => e.textContent).sort()), [
      'beach.png',
      'days/one.txt',
      'notes.txt',
    ]);

    await (await entry.$('input[type=checkbox]')).click();
    await clickButton(browser, 'Delete Selected');
    await confirmDeletion(browser, 'Are you sure you want to move to trash 3 files?', 'Move to Trash');
    await waitForText(browser, 'Successfully deleted 3 files');
    const copy = path.join(pictures, copyName);
    for (const name of Object.keys(library)) {
      const inside = name.replace('2019/', '');
      assert.equal(existsSync(path.join(copy, inside)), false, `${inside} is still in the copy`);
      assert.equal(existsSync(path.join(pictures, originalName, inside)), true, `${inside} left the original`);
    }
    assert.equal(await browser.execute(() => document.querySelectorAll('.folder-copy').length), 0);
  });
});

test('the folders a cleanup left empty go to the trash with one button, and Undo puts them back', async () => {
  const notes = 'the same notes\n'.repeat(300);
  const root = writeTree(path.join(dir, 'emptied'), { 'Documents/notes.txt': notes, 'Documents/todo.txt': 'only here', 'Old/2019/notes.txt': notes });
  await withWindow([root], async (browser) => {
    await startScan(browser);
    await expandGroup(browser, md5(notes));
    await (await (await fileRow(browser, path.join(root, 'Old/2019/notes.txt'))).$('button[title="Delete this file"]')).click();
    await confirmDeletion(browser, 'Are you sure you want to move to trash 1 file?', 'Move to Trash');
    await clickButton(browser, 'Remove 2 folders left empty');
    await waitForText(browser, 'Moved 2 folders to the trash');
    assert.equal(existsSync(path.join(root, 'Old')), false, 'the emptied folders are still there');
    assert.equal(existsSync(path.join(root, 'Documents/notes.txt')), true);

    const undo = await browser.$('.undo-strip li:first-child').$('button=Undo');
    await undo.click();
    await browser.waitUntil(() => existsSync(path.join(root, 'Old/2019')), { timeout: 15000, timeoutMsg: 'Undo did not bring the folders back' });
    assert.deepEqual(readdirSync(path.join(root, 'Old/2019')), []);
  });
});
