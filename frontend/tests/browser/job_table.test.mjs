// The job table and the job log: selection, virtualised rows at volume, row actions and
// send-to, progress bars, and the log's polling and Copy.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { job, launch, openPage, screenshot, settingsFor, snapshot, waitForCalls } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const selectedIds = (page, tool) => page.$$eval(`#screen-${tool} .row.selected`, (r) => r.map((x) => Number(x.dataset.jobId)).sort((a, b) => a - b));

describe('selection', () => {
  test('Shift ranges take the anchor\'s current state, both ways; actions never select', async () => {
    const jobs = Array.from({ length: 8 }, (_, i) => job({ id: i + 1, status: i === 7 ? 'failed' : 'queued' }));
    const h = await openPage(browser, { hash: 'split', snapshots: { split: snapshot(jobs) } });
    const { page } = h;
    const row = (id) => `#screen-split .row[data-job-id="${id}"]`;
    await page.click(row(3));
    await page.click(row(6), { modifiers: ['Shift'] });
    assert.deepEqual(await selectedIds(page, 'split'), [3, 4, 5, 6]);
    await page.click(row(1), { modifiers: ['Shift'] });
    assert.deepEqual(await selectedIds(page, 'split'), [1, 2, 3, 4, 5, 6]);
    await page.click(row(3));
    await page.click(row(5), { modifiers: ['Shift'] });
    assert.deepEqual(await selectedIds(page, 'split'), [1, 2, 6]);
    await page.click(`${row(8)} [data-action="retry"]`);
    await waitForCalls(page, (c) => c.some((x) => x.cmd === 'retry_jobs'));
    assert.deepEqual(await selectedIds(page, 'split'), [1, 2, 6]);
    const head = '#screen-split .head-check';
    assert.equal(await page.evaluate((s) => document.querySelector(s).indeterminate, head), true);
    assert.equal(await page.getAttribute(head, 'aria-label'), 'Select all');
    await page.click(head);
    assert.deepEqual(await selectedIds(page, 'split'), [1, 2, 3, 4, 5, 6, 7, 8]);
    assert.equal(await page.getAttribute(head, 'title'), 'Deselect all');
    await page.click(head);
    assert.deepEqual(await selectedIds(page, 'split'), []);
    await h.finish();
  });

  test('5,000 jobs: bounded rows, the last one reachable, the header checkbox over all', async () => {
    const jobs = Array.from({ length: 5000 }, (_, i) => job({ id: i + 1, input: `/home/ann/big/file-${i + 1}.pdf` }));
    const h = await openPage(browser, { hash: 'ocr', snapshots: { ocr: snapshot(jobs) } });
    const { page } = h;
    await page.waitForSelector('#screen-ocr .row');
    const body = '#screen-ocr .table-body';
    const view = await page.$eval(body, (b) => b.clientHeight);
    const bound = Math.ceil(view / 62) + 1 + 24;
    assert.ok(await page.locator('#screen-ocr .row').count() <= bound);
    assert.equal(await page.$eval('#screen-ocr .table-rows', (r) => r.style.height), `${5000 * 62}px`);
    await page.$eval(body, (b) => { b.scrollTop = b.scrollHeight; });
    await page.waitForSelector('#screen-ocr .row[data-job-id="5000"]');
    assert.ok(await page.locator('#screen-ocr .row').count() <= bound);
    const last = await page.locator('#screen-ocr .row[data-job-id="5000"]').boundingBox();
    const pane = await page.locator(body).boundingBox();
    assert.ok(last.y + last.height <= pane.y + pane.height + 1, 'the last row is in view');
    await page.click('#screen-ocr .row[data-job-id="5000"]');
    await page.click('#screen-ocr .head-check');
    assert.equal(await page.textContent('#screen-ocr .selection-count'), '5,000 selected');
    // Another screen and back: the place in the list is kept.
    await page.click('.nav-item[data-screen="merge"]');
    await page.click('.nav-item[data-screen="ocr"]');
    await page.waitForSelector('#screen-ocr .row[data-job-id="5000"]');
    assert.ok((await page.$eval(body, (b) => b.scrollTop)) > 300000);
    await h.finish();
  });
});

