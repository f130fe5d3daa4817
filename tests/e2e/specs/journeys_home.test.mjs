// Journeys on a home folder in small, checked on disk: what the skip preset leaves alone, which
// copies stay when the folders' order or "Keep copies here" says so, what "Only copies in a
// folder…" marks, and a saved result opened again after one of its files changed.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';

import { answerNativeDialog, hasXdotool } from '../lib/app.mjs';
import {
  clickButton,
  confirmDeletion,
  fileRow,
  groups,
  startScan,
  tempDir,
  trashed,
  waitForText,
  withWindow,
  writeTree,
} from '../lib/journey.mjs';

const dir = tempDir('journeys-home');
after(() => rmSync(dir, { recursive: true, force: true }));

const content = (name, size) => `${name} `.padEnd(size, '.');
const beach = content('beach', 40 * 1024);
const sunset = content('sunset', 30 * 1024);
const phone = content('phone', 20 * 1024);
const song = content('song', 50 * 1024);
const report = content('report', 15 * 1024);
const lib = content('module.exports = 1;', 12 * 1024);

// Pictures with a backup and a phone import, copies on the Desktop and in Downloads, music copied
// from an old laptop, documents, two projects sharing their node_modules, a cache and the trash.
function homeFolder(name) {
  return writeTree(path.join(dir, name), {
    'Pictures/beach.jpg': beach,
    'Pictures/backup 2019/beach.jpg': beach,
    'Pictures/backup 2019/sunset.jpg': sunset,
    'Pictures/2019/sunset.jpg': sunset,
    'Pictures/Phone import/IMG_0001.jpg': phone,
    'Desktop/beach.jpg': beach,
    'Downloads/beach.jpg': beach,
    'Downloads/IMG_0001.jpg': phone,
    'Downloads/report.pdf': report,
    'Music/song.mp3': song,
    'Documents/old laptop/Music/song.mp3': song,
    'Documents/report.pdf': report,
    'Projects/app/node_modules/lib/index.js': lib,
    'Projects/site/node_modules/lib/index.js': lib,
    '.cache/thumbnails/beach.png': beach,
    '.local/share/Trash/files/sunset.jpg': sunset,
  });
}

const under = (folder) => (file) => file.startsWith(`${folder}/`);

// Every path the trash received since `before` (a set of paths already there).
const trashedSince = (before) => [...trashed().keys()].filter((file) => !before.has(file));

// Moves the listed folder `name` to the top: its up button once, then Alt+Up from the keyboard.
async function moveToTop(browser, folder) {
  await (await browser.$(`button[aria-label="Move ${path.basename(folder)} up"]`)).click();
  for (let n = 0; n < 5; n++) await browser.keys(['Alt', 'ArrowUp']);
  await browser.waitUntil(
    () => browser.execute((f) => document.querySelector('.folder-row')?.dataset.folder === f, folder),
    { timeout: 10000, timeoutMsg: `${folder} never reached the top` },
  );
}

async function chooseShortestPath(browser, label = 'Shortest path') {
  const select = await browser.$('#keep-rule');
  await select.selectByVisibleText(label);
  await browser.waitUntil(async () => (await select.getValue()) === 'shortest', { timeout: 10000, timeoutMsg: `the keep rule is not ${label}` });
}

async function deleteAllDuplicates(browser) {
  await clickButton(browser, 'Delete All Duplicates', { partial: true });
  const dialog = await browser.$('[role="dialog"]');
  await dialog.waitForDisplayed({ timeout: 30000 });
  await (await dialog.$('button=Move to Trash')).click();
  await dialog.waitForExist({ reverse: true, timeout: 30000 });
  await browser.waitUntil(() => browser.execute(() => !document.querySelector('.action-progress')), { timeout: 60000 });
}

