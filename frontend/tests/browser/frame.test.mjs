// The frame: screens and the sidebar, runtime information, the update card, usage data, the
// OCR-engine banner, the quit confirmation and the info popover.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { job, launch, openPage, screenshot, snapshot, waitForCalls } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const visibleScreens = (page) => page.$$eval('.screen', (els) => els.filter((e) => !e.hidden).map((e) => e.id));

describe('screens and sidebar', () => {
  test('all six screens are made at load; the fragment picks the first, which is never written', async () => {
    for (const [hash, want] of [['restore', 'screen-restore'], ['compress', 'screen-compress'], ['bogus', 'screen-ocr'], ['', 'screen-ocr']]) {
      const h = await openPage(browser, { hash });
      const { page } = h;
      assert.equal(await page.locator('.screen').count(), 6);
      assert.deepEqual(await visibleScreens(page), [want], hash);
      const nav = await page.$$eval('.nav-item[data-screen]', (els) => els.map((e) => [e.dataset.screen, e.textContent, e.title]));
      assert.deepEqual(nav, [['ocr', 'Bulk OCR', 'Bulk OCR'], ['merge', 'Merge', 'Merge'], ['split', 'Split', 'Split'],
        ['compress', 'Compress', 'Compress'], ['extract', 'Extract text', 'Extract text'],
        ['restore', 'Restore', 'Restore an AI answer']]);
      await page.click('.nav-item[data-screen="split"]');
      assert.deepEqual(await visibleScreens(page), ['screen-split']);
      assert.equal(await page.evaluate(() => location.hash), hash ? '#' + hash : '');
      if (hash === 'restore') {
        await page.click('.nav-item[data-screen="restore"]');
        assert.equal(await page.textContent('#screen-restore h1'), 'Restore');
        await screenshot(page, 'restore');
      }
      await h.finish();
    }
  });

  test('the indicator: a ring while busy or paused, else a red dot for failures, else nothing', async () => {
    const j = (status) => job({ status, progress: status === 'running' ? 0.5 : 0 });
    const h = await openPage(browser, {
      snapshots: {
        ocr: snapshot([j('running'), j('queued')], { state: 'running' }),
        merge: snapshot([j('failed'), j('queued')], { state: 'paused' }),
        split: snapshot([j('failed'), j('done')], { state: 'idle' }),
        compress: snapshot([j('done')], { state: 'idle' }),
      },
    });
    const { page } = h;
    const ind = (tool) => page.$eval(`.nav-item[data-screen="${tool}"]`, (el) => {
      const ring = el.querySelector('.ring');
      const dot = el.querySelector('.dot');
      return ring ? ['ring', ring.getAttribute('aria-label'), ring.classList.contains('paused')]
        : dot ? ['dot', dot.title] : null;
    });
    await page.waitForSelector('.nav-item[data-screen="ocr"] .ring');
    assert.deepEqual(await ind('ocr'), ['ring', 'Running · 25%', false]);
    assert.deepEqual(await ind('merge'), ['ring', 'Paused · 50%', true]);
    assert.deepEqual(await ind('split'), ['dot', '1 failed']);
    assert.equal(await ind('compress'), null);
    await h.finish();
  });

  test('without runtime information Start stays disabled everywhere and no banner shows', async () => {
    const h = await openPage(browser, {
      defer: ['runtime_info'],
      snapshots: { ocr: snapshot([job()]), compress: snapshot([job()]) },
    });
    const { page } = h;
    await page.waitForSelector('#screen-ocr .row');
    for (const tool of ['ocr', 'compress']) {
      assert.equal(await page.isDisabled(`#screen-${tool} .primary-action`), true, tool);
    }
    assert.equal(await page.locator('.banner').count(), 0);
    await page.evaluate(() => window.__FAKE__.settle('runtime_info', 'The app shell failed', true));
    await page.waitForTimeout(50);
    assert.equal(await page.isDisabled('#screen-ocr .primary-action'), true, 'a failed call: still absent');
    assert.equal(await page.locator('.banner').count(), 0);
    // Every runtime change asks again.
    await page.evaluate(() => {
      window.__FAKE__.handlers.runtime_info = () => ({ ok: true, languages: ['eng'], error: null });
    });
    await h.emit('app://runtime-changed', null);
    await page.waitForFunction(() => !document.querySelector('#screen-ocr .primary-action').disabled);
    await h.finish();
  });
});

