// What a screen reader gets through WebKitGTK's accessibility bridge (AT-SPI), read on a bus of
// the test's own: the results list is a tree of groups with their expanded state, each group
// named by its first file, the files of an open group items of that tree.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { writeTree } from '../lib/journey.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const work = mkdtempSync(path.join(os.tmpdir(), 'pairwick-atspi-'));
after(() => rmSync(work, { recursive: true, force: true }));

function missing() {
  if (!existsSync('/usr/libexec/at-spi-bus-launcher')) return 'at-spi2-core is not installed';
  try {
    execFileSync('/usr/bin/python3', ['-c', "import gi; gi.require_version('Atspi', '2.0')"], { stdio: 'ignore' });
  } catch {
    return 'python3-gi and gir1.2-atspi-2.0 are not installed';
  }
  return spawnSync('dbus-run-session', ['--', 'true']).status === 0 ? null : 'dbus-run-session does not run';
}

test('the results list reaches AT-SPI as a tree of groups named by their first file, with their expanded state', { skip: missing() ?? false }, () => {
  const root = writeTree(path.join(work, 'tree'), {
    'Pictures/beach.jpg': 'b'.repeat(3000),
    'Backup/beach.jpg': 'b'.repeat(3000),
    'Pictures/notes.txt': 'n'.repeat(2000),
    'Backup/notes.txt': 'n'.repeat(2000),
  });
  const run = spawnSync('dbus-run-session', ['--', path.join(here, '../atspi/tree.sh'), process.env.PAIRWICK_BINARY, root, path.join(work, 'run')], {
    encoding: 'utf8',
    timeout: 90000,
  });
  assert.equal(run.status, 0, run.stderr);
  const seen = JSON.parse(run.stdout.trim().split('\n').at(-1));

  assert.equal(seen.tree, 'Duplicate groups');
  assert.deepEqual(
    seen.groups.map((g) => [g.role, g.name.split(' ')[0], g.expandable, g.expanded]),
    [
      ['tree item', 'beach.jpg', true, false],
      ['tree item', 'notes.txt', true, false],
    ],
  );
  assert.equal(seen.opened.expanded, true, 'the opened group says so');
  assert.deepEqual(
    seen.opened.files.map((f) => f.role),
    ['tree item', 'tree item'],
  );
});
