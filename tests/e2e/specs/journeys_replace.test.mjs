// Journeys through "Replace with Links" and "Export" in the real window, checked on disk: links
// by their inodes and bytes, the export against pairwick-cli's own CSV of the same tree. The
// save dialog is GTK's, answered through xdotool like a user at the keyboard.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, rmSync, statSync, utimesSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';

import { answerNativeDialog, hasXdotool } from '../lib/app.mjs';
import {
  clickButton,
  expandGroup,
  footerStatus,
  groupButton,
  groups,
  md5,
  pageText,
  startScan,
  tempDir,
  waitForText,
  withWindow,
  writeTree,
} from '../lib/journey.mjs';

const dir = tempDir('journeys-replace');
after(() => rmSync(dir, { recursive: true, force: true }));

const beach = 'b'.repeat(40 * 1024);
const sunset = 's'.repeat(10 * 1024);

// Confirms the open "Replace with Links" dialog with the kind named, checking its question first.
async function confirmReplace(browser, kind, question) {
  const dialog = await browser.$('[role="dialog"]');
  await dialog.waitForDisplayed({ timeout: 30000, timeoutMsg: 'no replacement dialog' });
  await (await dialog.$(`//label[.//*[normalize-space()="${kind}"]]//input`)).click();
  const text = await dialog.getText();
  if (!text.includes('Replace with Links') || !text.includes(question)) throw new Error(`unexpected dialog:\n${text}`);
  await (await dialog.$('button=Replace')).click();
  await dialog.waitForExist({ reverse: true, timeout: 30000, timeoutMsg: 'the dialog stayed open' });
}

// The file panel listing what could not be replaced: its title and each entry's name and reason.
const replaceFailures = (browser) =>
  browser.execute(() => {
    const panel = [...document.querySelectorAll('section.failures')].find((s) => / could not be replaced$/.test(s.querySelector('h3').textContent));
    return panel
      ? { title: panel.querySelector('h3').textContent.trim(), entries: [...panel.querySelectorAll('.entry')].map((e) => [e.querySelector('.name').textContent.trim(), e.querySelector('.reason').textContent.trim()]) }
      : null;
  });

test('marked copies become hard links of the kept copy: the group is resolved, every path reads the same bytes from one inode', async () => {
  const root = writeTree(path.join(dir, 'hard'), {
    'Photos/beach.jpg': beach,
    'Photos/sunset.jpg': sunset,
    'Backup/beach.jpg': beach,
    'Backup/old/beach.jpg': beach,
    'Backup/sunset.jpg': sunset,
  });
  const [photos, backup] = [path.join(root, 'Photos'), path.join(root, 'Backup')];
  const kept = path.join(photos, 'beach.jpg');
  const copies = [path.join(backup, 'beach.jpg'), path.join(backup, 'old', 'beach.jpg')];

  await withWindow([photos, backup], async (browser) => {
    await startScan(browser);
    await expandGroup(browser, md5(beach));
    await (await groupButton(browser, md5(beach), 'Select All But One')).click();
    await clickButton(browser, 'Replace with Links');
    await confirmReplace(browser, 'Hard links', 'Replace 2 files with hard links to their kept copies?');

    await waitForText(browser, 'Replaced 2 files with links');
    const inode = statSync(kept).ino;
    for (const file of [kept, ...copies]) {
      assert.equal(readFileSync(file, 'utf8'), beach, `${file} reads the same bytes`);
      assert.equal(statSync(file).ino, inode, `${file} is the kept copy's inode`);
    }
    assert.equal(statSync(kept).nlink, 3);
    // The group is one file on disk now: it leaves the results, and the summary with it.
    assert.deepEqual((await groups(browser)).map((g) => g.hash), [md5(sunset)]);
    assert.equal((await footerStatus(browser))[1], '5 files scanned · 1 duplicate group');
    assert.equal(await replaceFailures(browser), null);

    // A new scan agrees: hard links of one file are never duplicates of each other.
    await startScan(browser);
    assert.deepEqual((await groups(browser)).map((g) => g.hash), [md5(sunset)]);
  });
});

test('a copy edited since the scan is not replaced: it is listed with its reason and stays as it is', async () => {
  const root = writeTree(path.join(dir, 'edited'), { 'a/song.mp3': sunset, 'b/song.mp3': sunset, 'c/song.mp3': sunset });
  const [first, second, third] = ['a', 'b', 'c'].map((name) => path.join(root, name, 'song.mp3'));

  await withWindow(['a', 'b', 'c'].map((name) => path.join(root, name)), async (browser) => {
    await startScan(browser);
    await expandGroup(browser, md5(sunset));
    await (await groupButton(browser, md5(sunset), 'Select All But One')).click();
    const edited = `${sunset.slice(0, -1)}!`;
    writeFileSync(third, edited);
    utimesSync(third, new Date(), new Date(Date.now() + 5000));

    await clickButton(browser, 'Replace with Links');
    await confirmReplace(browser, 'Hard links', 'Replace 2 files with hard links to their kept copies?');
    await waitForText(browser, 'Replaced 1 file, 1 failed');
    assert.deepEqual(await replaceFailures(browser), { title: '1 file could not be replaced', entries: [['song.mp3', 'Changed since the scan']] });
    assert.equal(statSync(second).ino, statSync(first).ino);
    assert.notEqual(statSync(third).ino, statSync(first).ino);
    assert.equal(readFileSync(third, 'utf8'), edited, 'the edited copy is untouched');
    // It stays in its group, still marked.
    assert.ok((await groups(browser))[0].header.includes('2 files'));
    assert.ok((await pageText(browser)).includes('1 file selected'));
  });
});

