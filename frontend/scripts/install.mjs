// Installs the page's packages from the lock, once per lock: a build tree beside this one (the
// release build's) must not empty node_modules while a suite of this one is using it.
//   node scripts/install.mjs
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const lock = readFileSync(path.join(root, 'package-lock.json'));
const want = createHash('sha256').update(lock).digest('hex');
const stamp = path.join(root, 'node_modules', '.keslo-lock');

if (existsSync(stamp) && readFileSync(stamp, 'utf8') === want) process.exit(0);

const npm = process.env.KESLO_NPM || 'npm';
const run = spawnSync(npm, ['ci', '--ignore-scripts', '--no-audit', '--no-fund', '--loglevel=error'], {
  cwd: root,
  stdio: 'inherit',
  env: { ...process.env, PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD: '1' },
});
if (run.status !== 0) process.exit(run.status ?? 1);
writeFileSync(stamp, want);
