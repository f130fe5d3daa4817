// Browser tests of the page for keyboard, screen reader and small-screen use: focus outlines,
// the dialog's focus, contrast, the deletion bar on a laptop screen, and progress in bytes.
// run.mjs runs them with the others.

import assert from 'node:assert/strict';
import { emit, eventually, group, scanResult, text } from './lib.mjs';

const groups = Array.from({ length: 12 }, (_, g) =>
  group(`${String(g).padStart(4, '0')}456789abcdef0123456789abcdef`, 1536000 - g, [`/home/ann/Pictures/photo${g}.jpg`, `/home/ann/Backup/photo${g}.jpg`, `/media/usb/photo${g}.jpg`]),
);

async function showResults(page, host, extra = {}) {
  await host(['/home/ann/Pictures', '/home/ann/Backup']);
  await page.goto(page.__url);
  await page.getByRole('button', { name: 'Start Scan' }).click();
  await eventually(async () => assert.ok(await page.evaluate(() => !!window.__host.pending.start_scan)));
  await emit(page, 'scan_finished', scanResult(groups, extra));
  await eventually(async () => assert.equal(await text(page, '.summary .value'), '12'));
}

// Marks a file as the check box of its row does (the results list has tests of its own).
const select = (page, path) => page.evaluate((p) => window.__scanStore.toggleFileSelection(p), path);

// Where the focused control's outline is cut off by an ancestor that clips, if anywhere.
const clippedOutline = () => {
  const element = document.activeElement;
  const style = getComputedStyle(element);
  if (style.outlineStyle === 'none' || parseFloat(style.outlineWidth) < 2) return 'no outline';
  const reach = parseFloat(style.outlineWidth) + parseFloat(style.outlineOffset);
  const box = element.getBoundingClientRect();
  const outline = { left: box.left - reach, top: box.top - reach, right: box.right + reach, bottom: box.bottom + reach };
  for (let a = element.parentElement; a; a = a.parentElement) {
    const s = getComputedStyle(a);
    if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
    const r = a.getBoundingClientRect();
    const inner = {
      left: r.left + parseFloat(s.borderLeftWidth),
      top: r.top + parseFloat(s.borderTopWidth),
      right: r.right - parseFloat(s.borderRightWidth),
      bottom: r.bottom - parseFloat(s.borderBottomWidth),
    };
    if (outline.left < inner.left - 0.5 || outline.top < inner.top - 0.5 || outline.right > inner.right + 0.5 || outline.bottom > inner.bottom + 0.5) {
      return `clipped by ${a.tagName.toLowerCase()}.${[...a.classList].join('.')}`;
    }
  }
  return null;
};

// The focused control, and whether Tab has been there before.
const visitFocus = () => {
  const e = document.activeElement;
  const again = e.dataset.tabbed === 'yes';
  e.dataset.tabbed = 'yes';
  return { again, name: `${e.tagName.toLowerCase()}.${[...e.classList].join('.')} "${(e.getAttribute('aria-label') ?? e.textContent).trim().slice(0, 40)}"` };
};

