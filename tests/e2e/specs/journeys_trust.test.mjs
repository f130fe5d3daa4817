// Journeys through a cleanup that can never lose the only copy of anything: links, names that are
// not UTF-8, copies changed since the scan, protected folders and the keep rule, and undo from the
// trash. Each is checked on disk afterwards.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, linkSync, lstatSync, mkdirSync, readFileSync, readdirSync, rmSync, symlinkSync, utimesSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';

import { invoke } from '../lib/app.mjs';
import {
  clickButton,
  confirmDeletion,
  expandGroup,
  groups,
  labelledInput,
  pageText,
  shownFiles,
  startScan,
  tempDir,
  waitForNoText,
  waitForText,
  withWindow,
  writeTree,
} from '../lib/journey.mjs';

const dir = tempDir('journeys-trust');
after(() => rmSync(dir, { recursive: true, force: true }));

const WAIT = { timeout: 30000, interval: 50 };

async function deleteAllDuplicates(browser, { trash }) {
  const moveToTrash = await labelledInput(browser, 'Move to Trash');
  if ((await moveToTrash.isSelected()) !== trash) await moveToTrash.click();
  await clickButton(browser, 'Delete All Duplicates', { partial: true });
}

// The failure panel's entries as [name, reason] pairs.
const failures = (browser) =>
  browser.execute(() =>
    [...document.querySelectorAll('.failures .entry')].map((e) => [e.querySelector('.name').textContent.trim(), e.querySelector('.reason').textContent.trim()]),
  );

test('Links are never duplicates: "Delete All Duplicates" takes one copy of the song and leaves both links', async () => {
  const song = 's'.repeat(300_000);
  const root = writeTree(path.join(dir, 'links'), { 'Music/song.mp3': song, 'Backup/song.mp3': song });
  mkdirSync(path.join(root, 'Links'));
  symlinkSync('../Music/song.mp3', path.join(root, 'Links', 'a'));
  symlinkSync('../Music/song.mp3', path.join(root, 'Links', 'b'));

  await withWindow(['Links', 'Music', 'Backup'].map((f) => path.join(root, f)), async (browser) => {
    await startScan(browser);
    const shown = await groups(browser);
    assert.equal(shown.length, 1);
    assert.deepEqual(shown.map((g) => g.header.slice(2, 4)), [['292.97 KB', '2 files']]);
    assert.match(await pageText(browser), /292\.97 KB\s+duplicates detected/);

    await deleteAllDuplicates(browser, { trash: false });
    await confirmDeletion(browser, 'Are you sure you want to permanently delete 1 file?', 'Delete Permanently');
    await waitForText(browser, 'Successfully deleted 1 files');
  });

  assert.equal(readFileSync(path.join(root, 'Music', 'song.mp3'), 'utf8'), song);
  assert.equal(existsSync(path.join(root, 'Backup', 'song.mp3')), false);
  for (const link of ['a', 'b']) assert.ok(lstatSync(path.join(root, 'Links', link)).isSymbolicLink(), link);
});

test('A copy with a hard link outside the scan says it frees nothing, and "Delete All Duplicates" leaves it', async () => {
  const body = 'l'.repeat(4096);
  const root = writeTree(path.join(dir, 'other-names'), {
    'scan/a.bin': body,
    'scan/bb.bin': body,
    'scan/a-much-longer-name.bin': body,
    'elsewhere/readme': '',
  });
  linkSync(path.join(root, 'scan', 'a.bin'), path.join(root, 'elsewhere', 'a.bin'));

  await withWindow([path.join(root, 'scan')], async (browser) => {
    await startScan(browser);
    const [only] = await groups(browser);
    // Two of the three copies free their space: one can go.
    assert.deepEqual(only.header.slice(2, 4), ['4 KB', '3 files']);
    await (await browser.$('select[title="Which copy of each group stays"]')).selectByVisibleText('Longest path');
    await expandGroup(browser, only.hash);
    await waitForText(browser, 'Other names elsewhere: frees nothing');
    await deleteAllDuplicates(browser, { trash: false });
    const marked = (await shownFiles(browser)).filter((f) => f.checked).map((f) => path.basename(f.path));
    assert.deepEqual(marked, ['bb.bin']);
    await confirmDeletion(browser, 'Are you sure you want to permanently delete 1 file?', 'Delete Permanently');
    await waitForText(browser, 'Successfully deleted 1 files');
  });
  assert.equal(existsSync(path.join(root, 'scan', 'bb.bin')), false);
  assert.equal(lstatSync(path.join(root, 'scan', 'a.bin')).nlink, 2);
  assert.equal(readFileSync(path.join(root, 'scan', 'a-much-longer-name.bin'), 'utf8'), body);
});