test('the skip preset leaves both node_modules, the cache and the trash out of the scan and untouched', async () => {
  const home = homeFolder('preset');
  const before = new Set(trashed().keys());
  await withWindow([home], async (browser) => {
    await clickButton(browser, 'Advanced Filtering', { partial: true });
    await clickButton(browser, 'Skip caches, the trash and build folders');
    const skip = await browser.execute(() => document.querySelector('#skip-patterns').value);
    for (const pattern of ['node_modules', '.cache', '.git']) assert.ok(skip.split('\n').includes(pattern), `the preset holds ${pattern}`);
    await startScan(browser);
    const listed = await browser.execute(() => window.__scanStore && [...document.querySelectorAll('li.group')].length);
    assert.ok(listed > 0);
    const paths = await browser.execute(() => {
      let value;
      window.__scanStore.subscribe((s) => (value = s.duplicateGroups.flatMap((g) => g.files.map((f) => f.path))))();
      return value;
    });
    for (const skipped of ['node_modules', '/.cache/', '/.local/share/Trash/']) {
      assert.equal(paths.filter((file) => file.includes(skipped)).length, 0, `nothing under ${skipped} is listed`);
    }
    await deleteAllDuplicates(browser);
    await waitForText(browser, 'Successfully deleted');
  });
  const gone = trashedSince(before);
  assert.ok(gone.length > 0);
  for (const file of ['Projects/app/node_modules/lib/index.js', 'Projects/site/node_modules/lib/index.js', '.cache/thumbnails/beach.png']) {
    assert.equal(readFileSync(path.join(home, file), 'utf8'), file.endsWith('.png') ? beach : lib, `${file} is untouched`);
  }
  assert.ok(existsSync(path.join(home, '.local/share/Trash/files/sunset.jpg')));
});

test('with Pictures moved first, Delete All Duplicates trashes nothing under Pictures but its backup', async () => {
  const home = homeFolder('order');
  const roots = ['Desktop', 'Downloads', 'Documents', 'Music', 'Pictures'].map((name) => path.join(home, name));
  const pictures = path.join(home, 'Pictures');
  const before = new Set(trashed().keys());
  await withWindow(roots, async (browser) => {
    await waitForText(browser, 'Copies in folders higher up are kept first.');
    await startScan(browser);
    await moveToTop(browser, pictures);
    // The folder's order outweighs the rule; the rule decides inside Pictures.
    await chooseShortestPath(browser);
    await deleteAllDuplicates(browser);
    await waitForText(browser, 'Successfully deleted');
  });
  const gone = trashedSince(before);
  assert.deepEqual(gone.filter(under(pictures)).filter((file) => !under(path.join(pictures, 'backup 2019'))(file)), []);
  for (const file of ['beach.jpg', '2019/sunset.jpg', 'Phone import/IMG_0001.jpg']) assert.ok(existsSync(path.join(pictures, file)), `${file} stays`);
  // Inside Pictures the rule chose: the backup's longer paths went.
  assert.ok(gone.includes(path.join(pictures, 'backup 2019/beach.jpg')) && gone.includes(path.join(pictures, 'backup 2019/sunset.jpg')));
  assert.ok(gone.includes(path.join(home, 'Desktop/beach.jpg')) && gone.includes(path.join(home, 'Downloads/IMG_0001.jpg')));
});

test('"Keep copies here" on Pictures keeps its copies while it stays last in the list', async () => {
  const home = homeFolder('keep-here');
  const roots = ['Desktop', 'Downloads', 'Pictures'].map((name) => path.join(home, name));
  const pictures = path.join(home, 'Pictures');
  const before = new Set(trashed().keys());
  await withWindow(roots, async (browser) => {
    await startScan(browser);
    const beachGroup = (await groups(browser)).find((g) => g.header.includes('4 files'));
    await (await browser.$(`li.group:has([title="${beachGroup.hash}"]) > button`)).click();
    const row = await fileRow(browser, path.join(pictures, 'beach.jpg'));
    await (await row.$('.file-names')).click();
    await (await row.$('button=Keep copies here')).click();
    await waitForText(browser, 'Keep copies here');
    await chooseShortestPath(browser);
    await deleteAllDuplicates(browser);
    await waitForText(browser, 'Successfully deleted');
  });
  const gone = trashedSince(before);
  assert.deepEqual(gone.filter(under(pictures)).filter((file) => !under(path.join(pictures, 'backup 2019'))(file)), []);
  assert.ok(gone.includes(path.join(home, 'Desktop/beach.jpg')));
});