// Every text the page shows against what lies behind it, with opacity and translucent fills
// composited: [{ text, ratio, needed }] for those under their WCAG AA threshold.
const lowContrast = () => {
  const parse = (c) => {
    const m = c.match(/rgba?\(([^)]+)\)/);
    if (!m) return null;
    const [r, g, b, a = 1] = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
    return [r, g, b, a];
  };
  const over = (top, under) => top.slice(0, 3).map((c, i) => c * top[3] + under[i] * (1 - top[3])).concat(1);
  const luminance = ([r, g, b]) => {
    const lin = (c) => ((c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
  };
  const background = (element) => {
    const layers = [];
    for (let e = element; e; e = e.parentElement) {
      const c = parse(getComputedStyle(e).backgroundColor);
      if (c && c[3] > 0) layers.push(c);
      if (c && c[3] === 1) break;
    }
    let colour = parse(getComputedStyle(document.documentElement).backgroundColor) ?? [0, 0, 0, 1];
    for (const layer of layers.reverse()) colour = over(layer, colour);
    return colour;
  };
  const found = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const element = node.parentElement;
    if (!node.textContent.trim() || !element.checkVisibility({ visibilityProperty: true })) continue;
    if (element.closest('[aria-hidden="true"], :disabled, label:has(> input:disabled), [inert]')) continue;
    const style = getComputedStyle(element);
    let alpha = 1;
    for (let e = element; e; e = e.parentElement) alpha *= Number(getComputedStyle(e).opacity);
    const bg = background(element);
    const fg = parse(style.color);
    const ratio = ((a, b) => (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05))(luminance(over([...fg.slice(0, 3), fg[3] * alpha], bg)), luminance(bg));
    const size = parseFloat(style.fontSize);
    const needed = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700) ? 3 : 4.5;
    if (ratio < needed) found.push({ text: node.textContent.trim().slice(0, 40), ratio: Math.round(ratio * 100) / 100, needed });
  }
  return found;
};

// Contrast is read once hover and enabling transitions have ended.
const contrastProblems = async (page) => {
  await page.evaluate(() => Promise.all(document.getAnimations().filter((a) => a instanceof CSSTransition).map((a) => a.finished.catch(() => {}))));
  return page.evaluate(lowContrast);
};

