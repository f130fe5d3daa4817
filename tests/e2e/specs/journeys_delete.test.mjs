// Journeys through deletion in the real window, checked on disk and in the temporary home's trash.
// Copies sit in separate roots given in order, so the copy the page keeps (the first met) is known.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';

import {
  clickButton,
  confirmDeletion,
  expandGroup,
  fileRow,
  footerStatus,
  groupButton,
  groups,
  labelledInput,
  lockFile,
  lockableDir,
  md5,
  resultLine,
  selectionInfo,
  shownFiles,
  startScan,
  tempDir,
  trashed,
  waitForNoText,
  waitForText,
  withWindow,
  writeTree,
} from '../lib/journey.mjs';

const dir = tempDir('journeys-delete');
after(() => rmSync(dir, { recursive: true, force: true }));

const beach = 'b'.repeat(40 * 1024);
const sunset = 's'.repeat(10 * 1024);

// Asserts that `file` went to the trash whole: gone from its place, in Trash/files with its content,
// with a .trashinfo naming where it came from.
function assertTrashed(file, content) {
  assert.equal(existsSync(file), false, `${file} left its folder`);
  const inTrash = trashed().get(file);
  assert.ok(inTrash, `the trash has no .trashinfo with Path=${file}`);
  assert.equal(readFileSync(inTrash, 'utf8'), content, `${inTrash} holds the file's content`);
}

test('"Select All But One" and "Delete Selected" move the copies to the trash; the group leaves, the result line shows for a while', async () => {
  const root = writeTree(path.join(dir, 'trash'), {
    'Photos/beach.jpg': beach,
    'Photos/sunset.jpg': sunset,
    'Backup/beach.jpg': beach,
    'Backup/old/beach.jpg': beach,
    'Backup/sunset.jpg': sunset,
  });
  const [photos, backup] = [path.join(root, 'Photos'), path.join(root, 'Backup')];
  const copies = [path.join(backup, 'beach.jpg'), path.join(backup, 'old', 'beach.jpg')];

  await withWindow([photos, backup], async (browser) => {
    await startScan(browser);
    await expandGroup(browser, md5(beach));
    await (await groupButton(browser, md5(beach), 'Select All But One')).click();

    const rows = await shownFiles(browser);
    assert.deepEqual(rows[0], { path: path.join(photos, 'beach.jpg'), checked: false, keep: true });
    assert.deepEqual(rows.slice(1).map((r) => r.path).sort(), copies);
    assert.ok(rows.slice(1).every((r) => r.checked && !r.keep));
    assert.deepEqual((await groups(browser))[0].header.slice(-3), ['3 files', '80 KB recoverable', '2 selected']);
    assert.equal(await selectionInfo(browser), '2 files selected (80 KB)');

    await clickButton(browser, 'Delete Selected');
    await confirmDeletion(browser, 'Are you sure you want to move to trash 2 files?', 'Move to Trash');

    await waitForText(browser, 'Successfully deleted 2 files');
    for (const copy of copies) assertTrashed(copy, beach);
    assert.equal(readFileSync(path.join(photos, 'beach.jpg'), 'utf8'), beach, 'the kept copy is untouched');

    // The emptied group and its rows are gone; the other group stays as it was.
    assert.deepEqual(
      (await groups(browser)).map((g) => g.hash),
      [md5(sunset)],
    );
    for (const copy of copies) assert.equal(await fileRow(browser, copy).isExisting(), false);
    assert.equal((await footerStatus(browser))[1], '5 files scanned · 1 duplicate group');

    // The line leaves by itself after 5 seconds.
    await waitForNoText(browser, 'Successfully deleted 2 files', 15000);
    assert.equal(await resultLine(browser), null);
  });
});

