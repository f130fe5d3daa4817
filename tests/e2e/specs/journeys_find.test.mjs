// Finding files in a long result in the real window: 300 groups, narrowed by a part of a path and
// put in each order the list offers.
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';

import { selectionInfo, startScan, summary, tempDir, withWindow, writeTree } from '../lib/journey.mjs';

const dir = tempDir('journeys-find');
after(() => rmSync(dir, { recursive: true, force: true }));

// Group g: a file of its own size (all sizes differ), under one name in every copy's folder, so
// whichever copy the walk meets first shows that name. Every 50th group has four copies (its size
// is odd, so no two groups free the same space); every 7th is a beach.
const GROUPS = 300;
const spec = Array.from({ length: GROUPS }, (_, g) => {
  const copies = g % 50 === 0 ? 4 : 2;
  const size = 1000 + ((g * 37) % GROUPS) * 10 + (copies === 4 ? 1 : 0);
  return { g, copies, size, name: g % 7 === 0 ? `Beach-${g}.jpg` : `img-${g}.jpg` };
});
const files = {};
for (const { g, copies, size, name } of spec) {
  const content = `group ${g} `.padEnd(size, '.');
  files[`photos/album${g % 10}/${name}`] = content;
  for (let c = 1; c < copies; c++) files[`backup/set${c}/${name}`] = content;
}
const root = writeTree(path.join(dir, 'tree'), files);

const byRecoverable = [...spec].sort((a, b) => (b.copies - 1) * b.size - (a.copies - 1) * a.size);
const names = (list) => list.map((s) => s.name);

// What the list shows: its groups' first names in order, and the filter's count line.
const shown = (browser) =>
  browser.execute(() => ({
    names: [...document.querySelectorAll('li.group')].map((g) => g.querySelector('.first-name')?.textContent ?? null),
    count: document.querySelector('.match-count')?.textContent ?? null,
  }));

async function waitForList(browser, expected) {
  const same = (a, b) => JSON.stringify([a.names, a.count]) === JSON.stringify([b.names, b.count]);
  await browser.waitUntil(async () => same(await shown(browser), expected), {
    timeout: 10000,
    timeoutMsg: `the list never showed ${JSON.stringify(expected).slice(0, 300)}; it shows ${JSON.stringify(await shown(browser)).slice(0, 300)}`,
  });
}

const sortBy = async (browser, label) => (await browser.$('.list-tools select')).selectByVisibleText(label);
const filterBox = (browser) => browser.$('input[placeholder="Filter by path"]');

test('a filter narrows 300 groups to those with a matching path, and each order sorts what is shown', async () => {
  await withWindow([root], async (browser) => {
    await startScan(browser);
    assert.deepEqual((await summary(browser))[0], ['300', 'groups']);
    // The scan's order, built a block of 100 at a time; no count line without a filter.
    await waitForList(browser, { names: names(byRecoverable.slice(0, 100)), count: null });

    await sortBy(browser, 'Size');
    await waitForList(browser, { names: names([...spec].sort((a, b) => b.size - a.size).slice(0, 100)), count: null });
    await sortBy(browser, 'Name');
    const byName = [...spec].sort((a, b) => (a.name.toLowerCase() < b.name.toLowerCase() ? -1 : 1));
    await waitForList(browser, { names: names(byName.slice(0, 100)), count: null });
    await sortBy(browser, 'Copies');
    const byCopies = [...byRecoverable].sort((a, b) => b.copies - a.copies); // stable: ties in the scan's order
    await waitForList(browser, { names: names(byCopies.slice(0, 100)), count: null });

    // Any part of a path, in any case: the name, and then a folder.
    await (await filterBox(browser)).setValue('BEACH');
    const beaches = byCopies.filter((s) => s.g % 7 === 0);
    await waitForList(browser, { names: names(beaches), count: `${beaches.length} of 300 groups` });
    await (await filterBox(browser)).setValue('/album3/');
    const album3 = byCopies.filter((s) => s.g % 10 === 3);
    await waitForList(browser, { names: names(album3), count: `${album3.length} of 300 groups` });
    await (await filterBox(browser)).setValue('backup/set3');
    await waitForList(browser, { names: names(byCopies.filter((s) => s.copies === 4)), count: '6 of 300 groups' });

    // Marking works on what is shown; the deletion controls count it like any other mark.
    const header = await browser.$('li.group > button');
    await header.click();
    await (await browser.$('li.file-row:nth-child(2) input[type="checkbox"]')).click();
    await browser.waitUntil(async () => (await selectionInfo(browser))?.startsWith('1 file selected'), { timeout: 10000 });
    await header.click();

    await (await filterBox(browser)).setValue('no such path');
    await waitForList(browser, { names: [], count: '0 of 300 groups' });
    // Emptied as a user does it: select all, delete.
    await (await filterBox(browser)).click();
    await browser.keys(['Control', 'a']);
    await browser.keys(['Backspace']);
    await sortBy(browser, 'Recoverable space');
    await waitForList(browser, { names: names(byRecoverable.slice(0, 100)), count: null });
    assert.equal(await selectionInfo(browser), '1 file selected (3.42 KB)');
  });
});