describe('rows and their actions', () => {
  test('cells, bars that track the progress, and a paused queue\'s colour', async () => {
    const jobs = [
      job({ id: 1, status: 'running', stage: 'Page', stageCurrent: 2.5, stageTotal: 10, progress: 0.25, attempts: 2, activeMs: 61000 }),
      job({ id: 2, status: 'running', progress: 0.8, attempts: 1 }),
      job({ id: 3, status: 'done', sizeBytes: 1000000, outputSize: 400000, output: '/home/ann/o/c.pdf', attempts: 1 }),
    ];
    const h = await openPage(browser, { hash: 'compress', snapshots: { compress: snapshot(jobs, { state: 'running' }) } });
    const { page } = h;
    const r = (id) => `#screen-compress .row[data-job-id="${id}"]`;
    await page.waitForSelector(r(1));
    assert.equal(await page.textContent(`${r(1)} .status-line`), 'ProcessingPage · 3/101m 01stry 2');
    assert.equal(await page.textContent(`${r(2)} .status-line`), 'ProcessingStarting…');
    assert.equal(await page.textContent(`${r(3)} [data-column="compressSize"]`), '977 KB → 391 KB-60%');
    assert.equal(await page.textContent(`${r(3)} .file-path`), '\u200e→ ~/o/c.pdf\u200e');
    const ratio = (id) => page.$eval(`${r(id)} .row-bar`, (bar) =>
      bar.querySelector('.row-bar-fill').getBoundingClientRect().width / bar.getBoundingClientRect().width);
    await page.waitForTimeout(300);
    assert.ok(Math.abs((await ratio(1)) - 0.25) < 0.01);
    assert.ok(Math.abs((await ratio(2)) - 0.8) < 0.01);
    assert.equal(await page.$eval(`${r(1)} .row-bar-fill`, (f) => getComputedStyle(f).transitionDuration), '0.25s');
    await h.emit('engine://compress/meta', { state: 'paused', fatal: null, settings: null });
    await page.waitForSelector(`${r(1)} .row-bar.paused`);
    await h.finish();
  });

  test('Open, Show in Files, double-click, and send-to switch at once without a toast', async () => {
    const jobs = [
      job({ id: 1, status: 'done', output: '/home/ann/parts', outputs: ['/home/ann/parts/a_01.pdf', '/home/ann/parts/a_02.pdf'], attempts: 1 }),
      job({ id: 2, status: 'done', output: '/home/ann/one_01.pdf', outputs: ['/home/ann/one_01.pdf'], attempts: 1 }),
    ];
    const h = await openPage(browser, { hash: 'split', snapshots: { split: snapshot(jobs) },
      answers: { reveal_path: { reject: 'No such file or directory' } } });
    const { page } = h;
    const r = (id) => `#screen-split .row[data-job-id="${id}"]`;
    await page.hover(r(1));
    assert.equal(await page.getAttribute(`${r(1)} [data-action="reveal"]`, 'title'), 'Show in Files');
    await page.click(`${r(1)} [data-action="reveal"]`);
    await page.hover(r(2));
    await page.click(`${r(2)} [data-action="reveal"]`);
    await page.click(`${r(2)} [data-action="open"]`);
    await page.dblclick(`${r(1)} .cell-file`);
    await waitForCalls(page, (c) => c.filter((x) => x.cmd === 'open_path').length === 3);
    const opened = (await h.commands()).filter((c) => ['open_path', 'reveal_path'].includes(c.cmd)).map((c) => [c.cmd, c.args.path]);
    assert.deepEqual(opened, [['open_path', '/home/ann/parts'], ['reveal_path', '/home/ann/one_01.pdf'],
      ['open_path', '/home/ann/one_01.pdf'], ['open_path', '/home/ann/parts']]);
    await page.waitForSelector('#screen-split .toast[data-tone="error"] >> text=No such file or directory');
    assert.deepEqual(await selectedIds(page, 'split'), [], 'a double-click\'s two clicks toggle back');
    await page.hover(r(1));
    await page.click(`${r(1)} [title="Send the parts to Merge"]`);
    await page.waitForSelector('#screen-merge:not([hidden])');
    await waitForCalls(page, (c) => c.some((x) => x.cmd === 'add_paths'));
    assert.deepEqual((await h.commands('add_paths'))[0].args, { tool: 'merge', paths: ['/home/ann/parts/a_01.pdf', '/home/ann/parts/a_02.pdf'] });
    await page.waitForTimeout(100);
    assert.equal(await page.locator('#screen-merge .toast').count(), 0);
    await h.finish();
  });
});