test('Names that are not UTF-8: the bin on one look-alike row deletes exactly that file, and the unique look-alike stays', async () => {
  const root = path.join(dir, 'names');
  mkdirSync(root);
  const bytes = (name) => Buffer.concat([Buffer.from(root + '/'), name]);
  const ff = Buffer.from([0x61, 0xff, 0x2e, 0x6a, 0x70, 0x67]); // a\xff.jpg
  const fe = Buffer.from([0x61, 0xfe, 0x2e, 0x6a, 0x70, 0x67]); // a\xfe.jpg
  writeFileSync(bytes(ff), 'twin');
  writeFileSync(bytes(fe), 'twin');
  writeFileSync(path.join(root, 'a\uFFFD.jpg'), 'unique');

  await withWindow([root], async (browser) => {
    await startScan(browser);
    const [group] = await groups(browser);
    await expandGroup(browser, group.hash);
    const rows = await shownFiles(browser);
    assert.equal(rows.length, 2, 'both look-alike rows are shown');
    assert.deepEqual(rows.map((r) => r.path), [path.join(root, 'a\uFFFD.jpg'), path.join(root, 'a\uFFFD.jpg')]);

    const bins = await browser.$$('li.file-row button[aria-label="Delete this file"]');
    await bins[1].click();
    await confirmDeletion(browser, 'Are you sure you want to move to trash 1 file?', 'Move to Trash');
    await browser.waitUntil(async () => (await shownFiles(browser)).length === 0, { ...WAIT, timeoutMsg: 'the group stayed' });
  });

  const left = readdirSync(root, { encoding: 'buffer' }).map((b) => b.toString('hex')).sort();
  assert.equal(left.length, 2, 'one twin and the unique file are left');
  assert.ok(left.includes(Buffer.from('a\uFFFD.jpg').toString('hex')), 'the unique look-alike stays');
  assert.equal(readFileSync(path.join(root, 'a\uFFFD.jpg'), 'utf8'), 'unique');
});

test('A copy edited since the scan is left alone, and the panel says why until it is dismissed', async () => {
  const root = writeTree(path.join(dir, 'edited'), { 'a/report.txt': 'draft 1', 'b/report.txt': 'draft 1' });
  const copy = path.join(root, 'b', 'report.txt');

  await withWindow([path.join(root, 'a'), path.join(root, 'b')], async (browser) => {
    await startScan(browser);
    writeFileSync(copy, 'draft 2'); // same length, an hour later
    const later = new Date(Date.now() + 3600_000);
    utimesSync(copy, later, later);

    await deleteAllDuplicates(browser, { trash: true });
    await confirmDeletion(browser, 'Are you sure you want to move to trash 1 file?', 'Move to Trash');
    await waitForText(browser, 'Failed to delete files');
    await waitForText(browser, '1 file could not be deleted');
    assert.deepEqual(await failures(browser), [['report.txt', 'Changed since the scan']]);
    await waitForNoText(browser, 'Failed to delete files', 8000); // the result line goes, the panel stays
    assert.deepEqual(await failures(browser), [['report.txt', 'Changed since the scan']]);
    await clickButton(browser, 'Dismiss');
    await waitForNoText(browser, '1 file could not be deleted');
  });
  assert.equal(readFileSync(copy, 'utf8'), 'draft 2');
});

test('With backup/ protected and the rule "Oldest", "Delete All Duplicates" marks exactly the older copies outside backup/', async () => {
  const root = writeTree(path.join(dir, 'protect'), {
    'photos/IMG_0001.jpg': 'one',
    'backup/IMG_0001.jpg': 'one',
    'photos/IMG_0002.jpg': 'two!',
    'misc/IMG_0002.jpg': 'two!',
    'backup/a/only-backups.jpg': 'three',
    'backup/b/only-backups.jpg': 'three',
  });
  const at = (relative, year) => utimesSync(path.join(root, relative), new Date(`${year}-01-01`), new Date(`${year}-01-01`));
  at('photos/IMG_0001.jpg', 2020);
  at('backup/IMG_0001.jpg', 2024); // newer, but protected: it stays
  at('photos/IMG_0002.jpg', 2024);
  at('misc/IMG_0002.jpg', 2019); // older: it stays under "Oldest"
  const folders = ['photos', 'backup', 'misc'].map((f) => path.join(root, f));

  await withWindow(folders, async (browser) => {
    await (await browser.$(`li.folder-row:has([title=${JSON.stringify(folders[1])}]) button[aria-label^="Protect "]`)).click();
    await startScan(browser);
    await (await browser.$('select[title="Which copy of each group stays"]')).selectByVisibleText('Oldest');
    for (const g of await groups(browser)) await expandGroup(browser, g.hash);
    await deleteAllDuplicates(browser, { trash: true });
    const marked = (await shownFiles(browser)).filter((f) => f.checked).map((f) => path.relative(root, f.path)).sort();
    assert.deepEqual(marked, ['photos/IMG_0001.jpg', 'photos/IMG_0002.jpg']);
    await confirmDeletion(browser, 'Are you sure you want to move to trash 2 files?', 'Move to Trash');
    await waitForText(browser, 'Successfully deleted 2 files');

    // A crafted call cannot take a protected file either, however the folder is named.
    const crafted = await invoke(browser, 'delete_files', {
      filePaths: [path.join(root, 'backup', 'a', 'only-backups.jpg')],
      useTrash: false,
      protectedFolders: [path.join(root, 'backup') + '/'],
    });
    assert.deepEqual(crafted, {
      ok: true,
      value: { deleted: [], failed: [{ path: path.join(root, 'backup', 'a', 'only-backups.jpg'), reason: 'In a protected folder' }] },
    });
  });
  for (const kept of ['backup/IMG_0001.jpg', 'misc/IMG_0002.jpg', 'backup/a/only-backups.jpg', 'backup/b/only-backups.jpg']) {
    assert.ok(existsSync(path.join(root, kept)), `${kept} stays`);
  }
});