describe('update card', () => {
  const info = (version) => ({ version, currentVersion: '0.3.2', notes: null });

  test('Later holds until another version; the check repeats every 6 hours', async () => {
    const h = await openPage(browser, { answers: { check_update: info('0.4.0') } });
    const { page } = h;
    await page.waitForSelector('.update-card');
    assert.equal(await page.textContent('.update-card .card-title'), 'Version 0.4.0 is available');
    assert.equal(await page.textContent('.update-card .card-text'), 'You have 0.3.2.');
    await screenshot(page, 'update-card');
    await page.click('.update-card >> text=Later');
    assert.equal(await page.locator('.update-card').count(), 0);
    await page.clock.runFor(21600000);
    await waitForCalls(page, (c) => c.filter((x) => x.cmd === 'check_update').length === 2, 'the second check');
    assert.equal(await page.locator('.update-card').count(), 0, 'the same version stays dismissed');
    await page.evaluate(() => {
      window.__FAKE__.handlers.check_update = () => ({ version: '0.4.1', currentVersion: '0.3.2', notes: null });
    });
    await page.clock.runFor(21600000);
    await page.waitForSelector('.update-card');
    assert.equal(await page.textContent('.update-card .card-title'), 'Version 0.4.1 is available');
    await h.finish();
  });

  test('busy asks first; progress is drawn; Install failed offers only Restart app', async () => {
    const h = await openPage(browser, { answers: { check_update: info('0.4.0'), is_busy: true } });
    const { page } = h;
    await page.evaluate(() => window.__FAKE__.defer('install_update'));
    await page.click('.update-card >> text=Update & restart');
    const dialog = page.getByRole('dialog', { name: 'OCR is still running' });
    await dialog.waitFor();
    assert.match(await dialog.textContent(), /Updating restarts the app\. Files in progress start over after the update, and queued files are kept\./);
    await dialog.getByText('Not now').click();
    assert.equal(await dialog.count(), 0);
    await page.click('.update-card >> text=Update & restart');
    await dialog.getByText('Update anyway').click();
    await page.waitForFunction(() => document.querySelector('.update-card .card-text').textContent === 'Downloading…');
    assert.equal(await page.isDisabled('.update-card >> text=Update & restart'), true);
    assert.equal(await page.locator('.update-card >> text=Later').count(), 0);
    for (let i = 1; i <= 5; i++) await h.emit('app://update-progress', { downloaded: i * 100, total: 1000 });
    await page.waitForFunction(() => document.querySelector('.update-card .card-text').textContent === 'Downloading… 50%');
    assert.equal(await page.getAttribute('.update-card [role=progressbar]', 'aria-valuenow'), '50');
    await h.emit('app://update-progress', { downloaded: 1000, total: 1000 });
    await page.waitForFunction(() => document.querySelector('.update-card .card-text').textContent === 'Installing…');
    await page.evaluate(() => window.__FAKE__.settle('install_update', 'Install failed: signature mismatch', true));
    await page.waitForSelector('.update-card >> text=Restart app');
    assert.deepEqual(await page.$$eval('.update-card button', (b) => b.map((x) => x.textContent)), ['Restart app']);
    assert.equal(await page.textContent('.update-card .card-text'), 'Install failed: signature mismatch');
    await page.click('.update-card >> text=Restart app');
    await waitForCalls(page, (c) => c.some((x) => x.cmd === 'restart_app'));
    await h.finish();
  });

  test('any other failure offers Try again and Later; a failed is_busy counts as not busy', async () => {
    const h = await openPage(browser, {
      answers: { check_update: info('0.4.0'), is_busy: { reject: 'nope' }, install_update: { reject: 'Download failed: 404' } },
    });
    const { page } = h;
    await page.click('.update-card >> text=Update & restart');
    await page.waitForSelector('.update-card >> text=Try again');
    assert.deepEqual(await page.$$eval('.update-card button', (b) => b.map((x) => x.textContent)), ['Try again', 'Later']);
    assert.equal(await page.getByRole('dialog').count(), 0);
    await h.finish();
  });
});

test('the update card and the banners in the dark', async () => {
  const h = await openPage(browser, { dark: true, hash: 'ocr',
    answers: { check_update: { version: '0.4.0', currentVersion: '0.3.2', notes: null },
      analytics_status: { available: true, enabled: false, asked: false },
      runtime_info: { ok: false, error: 'No runtime.' },
      runtime_setup_status: { needed: true, downloading: false, sizeBytes: 412000000, url: null, error: 'Download failed: timed out' } },
    snapshots: { ocr: snapshot([job({ id: 1 }), job({ id: 2, status: 'failed', attempts: 1, message: 'Broken' })],
      { state: 'paused', fatal: 'The OCR engine is incomplete: /opt/runtime' }) } });
  await h.page.waitForSelector('.update-card');
  await h.page.waitForSelector('#screen-ocr .engine-banner');
  await h.page.waitForSelector('.usage-card');
  await screenshot(h.page, 'banners-update-card-dark');
  await h.finish();
});