describe('the table when room is short', () => {
  const folder = '/home/ann/Clients/Northwind Holdings Limited/Matters/2024 Annual Review/Scans/incoming';
  const states = ['queued', 'running', 'done', 'failed', 'skipped', 'paused'];
  const jobsFor = (tool) => states.map((status, i) => job({
    id: i + 1, status, input: `${folder}/contract-scan-${i + 1}-final-version.pdf`, progress: 0.4, stage: 'Page',
    stageCurrent: 2, stageTotal: 9, attempts: 2, activeMs: 60000, pages: 12, outputSize: 500000,
    output: status === 'done' ? `${folder}/contract_ocr.pdf` : null,
    message: status === 'failed' ? 'The worker crashed while reading page 4 of the file' : null,
    ...(tool === 'merge' ? { input: null, name: `Group ${i + 1}`, inputs: ['/a/x.pdf', '/a/y.pdf'], groupDir: folder } : {}),
  }));

  // Boxes of what must be seen whole, measured in the page: each inside its frame and the viewport.
  const cutOff = (page, frameSel, partsSel) => page.evaluate(([f, p]) => {
    const frame = document.querySelector(f).getBoundingClientRect();
    return [...document.querySelectorAll(p)].filter((e) => !e.hidden && e.getClientRects().length > 0)
      .map((e) => [e.textContent || e.title, e.getBoundingClientRect()])
      .filter(([, b]) => b.left < frame.left - 0.5 || b.right > frame.right + 0.5 || b.right > innerWidth
        || b.top < frame.top - 0.5 || b.bottom > frame.bottom + 0.5)
      .map(([name]) => name);
  }, [frameSel, partsSel]);
  // Actions of the rows that show them which lie over their own row's status chip.
  const overChip = (page, s) => page.$$eval(`${s} .row`, (rows) => rows.flatMap((r) => {
    const chip = r.querySelector('.chip').getBoundingClientRect();
    return [...r.querySelectorAll('.row-action')].filter((b) => !b.hidden && getComputedStyle(b).visibility === 'visible')
      .map((b) => b.getBoundingClientRect())
      .filter((b) => b.left < chip.right && b.right > chip.left && b.top < chip.bottom && b.bottom > chip.top)
      .map(() => r.dataset.jobId);
  }));
  const sideways = (page, s) => page.$eval(`${s} .table`, (t) => t.scrollWidth - t.clientWidth);
  const rowTop = (page, s, id) => page.$eval(`${s} .row[data-job-id="${id}"]`, (r) => r.getBoundingClientRect().top);

  // The tool's screen with its six rows, once `panel` (the panel beside the list) shows.
  const openScreen = async (tool, width, dark, panel) => {
    const h = await openPage(browser, { dark, viewport: { width, height: 760 }, hash: tool,
      snapshots: { [tool]: snapshot(jobsFor(tool), { state: 'running', settings: settingsFor(tool) }) } });
    const S = `#screen-${tool}`;
    await h.page.waitForSelector(`${S} ${panel}`);
    await h.page.waitForSelector(`${S} .row[data-job-id="3"]`);
    return { h, page: h.page, S };
  };

  for (const width of [1000, 1200, 1440]) {
    for (const dark of [false, true]) {
      const name = `${width} px${dark ? ', dark' : ''}`;
      test(`beside the settings panel every control shows whole and a click moves no row (${name})`, async () => {
        const { h, page, S } = await openScreen('ocr', width, dark, '.settings-panel');
        const before = await rowTop(page, S, 3);
        await page.click(`${S} .row[data-job-id="3"] .cell-file`);
        await page.waitForSelector(`${S} .selection-bar`);
        assert.equal(await rowTop(page, S, 3), before, 'the rows stay put when the selection bar comes');
        assert.deepEqual(await cutOff(page, `${S} .selection-bar`, `${S} .selection-bar > *:not(.toolbar-space)`), []);
        assert.deepEqual(await cutOff(page, `${S} .table`, `${S} .row.selected .row-action`), []);
        assert.deepEqual(await cutOff(page, `${S} .table`, `${S} .row .chip`), []);
        assert.equal(await sideways(page, S), 0, 'no sideways scroll');
        assert.deepEqual(await overChip(page, S), []);
        assert.equal(await page.getAttribute(`${S} .selection-bar .btn >> nth=0`, 'title'), 'Process next');
        await screenshot(page, `table-room-ocr-${width}${dark ? '-dark' : ''}`);
        await h.finish();
      });

      test(`beside the merge editor the status stays in sight without sideways scroll (${name})`, async () => {
        const { h, page, S } = await openScreen('merge', width, dark, '.side-panel');
        assert.equal(await sideways(page, S), 0, 'no sideways scroll');
        assert.deepEqual(await cutOff(page, `${S} .table`, `${S} .row .chip, ${S} .head-status`), []);
        const before = await rowTop(page, S, 3);
        await page.click(`${S} .row[data-job-id="3"] .file-name`);
        await page.waitForSelector(`${S} .selection-bar`);
        assert.equal(await rowTop(page, S, 3), before, 'the rows stay put when the selection bar comes');
        assert.deepEqual(await cutOff(page, `${S} .table`, `${S} .row.selected .row-action, ${S} .row .chip`), []);
        assert.deepEqual(await overChip(page, S), [], 'the actions leave the status chip in view');
        await screenshot(page, `table-room-merge-${width}${dark ? '-dark' : ''}`);
        await h.finish();
      });
    }
  }
});