test('"Undo" puts a trashed batch back unchanged and unmarked; a file recreated in between is reported and left alone', async () => {
  const root = writeTree(path.join(dir, 'undo'), {
    'keep/a.jpg': 'aaa',
    'keep/b.jpg': 'bbbb',
    'keep/c.jpg': 'ccccc',
    'copies/a.jpg': 'aaa',
    'copies/b.jpg': 'bbbb',
    'copies/c.jpg': 'ccccc',
  });
  const copy = (name) => path.join(root, 'copies', name);

  await withWindow([path.join(root, 'keep'), path.join(root, 'copies')], async (browser) => {
    await startScan(browser);
    await deleteAllDuplicates(browser, { trash: true });
    await confirmDeletion(browser, 'Are you sure you want to move to trash 3 files?', 'Move to Trash');
    await waitForText(browser, 'Moved 3 files to the trash');
    await waitForText(browser, 'No Duplicates Found');
    for (const name of ['a.jpg', 'b.jpg', 'c.jpg']) assert.equal(existsSync(copy(name)), false);
    writeFileSync(copy('b.jpg'), 'someone else');

    await clickButton(browser, 'Undo');
    await waitForText(browser, '1 file could not be restored');
    assert.deepEqual(await failures(browser), [['b.jpg', 'A file already exists at this path']]);
    const shown = await groups(browser);
    assert.equal(shown.length, 2, 'the two restored copies are back in their groups');
    for (const g of shown) await expandGroup(browser, g.hash);
    assert.ok((await shownFiles(browser)).every((f) => !f.checked), 'restored files come back unmarked');
  });
  assert.equal(readFileSync(copy('a.jpg'), 'utf8'), 'aaa');
  assert.equal(readFileSync(copy('c.jpg'), 'utf8'), 'ccccc');
  assert.equal(readFileSync(copy('b.jpg'), 'utf8'), 'someone else');
});

test('"Undo" restores from the trash of a second file system', async (t) => {
  const image = path.join(dir, 'drive.img');
  const where = path.join(dir, 'drive');
  mkdirSync(where);
  try {
    execFileSync('truncate', ['-s', '8M', image]);
    execFileSync('mkfs.ext4', ['-q', '-F', image], { stdio: 'ignore' });
    execFileSync('mount', ['-o', 'loop', image, where], { stdio: 'ignore' });
  } catch {
    t.skip('a loop-mounted ext4 image cannot be made here');
    return;
  }
  try {
    writeTree(where, { 'music/song.mp3': 'tune', 'music/copy/song.mp3': 'tune' });
    await withWindow([path.join(where, 'music')], async (browser) => {
      await startScan(browser);
      await deleteAllDuplicates(browser, { trash: true });
      await confirmDeletion(browser, 'Are you sure you want to move to trash 1 file?', 'Move to Trash');
      await waitForText(browser, 'Moved 1 file to the trash');
      const trash = path.join(where, `.Trash-${os.userInfo().uid}`, 'files');
      assert.equal(readdirSync(trash).length, 1, "the copy went to the drive's own trash");
      await clickButton(browser, 'Undo');
      await waitForNoText(browser, 'Moved 1 file to the trash');
      assert.equal(readdirSync(trash).length, 0);
    });
    for (const f of ['music/song.mp3', 'music/copy/song.mp3']) assert.equal(readFileSync(path.join(where, f), 'utf8'), 'tune');
  } finally {
    execFileSync('umount', [where]);
  }
});