describe('usage data', () => {
  test('a failing status or an unavailable one shows neither card nor item', async () => {
    for (const answer of [{ reject: "Usage data isn't built into this version yet." },
      { available: false, enabled: false, asked: false }]) {
      const h = await openPage(browser, { answers: { analytics_status: answer } });
      await h.page.waitForTimeout(50);
      assert.equal(await h.page.locator('.usage-card, .usage-item').count(), 0);
      await h.finish();
    }
  });

  test('the card asks once, then the item opens the dialog, which Escape closes', async () => {
    const h = await openPage(browser, {
      answers: { analytics_status: { available: true, enabled: false, asked: false },
        set_analytics: { available: true, enabled: true, asked: true } },
    });
    const { page } = h;
    await page.waitForSelector('.usage-card');
    assert.equal(await page.textContent('.usage-card .card-text'), 'Anonymous counts only. File names and contents are never sent.');
    await page.click(".usage-card >> text=What's sent?");
    const dialog = page.getByRole('dialog', { name: 'Anonymous usage data' });
    await dialog.waitFor();
    await page.keyboard.press('Escape');
    assert.equal(await dialog.count(), 0);
    await page.locator('.usage-card').getByRole('button', { name: 'Share', exact: true }).click();
    await page.waitForSelector('.usage-item');
    assert.equal(await page.textContent('.usage-item .nav-hint'), 'On');
    await page.click('.usage-item');
    await dialog.waitFor();
    assert.equal(await dialog.getByLabel('Share anonymous usage data').isChecked(), true);
    await page.evaluate(() => {
      window.__FAKE__.handlers.set_analytics = ({ enabled }) => ({ available: true, enabled, asked: true });
    });
    await dialog.getByLabel('Share anonymous usage data').click();
    await page.waitForFunction(() => document.querySelector('.usage-item .nav-hint').textContent === 'Off');
    const sets = (await h.commands('set_analytics')).map((c) => c.args.enabled);
    assert.deepEqual(sets, [true, false]);
    await dialog.getByText('Close').click();
    await h.finish();
  });
});

describe('OCR-engine banner', () => {
  const needed = { needed: true, downloading: false, sizeBytes: 412000000, url: 'https://engines.example/e.tar.zst', error: null };
  const noRuntime = { ok: false, error: 'The OCR engine (412 MB) is downloading. It\'s needed once, after installing or updating.' };

  test('without a setup status: the plain error banner with the runtime sentence', async () => {
    const h = await openPage(browser, { answers: { runtime_info: { ok: false, error: 'Bundled runtime not found.' },
      runtime_setup_status: { reject: 'x' } } });
    await h.page.waitForSelector('#screen-ocr .banner');
    assert.equal(await h.page.textContent('#screen-ocr .banner'), 'Processing engine not available. Bundled runtime not found.');
    assert.equal(await h.page.getAttribute('#screen-ocr .banner', 'data-tone'), 'error');
    await h.finish();
  });

  test('download: at once downloading on every screen, percentage, unpacking, cancelled is no failure', async () => {
    const h = await openPage(browser, { answers: { runtime_info: noRuntime, runtime_setup_status: needed } });
    const { page } = h;
    const banner = '#screen-ocr .engine-banner';
    await page.waitForSelector(banner);
    assert.equal(await page.textContent(`${banner} .banner-text`), 'The OCR engine (412 MB) needs downloading. It’s needed once, after installing or updating.');
    assert.equal(await page.locator(banner).getByRole('button', { name: 'Load from a file…' }).getAttribute('title'), needed.url);
    await page.evaluate(() => window.__FAKE__.defer('download_runtime'));
    await page.locator(banner).getByRole('button', { name: 'Download', exact: true }).click();
    await page.waitForSelector(`${banner} >> text=Cancel`);
    assert.match(await page.textContent(banner), /^Downloading the OCR engine \(412 MB\) This happens once/);
    await h.emit('app://runtime-progress', { downloaded: 206000000, total: 412000000 });
    await page.waitForSelector(`${banner} >> text=50%`);
    await screenshot(page, 'engine-banner-downloading');
    // Another screen's banner knows too.
    await page.click('.nav-item[data-screen="compress"]');
    await page.waitForSelector('#screen-compress .engine-banner >> text=50%');
    await h.emit('app://runtime-progress', { downloaded: 412000000, total: 412000000 });
    await page.waitForSelector('#screen-compress .engine-banner >> text=Checking and unpacking…');
    await page.click('#screen-compress .engine-banner >> text=Cancel');
    await waitForCalls(page, (c) => c.some((x) => x.cmd === 'cancel_runtime_download'));
    await page.evaluate((st) => {
      window.__FAKE__.handlers.runtime_setup_status = () => ({ ...st, error: 'Cancelled' });
      window.__FAKE__.settle('download_runtime', 'Cancelled', true);
    }, needed);
    await page.locator('#screen-compress .engine-banner').getByRole('button', { name: 'Download', exact: true }).waitFor();
    assert.equal(await page.getAttribute('#screen-compress .engine-banner', 'data-tone'), 'info');
    // A real failure: error banner, Try again.
    await page.evaluate((st) => {
      window.__FAKE__.handlers.runtime_setup_status = () => ({ ...st, error: 'Download failed: timed out' });
    }, needed);
    await h.emit('app://runtime-changed', null);
    await page.waitForSelector('#screen-compress .engine-banner >> text=Try again');
    assert.equal(await page.getAttribute('#screen-compress .engine-banner', 'data-tone'), 'error');
    assert.match(await page.textContent('#screen-compress .engine-banner'), /The OCR engine didn’t download\. Download failed: timed out/);
    await screenshot(page, 'engine-banner-failed');
    await h.finish();
  });

  test('Load from a file imports the chosen archive', async () => {
    const h = await openPage(browser, { answers: { runtime_info: noRuntime, runtime_setup_status: needed } });
    const { page } = h;
    await page.evaluate(() => window.__FAKE__.dialogAnswers.push('/home/ann/engine.tar.zst'));
    await page.click('#screen-ocr .engine-banner >> text=Load from a file…');
    await waitForCalls(page, (c) => c.some((x) => x.cmd === 'import_runtime'));
    const calls = await h.calls();
    const open = calls.find((c) => c.shell === 'dialog.open');
    assert.deepEqual(open.args, { multiple: false, directory: false, filters: [{ name: 'OCR engine', extensions: ['zst'] }] });
    assert.deepEqual(calls.find((c) => c.cmd === 'import_runtime').args, { path: '/home/ann/engine.tar.zst' });
    await h.finish();
  });
});