describe('job log', () => {
  for (const dark of [false, true]) {
    test(`polls while active, once after, then stops; Copy; colours; gone with its job${dark ? ' (dark)' : ''}`, async () => {
      const running = job({ id: 7, status: 'running', input: '/home/ann/Scans/report.pdf', attempts: 1, stage: 'Page', progress: 0.3 });
      const h = await openPage(browser, { dark, hash: 'ocr', snapshots: { ocr: snapshot([running], { state: 'running' }) } });
      const { page } = h;
      await page.evaluate(() => {
        let n = 0;
        window.__FAKE__.handlers.job_log = () => {
          n += 1;
          return ['── attempt 1: /home/ann/Scans/report.pdf', '── output: /home/ann/Scans/report_ocr.pdf',
            '[INFO] Starting OCR', '[WARNING] Page 2 is rotated', '[stderr] tesseract: note',
            ...Array.from({ length: n }, (_, i) => `[INFO] page ${i + 1} done`),
            ...(n > 3 ? ['[ERROR] Could not read page 4', '[FAILED] The worker crashed'] : [])];
        };
      });
      await page.hover('#screen-ocr .row');
      await page.click('#screen-ocr [data-action="log"]');
      const dialog = page.getByRole('dialog', { name: 'report.pdf' });
      await dialog.waitFor();
      const logCalls = async () => (await h.commands('job_log')).length;
      await waitForCalls(page, (c) => c.filter((x) => x.cmd === 'job_log').length === 1);
      // From here the page's clock moves only when the test moves it.
      await page.clock.pauseAt(new Date(await page.evaluate(() => Date.now() + 100)));
      assert.equal(await logCalls(), 1);
      await page.clock.runFor(1000);
      await waitForCalls(page, (c) => c.filter((x) => x.cmd === 'job_log').length === 2);
      await page.clock.runFor(1000);
      await waitForCalls(page, (c) => c.filter((x) => x.cmd === 'job_log').length === 3);
      await h.emit('engine://ocr/jobs', { upserts: [{ ...running, status: 'failed', message: 'The worker crashed' }], removed: [] });
      await page.clock.runFor(50);
      await waitForCalls(page, (c) => c.filter((x) => x.cmd === 'job_log').length === 4);
      await page.clock.runFor(5000);
      assert.equal(await logCalls(), 4);
      await page.clock.resume();
      await page.waitForSelector('.log-view .log-error');
      const kinds = await page.$$eval('.log-line', (l) => l.map((x) => x.className.replace('log-line log-', '')));
      assert.deepEqual(kinds, ['heading', 'heading', 'plain', 'warn', 'plain', 'plain', 'plain', 'plain', 'plain', 'error', 'error']);
      assert.equal(await page.getAttribute('.log-view .banner', 'data-tone'), 'error');
      assert.equal(await page.textContent('.log-view .banner'), 'The worker crashed');
      const box = await page.$eval('.log-box', (b) => [b.scrollTop + b.clientHeight, b.scrollHeight]);
      assert.ok(Math.abs(box[0] - box[1]) <= 1, 'scrolled to the end');
      await screenshot(page, 'log-view' + (dark ? '-dark' : ''));
      await dialog.getByRole('button', { name: 'Copy' }).click();
      const text = await page.evaluate(() => navigator.clipboard.readText());
      assert.equal(text.split('\n').length, 11);
      assert.ok(text.startsWith('── attempt 1: /home/ann/Scans/report.pdf\n── output:'));
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
      // Opened again and removed from the list: the view goes.
      await page.hover('#screen-ocr .row');
      await page.click('#screen-ocr [data-action="log"]');
      await dialog.waitFor();
      await h.emit('engine://ocr/jobs', { upserts: [], removed: [7] });
      await dialog.waitFor({ state: 'detached' });
      await h.finish();
    });
  }

  test('a queued job that never ran has no Log; an empty log says so; the backdrop closes', async () => {
    const h = await openPage(browser, { hash: 'extract', snapshots: { extract: snapshot([
      job({ id: 1 }), job({ id: 2, status: 'skipped', attempts: 1, message: 'No text layer', errorKind: 'no_text' })]) } });
    const { page } = h;
    await page.hover('#screen-extract .row[data-job-id="1"]');
    assert.equal(await page.locator('#screen-extract .row[data-job-id="1"] [data-action="log"]:not([hidden])').count(), 0);
    assert.equal(await page.locator('#screen-extract .row[data-job-id="2"] [title="Send to Bulk OCR"]:not([hidden])').count(), 1);
    await page.hover('#screen-extract .row[data-job-id="2"]');
    await page.click('#screen-extract .row[data-job-id="2"] [data-action="log"]');
    await page.waitForSelector('.log-empty');
    assert.equal(await page.textContent('.log-empty'), 'No log output (logs are kept for this session only).');
    assert.equal(await page.getAttribute('.log-view .banner', 'data-tone'), 'info');
    await page.mouse.click(5, 5);
    await page.waitForSelector('.log-view', { state: 'detached' });
    await h.finish();
  });
});