export const tests = [
  [
    'keyboard: every control that Tab reaches shows its whole focus outline; header names carry no arrows',
    async ({ page, url, host }) => {
      page.__url = url;
      await showResults(page, host, { errors: [{ path: '/home/ann/locked', message: 'Permission denied' }] });
      await page.getByRole('button', { name: 'Advanced Filtering' }).click(); // the name has no ▶
      await page.getByRole('button', { name: '1 problem encountered', exact: true }).click();
      await page.locator('body').click({ position: { x: 1, y: 1 } });
      const seen = [];
      const problems = [];
      for (let i = 0; i < 80; i++) {
        await page.keyboard.press('Tab');
        const { again, name: where } = await page.evaluate(visitFocus);
        if (again || where.startsWith('body')) break;
        seen.push(where);
        // The results list checks its own rows.
        if (await page.evaluate(() => !!document.activeElement.closest('.groups'))) continue;
        const clipped = await page.evaluate(clippedOutline);
        if (clipped) problems.push(`${where}: ${clipped}`);
      }
      assert.ok(seen.length > 15, `Tab reached only ${seen.join(', ')}`);
      assert.deepEqual(problems, []);
    },
  ],
  [
    'dialog: Tab cycles inside it, the page behind is inert, Escape and confirming give focus back',
    async ({ page, url, host }) => {
      page.__url = url;
      await showResults(page, host);
      const opener = page.getByRole('button', { name: /Delete All Duplicates/ });
      await opener.focus();
      await page.keyboard.press('Enter');
      const dialog = page.getByRole('dialog');
      await eventually(async () => assert.equal(await page.evaluate(() => document.activeElement.textContent.trim()), 'Cancel'));
      const order = [];
      for (let i = 0; i < 4; i++) {
        await page.keyboard.press('Tab');
        order.push(await page.evaluate(() => document.activeElement.textContent.trim()));
      }
      assert.deepEqual(order, ['Move to Trash', 'Cancel', 'Move to Trash', 'Cancel']);
      await page.keyboard.press('Shift+Tab');
      assert.equal(await page.evaluate(() => document.activeElement.textContent.trim()), 'Move to Trash');
      assert.equal(await page.locator('#app').getAttribute('inert'), '');
      assert.equal(await dialog.getAttribute('aria-modal'), 'true');

      await page.keyboard.press('Escape');
      await eventually(async () => assert.match(await page.evaluate(() => document.activeElement.textContent.trim()), /^Delete All Duplicates \(/));
      assert.equal(await page.locator('#app').getAttribute('inert'), null);

      // After a deletion focus is in the list, never on a button that deletes.
      await select(page, '/home/ann/Backup/photo0.jpg');
      await page.evaluate(() => {
        window.__host.answers.delete_files = window.__host.HOLD;
      });
      await page.getByRole('button', { name: 'Delete Selected' }).focus();
      await page.keyboard.press('Enter');
      await page.keyboard.press('Tab');
      await page.keyboard.press('Enter'); // Move to Trash
      await eventually(async () => assert.ok(await page.evaluate(() => !!window.__host.pending.delete_files)));
      await page.evaluate(() => window.__host.pending.delete_files.resolve({ deleted: ['/home/ann/Backup/photo0.jpg'], failed: [] }));
      await eventually(async () => assert.equal(await page.evaluate(() => document.activeElement.getAttribute('role')), 'treeitem'));
    },
  ],
  [
    'contrast: every text shown reaches 4.5:1 (3:1 when large), buttons hovered too',
    async ({ page, url, host }) => {
      page.__url = url;
      await page.setViewportSize({ width: 1366, height: 768 });
      await showResults(page, host, { errors: [{ path: '/home/ann/locked', message: 'Permission denied' }] });
      await page.locator('.problems .header').click();
      await page.locator('.group-header').first().dispatchEvent('click');
      await select(page, '/home/ann/Backup/photo0.jpg');
      assert.deepEqual(await contrastProblems(page), []);
      await page.getByRole('checkbox', { name: 'Move to Trash' }).uncheck();
      await page.getByRole('button', { name: 'Delete Selected' }).hover();
      assert.deepEqual(await contrastProblems(page), []);
      await page.getByRole('button', { name: 'Delete Selected' }).click();
      await page.getByRole('dialog').getByRole('button', { name: 'Delete Permanently' }).hover();
      assert.deepEqual(await contrastProblems(page), []);
      await page.keyboard.press('Escape');

      await page.goto(url); // the idle page: hint texts, primary buttons
      await page.getByRole('button', { name: 'Start Scan' }).hover();
      assert.deepEqual(await contrastProblems(page), []);
    },
  ],
  [
    'laptop screen: the deletion bar stays in view over the scrolled results; its result line leaves without moving the list',
    async ({ page, url, host }) => {
      page.__url = url;
      await page.clock.install();
      await page.setViewportSize({ width: 1366, height: 768 });
      await showResults(page, host);
      const barTop = () => page.evaluate(() => Math.round(document.querySelector('.delete-controls').getBoundingClientRect().top - document.querySelector('.content').getBoundingClientRect().top));
      await page.locator('.content').evaluate((c) => (c.scrollTop = c.scrollHeight));
      assert.equal(await barTop(), 0, 'the bar sticks to the top of the scrolled area');
      assert.ok(await page.getByRole('button', { name: /Delete All Duplicates/ }).isVisible());

      await select(page, '/home/ann/Backup/photo0.jpg');
      await page.getByRole('button', { name: 'Delete Selected' }).click();
      await page.getByRole('dialog').getByRole('button', { name: 'Move to Trash' }).click();
      await eventually(async () => assert.equal(await text(page, '.result'), 'Successfully deleted 1 files'));
      const listTop = () => page.evaluate(() => Math.round(document.querySelector('.groups').getBoundingClientRect().top));
      await page.locator('.groups').hover();
      const before = await listTop();
      await page.clock.runFor(5000);
      await eventually(async () => assert.equal(await page.locator('.outcome-row .result').count(), 0));
      assert.equal(await listTop(), before, 'the list stays put under the pointer');
      // What the action did stays in the row, so the row is never an empty band.
      assert.equal(await text(page, '.outcome-row'), '1 file (1.46 MB) moved to the trash');
      await page.mouse.move(5, 5); // the header
      assert.equal(await listTop(), before, 'and stays put once the pointer has left');
    },
  ],
  [
    'progress: the bar and the percent count files; the bytes move inside a large file under them, and the time left shows after 3 s',
    async ({ page, url, host }) => {
      await page.clock.install();
      await host(['/data']);
      await page.goto(url);
      await page.getByRole('button', { name: 'Start Scan' }).click();
      await emit(page, 'scan_progress', { filesScanned: 40, filesTotal: 40, currentPhase: 'grouping', message: null });
      const GB = 1024 ** 3;
      const hashing = (bytesHashed) => ({ filesScanned: 0, filesTotal: 2, currentPhase: 'hashing', message: null, bytesHashed, bytesTotal: 10 * GB });
      await emit(page, 'scan_progress', hashing(GB));
      const fill = () => page.locator('.track').getAttribute('aria-valuenow');
      await eventually(async () => assert.equal(await text(page, '.bytes'), '1 GB of 10 GB'));
      assert.equal(await fill(), '0');
      assert.equal(await text(page, '.progress-display .phase'), 'Computing file hashes...');
      assert.equal(await text(page, '.progress-display .count'), '0 / 2 files');
      assert.equal(await text(page, '.percent'), '0%');
      assert.equal(await text(page, '.bytes'), '1 GB of 10 GB');
      assert.equal(await page.locator('.time-left').count(), 0, 'too early for an estimate');

      await page.clock.runFor(4000);
      await emit(page, 'scan_progress', hashing(2.5 * GB));
      await eventually(async () => assert.equal(await text(page, '.bytes'), '2.5 GB of 10 GB'));
      assert.equal(await text(page, '.time-left'), 'Less than a minute left'); // 4 s for 2.5 GB: 12 s for the rest
      assert.equal(await fill(), '0', 'one figure: the bar follows the files, as the percent does');
      assert.equal(await page.locator('.track').getAttribute('aria-valuetext'), '0%, Less than a minute left');
      await page.clock.runFor(60000);
      await emit(page, 'scan_progress', hashing(5 * GB));
      assert.equal(await text(page, '.time-left'), 'About 2 min left'); // 64 s for half
      await emit(page, 'scan_progress', { filesScanned: 2, filesTotal: 2, currentPhase: 'finalizing', message: null });
      await eventually(async () => assert.equal(await page.locator('.bytes, .time-left').count(), 0));
      assert.equal(await text(page, '.percent'), '100%');
    },
  ],
  [
    'folder order: a row dragged by its handle lands where it is let go, above or below the others',
    async ({ page, url, host }) => {
      await host(['/home/ann/Desktop', '/home/ann/Downloads', '/home/ann/Pictures']);
      await page.goto(url);
      const order = () => page.evaluate(() => [...document.querySelectorAll('.folder-row')].map((row) => row.dataset.folder));
      await eventually(async () => assert.equal((await order()).length, 3));
      const drag = async (from, to, below) => {
        const handle = await page.locator('.folder-row').nth(from).locator('.grip').boundingBox();
        const target = await page.locator('.folder-row').nth(to).boundingBox();
        await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
        await page.mouse.down();
        await page.mouse.move(target.x + 40, target.y + (below ? target.height - 4 : 4), { steps: 5 });
        await page.mouse.up();
      };
      await drag(2, 0, false); // Pictures onto the top half of the first row
      await eventually(async () => assert.deepEqual(await order(), ['/home/ann/Pictures', '/home/ann/Desktop', '/home/ann/Downloads']));
      await drag(0, 2, true); // and back below the last
      await eventually(async () => assert.deepEqual(await order(), ['/home/ann/Desktop', '/home/ann/Downloads', '/home/ann/Pictures']));
      await drag(1, 1, false); // let go where it was: nothing moves
      assert.deepEqual(await order(), ['/home/ann/Desktop', '/home/ann/Downloads', '/home/ann/Pictures']);
      assert.equal(await page.locator('.folder-row.dragging').count(), 0);
    },
  ],
];