describe('quit confirmation', () => {
  for (const dark of [false, true]) {
    test(`ignores Escape and the backdrop; Keep working closes, Quit anyway quits${dark ? ' (dark)' : ''}`, async () => {
      const h = await openPage(browser, { dark, hash: 'compress', snapshots: { compress: snapshot([job({ status: 'running', progress: 0.4, stage: 'Compressing' })], { state: 'running' }) } });
      const { page } = h;
      const before = await page.evaluate(() => document.activeElement && document.activeElement.tagName);
      await h.emit('app://confirm-quit', null);
      const dialog = page.getByRole('dialog', { name: 'Files are still being processed' });
      await dialog.waitFor();
      assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Keep working');
      assert.match(await dialog.textContent(), /Files in progress will be restarted next time you open the app\. Queued files are kept\./);
      await screenshot(page, 'quit-modal' + (dark ? '-dark' : ''));
      await page.keyboard.press('Escape');
      await page.mouse.click(20, 760);
      assert.equal(await dialog.count(), 1);
      await dialog.getByText('Keep working').click();
      assert.equal(await dialog.count(), 0);
      assert.equal(await page.evaluate(() => document.activeElement && document.activeElement.tagName), before);
      await h.emit('app://confirm-quit', null);
      await dialog.getByText('Quit anyway').click();
      await waitForCalls(page, (c) => c.some((x) => x.cmd === 'quit_app'));
      await h.finish();
    });
  }
});

describe('info popover', () => {
  test('hover opens, a click pins it, Escape or a scroll closes it; placed inside the window', async () => {
    const h = await openPage(browser, { hash: 'compress' });
    const { page } = h;
    await page.evaluate(() => localStorage.setItem('vrm.settings.advanced', '1'));
    await page.reload();
    await page.waitForFunction(() => document.body.dataset.ready === 'true');
    const screen = page.locator('#screen-compress');
    await screen.getByRole('button', { name: 'About Files at once' }).hover();
    await page.waitForSelector('.popover');
    assert.match(await page.textContent('.popover'), /How many files are processed in parallel/);
    await page.mouse.move(10, 10);
    await page.waitForSelector('.popover', { state: 'detached' });
    await screen.getByRole('button', { name: 'About Files at once' }).click();
    await page.mouse.move(10, 10);
    await page.waitForTimeout(50);
    const box = await page.locator('.popover').boundingBox();
    const vw = 1200;
    assert.ok(box.x >= 8 && box.x + box.width <= vw - 8, JSON.stringify(box));
    assert.equal(Math.round(box.width), 260);
    assert.equal(await page.evaluate(() => document.querySelector('.popover').matches(':popover-open')), true);
    await screenshot(page, 'popover');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.popover', { state: 'detached' });
    await screen.getByRole('button', { name: 'About Files at once' }).click();
    await page.evaluate(() => document.querySelector('#screen-compress .panel-body').dispatchEvent(new Event('scroll')));
    await page.waitForSelector('.popover', { state: 'detached' });
    await h.finish();
  });
});