test('shared blocks: each copy keeps its own inode, or the file system says it cannot share them', async (t) => {
  const root = writeTree(path.join(dir, 'clone'), { 'a/clip.mov': beach, 'b/clip.mov': beach });
  const [first, second] = ['a', 'b'].map((name) => path.join(root, name, 'clip.mov'));
  const before = statSync(second);

  await withWindow([path.join(root, 'a'), path.join(root, 'b')], async (browser) => {
    await startScan(browser);
    await expandGroup(browser, md5(beach));
    await (await groupButton(browser, md5(beach), 'Select All But One')).click();
    await clickButton(browser, 'Replace with Links');
    await confirmReplace(browser, 'Shared blocks (reflink)', 'Make 1 file share the blocks of their kept copies?');
    await browser.waitUntil(async () => /Replaced 1 file with links|Failed to replace files/.test(await pageText(browser)), {
      timeout: 30000,
      timeoutMsg: 'the replacement never ended',
    });
    const failures = await replaceFailures(browser);
    if (failures) {
      t.diagnostic(`this file system shares no blocks: ${failures.entries[0][1]}`);
      assert.deepEqual(failures, { title: '1 file could not be replaced', entries: [['clip.mov', 'File system does not support shared blocks']] });
      assert.deepEqual((await groups(browser)).map((g) => g.hash), [md5(beach)]);
    } else {
      await waitForText(browser, 'No Duplicates Found');
    }
    assert.equal(statSync(second).ino, before.ino, 'a clone keeps its own inode');
    assert.equal(statSync(second).mode, before.mode);
    assert.equal(readFileSync(second, 'utf8'), beach);
    assert.notEqual(statSync(first).ino, statSync(second).ino);
  });
});

// The CLI built beside the window, when there is one.
function cliCsv(roots) {
  const cli = path.join(path.dirname(process.env.PAIRWICK_BINARY), '..', 'cli', 'pairwick-cli');
  return existsSync(cli) ? execFileSync(cli, ['--csv', ...roots], { env: { ...process.env, PAIRWICK_LOG: 'off' } }).toString() : null;
}

test('Export saves the groups through the native save dialog, in exactly pairwick-cli --csv\'s form', { skip: !hasXdotool && 'xdotool is not installed' }, async () => {
  const root = writeTree(path.join(dir, 'export'), {
    'one/x,y.bin': beach,
    'two/say "hi".bin': beach,
    'one/notes.txt': sunset,
    'two/notes.txt': sunset,
  });
  const roots = ['one', 'two'].map((name) => path.join(root, name));
  for (const [name, seconds] of [['one/x,y.bin', 1700000000], ['two/say "hi".bin', 1700000001], ['one/notes.txt', 1700000002], ['two/notes.txt', 1700000003]]) {
    utimesSync(path.join(root, name), seconds, seconds);
  }
  const target = path.join(root, 'saved.csv');
  const expected = [
    'group,hash,size,path,modified,rawPath',
    `1,${md5(beach)},40960,"${roots[0]}/x,y.bin",1700000000,`,
    `1,${md5(beach)},40960,"${roots[1]}/say ""hi"".bin",1700000001,`,
    `2,${md5(sunset)},10240,${roots[0]}/notes.txt,1700000002,`,
    `2,${md5(sunset)},10240,${roots[1]}/notes.txt,1700000003,`,
    '',
  ].join('\n');

  await withWindow(roots, async (browser) => {
    await startScan(browser);
    // Plays `keys` into the dialog once it shows.
    const exportCsv = async (keys) => {
      await clickButton(browser, 'Export');
      await (await browser.$('button[role="menuitem"]=CSV file')).click();
      await answerNativeDialog('Export Duplicates', keys);
    };

    await exportCsv(['Escape']);
    await browser.waitUntil(() => browser.execute(() => !document.querySelector('.export button').disabled), { timeout: 10000 });
    assert.equal(existsSync(target), false);
    assert.equal(await browser.execute(() => document.querySelector('.export .outcome')), null);

    // The name field holds the suggested name, selected: a typed full path replaces it.
    await exportCsv(['ctrl+a', target, 'Return']);
    await waitForText(browser, `Saved to ${target}`);
    assert.equal(readFileSync(target, 'utf8'), expected);
    const cli = cliCsv(roots);
    if (cli !== null) assert.equal(readFileSync(target, 'utf8'), cli);
  });
});
