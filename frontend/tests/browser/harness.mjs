// The browser suite's harness: Debian's Chromium driven by playwright-core, the built page
// served at http://localhost/ with the app's security policy, the fake bridge, and checks
// that fail a test on any page error, console error, policy violation or outside request.
import { chromium } from 'playwright-core';
import { readFile, mkdir, writeFile } from 'node:fs/promises';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../../..');
export const DIST = process.env.KESLO_FRONTEND_DIST || path.join(root, 'build/frontend-dist');
export const SHOTS = process.env.KESLO_SCREENSHOTS || path.join(root, 'build/screenshots');
export const CHROMIUM = process.env.KESLO_CHROMIUM || '/usr/bin/chromium';

// The policy the shell serves the page with, read from the app's configuration.
export const CSP = (() => {
  const config = readFileSync(path.join(root, 'src/lib/app_config.cpp.in'), 'utf8');
  const m = /"(default-src [^"]+)"/.exec(config);
  if (!m) throw new Error('no content security policy in app_config.cpp.in');
  return m[1];
})();

const fakeBridgeSource = readFileSync(path.join(here, 'fake_bridge.js'), 'utf8');

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

export async function launch() {
  if (!existsSync(path.join(DIST, 'index.html'))) throw new Error(`no built page in ${DIST}`);
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--no-first-run', '--disable-gpu', '--font-render-hinting=none'],
  });
}

let shotIndex = 0;

/**
 * A new page with its own fake core. `config`: {snapshots, settings, answers, hash, dark,
 * viewport}. Returns {page, fake(), finish()}.
 */
export async function openPage(browser, config = {}) {
  const context = await browser.newContext({
    locale: 'en-US',
    viewport: config.viewport || { width: 1200, height: 780 },
    colorScheme: config.dark ? 'dark' : 'light',
    reducedMotion: 'reduce',
  });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: 'http://localhost' });
  const problems = [];
  await context.route('**/*', async (route) => {
    const url = new URL(route.request().url());
    if (url.origin !== 'http://localhost') {
      problems.push(`outside request: ${url.href}`);
      return route.abort();
    }
    const file = url.pathname === '/' ? '/index.html' : url.pathname;
    const full = path.join(DIST, path.normalize(file));
    if (!full.startsWith(DIST) || !existsSync(full)) {
      return route.fulfill({ status: 404, body: 'not found', headers: { 'content-type': 'text/plain' } });
    }
    return route.fulfill({
      status: 200,
      body: await readFile(full),
      headers: {
        'content-type': TYPES[path.extname(full)] || 'application/octet-stream',
        'content-security-policy': CSP,
        'x-content-type-options': 'nosniff',
      },
    });
  });
  const page = await context.newPage();
  if (config.clock !== false) await page.clock.install({ time: new Date('2025-03-04T10:00:00Z') });
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push(`console error: ${m.text()}`);
  });
  await page.addInitScript(`(${fakeBridgeSource})(${JSON.stringify({
    snapshots: config.snapshots || {}, settings: config.settings || DEFAULT_SETTINGS,
    answers: config.answers || {}, defer: config.defer || [],
  })})`);
  await page.goto('http://localhost/index.html' + (config.hash ? '#' + config.hash : ''));
  if (config.waitReady !== false) await page.waitForFunction(() => document.body.dataset.ready === 'true');

  return {
    page,
    context,
    calls: () => page.evaluate(() => window.__FAKE__.calls),
    commands: async (name) => (await page.evaluate(() => window.__FAKE__.calls))
      .filter((c) => c.cmd && (!name || c.cmd === name)),
    emit: (name, payload) => page.evaluate(([n, p]) => window.__FAKE__.emit(n, p), [name, payload]),
    async finish() {
      const fakeProblems = await page.evaluate(() => window.__FAKE__.problems).catch(() => []);
      await context.close();
      assert.deepEqual([...problems, ...fakeProblems], [], 'the page ran cleanly');
    },
  };
}

export async function screenshot(page, name) {
  await mkdir(SHOTS, { recursive: true });
  shotIndex += 1;
  await page.screenshot({ path: path.join(SHOTS, `browser-${name}.png`) });
}

// Every tool's default settings as the core reports them (frontend/scripts/default_settings.py
// captures them and CTest checks that they still match).
export const DEFAULT_SETTINGS = JSON.parse(readFileSync(path.join(here, '../fixtures/default_settings.json'), 'utf8'));

let nextId = 1;
/** A job with all 25 fields; `over` replaces any of them. */
export function job(over = {}) {
  const id = over.id ?? nextId++;
  return {
    id, input: `/home/ann/Scans/file-${id}.pdf`, inputs: [], name: null, groupDir: null, target: null,
    baseDir: '/home/ann/Scans', sizeBytes: 1048576, status: 'queued', stage: null, stageCurrent: 0,
    stageTotal: null, pages: null, progress: 0, output: null, outputs: [], outputSize: null, extra: null,
    message: null, errorKind: null, attempts: 0, warnings: 0, startedAt: null, finishedAt: null,
    activeMs: 0, ...over,
  };
}

export function snapshot(jobs, over = {}) {
  return { state: 'idle', fatal: null, settings: null, jobs, ...over };
}

export function settingsFor(tool) {
  return DEFAULT_SETTINGS[tool];
}

/** Waits until the page's call log satisfies the predicate. */
export async function waitForCalls(page, predicate, what = 'the calls') {
  const deadline = Date.now() + 10000;
  for (;;) {
    const calls = await page.evaluate(() => window.__FAKE__.calls.filter((c) => c.cmd));
    if (predicate(calls)) return calls;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}: ${JSON.stringify(calls.map((c) => c.cmd))}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

export { writeFile };