test('"Delete All Duplicates" with "Move to Trash" off removes exactly the copies after the first, for good', async () => {
  const a = 'a'.repeat(3000);
  const b = 'b'.repeat(2000);
  const root = writeTree(path.join(dir, 'all'), {
    'keep/a.dat': a,
    'keep/b.dat': b,
    'keep/unique.dat': 'only one of these',
    'one/a.dat': a,
    'one/deeper/b.dat': b,
    'two/a copy.dat': a,
    'two/other.dat': 'x'.repeat(3000), // a's size, other bytes
  });
  const roots = ['keep', 'one', 'two'].map((name) => path.join(root, name));
  const kept = { 'keep/a.dat': a, 'keep/b.dat': b, 'keep/unique.dat': 'only one of these', 'two/other.dat': 'x'.repeat(3000) };
  const removed = ['one/a.dat', 'one/deeper/b.dat', 'two/a copy.dat'].map((name) => path.join(root, name));

  await withWindow(roots, async (browser) => {
    await startScan(browser);
    assert.equal((await groups(browser)).length, 2);

    const trashOption = await labelledInput(browser, 'Move to Trash');
    assert.equal(await trashOption.isSelected(), true, '"Move to Trash" starts on');
    await trashOption.click();
    await waitForText(browser, 'Files will be permanently deleted!');

    await clickButton(browser, 'Delete All Duplicates (7.81 KB)');
    const dialog = await browser.$('[role="dialog"]');
    await dialog.waitForDisplayed();
    assert.ok((await dialog.getText()).includes('Warning: These files will be permanently deleted and cannot be recovered!'));
    await confirmDeletion(browser, 'Are you sure you want to permanently delete 3 files?', 'Delete Permanently');

    await waitForText(browser, 'No Duplicates Found');
    assert.equal(await resultLine(browser), 'Successfully deleted 3 files');
    for (const file of removed) {
      assert.equal(existsSync(file), false, `${file} is gone`);
      assert.equal(trashed().has(file), false, `${file} did not go to the trash`);
    }
    for (const [name, content] of Object.entries(kept)) {
      assert.equal(readFileSync(path.join(root, name), 'utf8'), content, `${name} is intact`);
    }
    assert.equal((await footerStatus(browser))[1], '7 files scanned');
  });
});

test('the waste-bin button of a row always moves its file to the trash, even with "Move to Trash" off', async () => {
  const root = writeTree(path.join(dir, 'single'), { 'first/song.mp3': sunset, 'second/song.mp3': sunset });
  const [first, second] = ['first', 'second'].map((name) => path.join(root, name, 'song.mp3'));

  await withWindow([path.join(root, 'first'), path.join(root, 'second')], async (browser) => {
    await startScan(browser);
    await (await labelledInput(browser, 'Move to Trash')).click();
    await waitForText(browser, 'Files will be permanently deleted!');

    await expandGroup(browser, md5(sunset));
    await (await (await fileRow(browser, second)).$('button[title="Delete this file"]')).click();
    const dialog = await browser.$('[role="dialog"]');
    await dialog.waitForDisplayed();
    assert.ok(!(await dialog.getText()).includes('permanently deleted'), 'no warning for a trip to the trash');
    await confirmDeletion(browser, 'Are you sure you want to move to trash 1 file?', 'Move to Trash');

    // The group fell to one file, so it left, and with it the last group.
    await waitForText(browser, 'No Duplicates Found');
    assertTrashed(second, sunset);
    assert.equal(readFileSync(first, 'utf8'), sunset);
    assert.equal(await resultLine(browser), null, 'the per-file way shows no result line');
  });
});

test('a file that cannot be deleted is counted as failed and stays listed and selected', async (t) => {
  const base = lockableDir('journeys-locked');
  if (!base) return t.skip('no temporary folder here lets a file be made undeletable');
  const content = 'f'.repeat(5000);
  const root = writeTree(path.join(base, 'tree'), { 'keep/f.dat': content, 'one/f.dat': content, 'two/f.dat': content });
  const [locked, free] = [path.join(root, 'one', 'f.dat'), path.join(root, 'two', 'f.dat')];
  const unlock = lockFile(locked);
  assert.ok(unlock, 'the probe said this folder can hold an undeletable file');

  try {
    await withWindow(['keep', 'one', 'two'].map((name) => path.join(root, name)), async (browser) => {
      await startScan(browser);
      await (await labelledInput(browser, 'Move to Trash')).click();
      await expandGroup(browser, md5(content));
      await (await groupButton(browser, md5(content), 'Select All But One')).click();
      await clickButton(browser, 'Delete Selected');
      await confirmDeletion(browser, 'Are you sure you want to permanently delete 2 files?', 'Delete Permanently');

      await waitForText(browser, 'Deleted 1 files, 1 failed');
      assert.equal(existsSync(free), false);
      assert.equal(readFileSync(locked, 'utf8'), content);
      assert.deepEqual(await shownFiles(browser), [
        { path: path.join(root, 'keep', 'f.dat'), checked: false, keep: true },
        { path: locked, checked: true, keep: false },
      ]);
      assert.deepEqual((await groups(browser))[0].header.slice(-3), ['2 files', '4.88 KB recoverable', '1 selected']);
      assert.equal(await selectionInfo(browser), '1 file selected (4.88 KB)');
    });
  } finally {
    unlock();
    rmSync(base, { recursive: true, force: true });
  }
});