test('"Only copies in a folder…" on Downloads marks only copies in Downloads, and deletes nothing', async () => {
  const home = homeFolder('mark');
  const downloads = path.join(home, 'Downloads');
  await withWindow([home], async (browser) => {
    await startScan(browser);
    await clickButton(browser, 'Mark', { partial: true });
    await (await browser.$('button[role="menuitem"]=Only copies in a folder…')).click();
    const dialog = await browser.$('[role="dialog"]');
    await (await dialog.$('input[aria-label="Folder"]')).setValue('Downloads');
    await (await dialog.$(`input[value="${downloads}"]`)).click();
    await (await dialog.$('button=Mark copies')).click();
    await dialog.waitForExist({ reverse: true, timeout: 10000 });
    const marked = await browser.execute(() => {
      let value;
      window.__scanStore.subscribe((s) => (value = [...s.selectedForDeletion]))();
      return value;
    });
    assert.deepEqual(marked.sort(), ['IMG_0001.jpg', 'beach.jpg', 'report.pdf'].map((name) => path.join(downloads, name)).sort());
    await waitForText(browser, '3 files selected');
  });
  for (const name of ['IMG_0001.jpg', 'beach.jpg', 'report.pdf']) assert.ok(existsSync(path.join(downloads, name)));
});

test('a saved result opened again: the file changed since is refused, the others go', { skip: !hasXdotool && 'xdotool is not installed' }, async () => {
  const home = homeFolder('reopen');
  const roots = ['Pictures', 'Downloads'].map((name) => path.join(home, name));
  const cli = path.join(path.dirname(process.env.PAIRWICK_BINARY), '..', 'cli', 'pairwick-cli');
  const saved = path.join(home, 'saved.json');
  writeFileSync(path.join(home, 'Pictures/report.pdf'), report);
  writeFileSync(saved, execFileSync(cli, ['--json', ...roots]));
  // Edited since: the same size, other bytes and another time.
  const changed = path.join(home, 'Downloads/report.pdf');
  const other = path.join(home, 'Downloads/beach.jpg');
  writeFileSync(changed, content('edited', 15 * 1024));
  utimesSync(changed, 1800000000, 1800000000);
  const before = new Set(trashed().keys());

  await withWindow([], async (browser) => {
    await clickButton(browser, 'Open Results…');
    await answerNativeDialog('Open Results', ['ctrl+l', saved, 'Return']);
    await waitForText(browser, `Opened ${saved}`);
    await (await browser.$('li.group')).waitForExist({ timeout: 30000 });
    // Every copy in Downloads, the changed one with them.
    await browser.execute((folder) => {
      let groupsNow;
      window.__scanStore.subscribe((s) => (groupsNow = s.duplicateGroups))();
      for (const group of groupsNow) for (const file of group.files) if (file.path.startsWith(`${folder}/`)) window.__scanStore.toggleFileSelection(file.path);
    }, path.join(home, 'Downloads'));
    await clickButton(browser, 'Delete Selected');
    await confirmDeletion(browser, 'Are you sure you want to move to trash', 'Move to Trash');
    await waitForText(browser, 'failed');
    await waitForText(browser, 'Changed since the scan');
  });
  const gone = trashedSince(before);
  assert.ok(gone.includes(other), 'an unchanged copy went');
  assert.ok(!gone.includes(changed), 'the changed file stayed');
  assert.equal(readFileSync(changed, 'utf8'), content('edited', 15 * 1024));
});
