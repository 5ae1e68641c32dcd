// The tool screen: the live copy, Start and its settings, banners, adding and dropping,
// filters, keys, selection actions, toasts, and each screen's look.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { job, launch, openPage, screenshot, snapshot, waitForCalls, settingsFor } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const rowIds = (page, tool) => page.$$eval(`#screen-${tool} .row`, (rows) =>
  rows.map((r) => [Number(r.dataset.jobId), r.getBoundingClientRect().top]).sort((a, b) => a[1] - b[1]).map((r) => r[0]));

describe('live copy', () => {
  test('listens to jobs, meta and finished before the snapshot; events keep the order', async () => {
    const h = await openPage(browser, { hash: 'split', snapshots: { split: snapshot([job({ id: 1 }), job({ id: 2 }), job({ id: 3 })]) } });
    const { page } = h;
    const calls = await h.calls();
    const mine = calls.filter((c) => (c.listen && c.listen.startsWith('engine://split/')) ||
      (c.cmd === 'get_snapshot' && c.args.tool === 'split'));
    assert.deepEqual(mine.map((c) => c.listen || c.cmd),
      ['engine://split/jobs', 'engine://split/meta', 'engine://split/finished', 'get_snapshot']);
    await page.waitForSelector('#screen-split .row');
    await h.emit('engine://split/jobs', { upserts: [job({ id: 3, status: 'running', stage: 'Page' }), job({ id: 9 })], removed: [1] });
    await page.waitForSelector('#screen-split .row[data-job-id="9"]');
    await page.waitForSelector('#screen-split .row[data-job-id="1"]', { state: 'detached' });
    assert.deepEqual(await rowIds(page, 'split'), [2, 3, 9]);
    // Process next: only the snapshot it fetches moves the job.
    await page.evaluate(() => {
      window.__FAKE__.snapshots.split = { state: 'idle', fatal: null, settings: null,
        jobs: [{ ...window.__FAKE__.snapshots.split.jobs[0], id: 9 }, { ...window.__FAKE__.snapshots.split.jobs[0], id: 2 },
          { ...window.__FAKE__.snapshots.split.jobs[0], id: 3 }] };
    });
    await page.click('#screen-split .row[data-job-id="9"]');
    await page.click('#screen-split >> text=Process next');
    await waitForCalls(page, (c) => c.filter((x) => x.cmd === 'get_snapshot' && x.args.tool === 'split').length === 2);
    await page.waitForFunction(() => document.querySelector('#screen-split .row[data-job-id="9"]').style.transform === 'translateY(0px)');
    assert.deepEqual((await h.commands('prioritize_jobs'))[0].args, { tool: 'split', ids: [9] });
    await h.emit('engine://split/finished', { done: 3, failed: 0, skipped: 1 });
    await page.waitForSelector('#screen-split .toast >> text=Queue finished — 3 done, 1 skipped');
    assert.equal(await page.getAttribute('#screen-split .toast', 'data-tone'), 'ok');
    await h.finish();
  });

  test('a failed snapshot leaves the screen empty until the next event', async () => {
    const h = await openPage(browser, { hash: 'merge', answers: { get_snapshot: { reject: 'Unknown tool: merge' } } });
    const { page } = h;
    await page.waitForSelector('#screen-merge .drop-zone');
    assert.equal(await page.locator('#screen-merge .settings-panel').count(), 0, 'no panel without meta');
    await h.emit('engine://merge/jobs', { upserts: [job({ id: 4, groupDir: '/home/ann/Scans',
      inputs: ['/home/ann/Scans/a.pdf', '/home/ann/Scans/b.pdf'] })], removed: [] });
    await page.waitForSelector('#screen-merge .row[data-job-id="4"]');
    await h.emit('engine://merge/meta', { state: 'idle', fatal: null, settings: settingsFor('merge') });
    await page.waitForSelector('#screen-merge .settings-panel');
    await h.finish();
  });
});

describe('Start and the settings', () => {
  const queued = (tool) => ({ [tool]: snapshot([job({ id: 1 })]) });

  test('an edit then Start within 300 ms: set_settings with the whole object, start, nothing later', async () => {
    const h = await openPage(browser, { hash: 'compress', snapshots: queued('compress') });
    const { page } = h;
    await page.evaluate(() => localStorage.setItem('vrm.settings.advanced', '1'));
    await page.reload();
    await page.waitForFunction(() => document.body.dataset.ready === 'true');
    // In view before the clock stops: scrolling waits for frames, which a stopped clock holds.
    await page.locator('#compress-parallelFiles').scrollIntoViewIfNeeded();
    // The page's clock stands still: however slow the machine, Start comes within the 300 ms.
    await page.clock.pauseAt(new Date(await page.evaluate(() => Date.now() + 100)));
    await page.fill('#compress-parallelFiles', '5');
    await page.click('#screen-compress .primary-action');
    for (let i = 0; i < 5; i++) await page.clock.runFor(10);
    await waitForCalls(page, (c) => c.some((x) => x.cmd === 'start'));
    await page.clock.runFor(2000);
    await page.clock.resume();
    const sent = (await h.commands()).filter((c) => ['set_settings', 'start'].includes(c.cmd));
    assert.deepEqual(sent.map((c) => c.cmd), ['set_settings', 'start']);
    assert.deepEqual(sent[0].args, { tool: 'compress', settings: { ...settingsFor('compress'), parallelFiles: 5 } });
    // A meta event that echoes the old value while nothing is pending replaces the copy.
    await h.emit('engine://compress/meta', { state: 'running', fatal: null, settings: { ...settingsFor('compress'), parallelFiles: 4 } });
    await page.click('#compress-maxRetries');
    await page.waitForFunction(() => document.querySelector('#compress-parallelFiles').value === '4');
    await h.finish();
  });

  test('a meta event never overwrites an edit waiting to be sent; the timer sends it once', async () => {
    const h = await openPage(browser, { hash: 'ocr', snapshots: queued('ocr') });
    const { page } = h;
    await page.click('#screen-ocr .advanced-toggle');
    await page.fill('#ocr-jobsPerFile', '2.6');
    await h.emit('engine://ocr/meta', { state: 'idle', fatal: null, settings: settingsFor('ocr') });
    await page.click('#ocr-maxRetries');
    assert.equal(await page.inputValue('#ocr-jobsPerFile'), '3');
    await page.clock.runFor(400);
    await waitForCalls(page, (c) => c.some((x) => x.cmd === 'set_settings'));
    await page.clock.runFor(2000);
    const sets = await h.commands('set_settings');
    assert.equal(sets.length, 1);
    assert.equal(sets[0].args.settings.jobsPerFile, 3);
    await h.finish();
  });

  test('a refused set_settings is toasted and start is not called; a refused start is toasted', async () => {
    const h = await openPage(browser, { hash: 'split', snapshots: queued('split'),
      answers: { set_settings: { reject: 'Invalid settings: invalid type' }, start: { reject: 'Choose an output folder first.' } } });
    const { page } = h;
    await page.click('#screen-split .advanced-toggle');
    await page.fill('#split-parallelFiles', '3');
    await page.click('#screen-split .primary-action');
    await page.waitForSelector('#screen-split .toast >> text=Invalid settings: invalid type');
    assert.equal(await page.getAttribute('#screen-split .toast', 'data-tone'), 'error');
    assert.equal((await h.commands('start')).length, 0);
    await page.evaluate(() => { window.__FAKE__.handlers.set_settings = () => null; });
    await page.click('#screen-split .primary-action');
    await page.waitForSelector('#screen-split .toast >> text=Choose an output folder first.');
    assert.equal((await h.commands('start')).length, 1);
    await h.finish();
  });

  test('the toolbar follows the engine state; a restart with queued work shows the waiting banner', async () => {
    const h = await openPage(browser, { hash: 'extract', snapshots: { extract: snapshot(
      [job({ id: 1, message: 'Interrupted — will restart' }), job({ id: 2 }), job({ id: 3, status: 'failed', attempts: 1 })],
      { state: 'paused' }) } });
    const { page } = h;
    const banner = page.locator('#screen-extract .banner');
    await banner.waitFor();
    assert.equal(await banner.textContent(), '2 files waiting from your last session. Press Resume to continue.');
    assert.equal(await page.textContent('#screen-extract .primary-action'), 'Resume');
    assert.equal(await page.isDisabled('#screen-extract >> text=Stop'), false);
    await page.click('#screen-extract .primary-action');
    await h.emit('engine://extract/meta', { state: 'running', fatal: null, settings: settingsFor('extract') });
    await page.waitForSelector('#screen-extract .primary-action >> text=Pause');
    assert.equal(await banner.count(), 0);
    assert.equal(await page.getAttribute('#screen-extract .primary-action', 'title'), 'Suspend all work immediately');
    await page.click('#screen-extract .primary-action');
    await h.emit('engine://extract/meta', { state: 'paused', fatal: 'The OCR engine is incomplete: /x', settings: settingsFor('extract') });
    await page.waitForSelector('#screen-extract .banner >> text=Queue paused:');
    assert.equal(await page.textContent('#screen-extract .banner'), 'Queue paused: The OCR engine is incomplete: /x');
    const calls = (await h.commands()).filter((c) => ['start', 'pause'].includes(c.cmd)).map((c) => c.cmd);
    assert.deepEqual(calls, ['start', 'pause']);
    await page.click('#screen-extract >> text=Retry failed');
    await waitForCalls(page, (c) => c.some((x) => x.cmd === 'retry_failed'));
    assert.equal(await page.isDisabled('#screen-extract >> text=Clear finished'), true);
    await page.click('#screen-extract >> text=Clear all');
    await waitForCalls(page, (c) => c.some((x) => x.cmd === 'clear_jobs'));
    assert.deepEqual((await h.commands('clear_jobs'))[0].args.statuses, ['queued', 'done', 'skipped', 'cancelled', 'failed']);
    await h.finish();
  });
});

describe('adding and dropping', () => {
  test('dialogs add a list; the toast counts; drops reach only the visible screen', async () => {
    const h = await openPage(browser, { hash: 'ocr',
      answers: { add_paths: { added: 1, duplicates: 1, ignored: 1 } } });
    const { page } = h;
    await page.evaluate(() => window.__FAKE__.dialogAnswers.push(null, ['/home/ann/a.pdf'], ['/home/ann/dir']));
    await page.click('#screen-ocr .toolbar >> text=Add files');
    await page.click('#screen-ocr .toolbar >> text=Add files');
    await page.click('#screen-ocr .toolbar >> text=Add folder');
    await waitForCalls(page, (c) => c.filter((x) => x.cmd === 'add_paths').length === 2);
    const opens = (await h.calls()).filter((c) => c.shell === 'dialog.open').map((c) => c.args);
    assert.deepEqual(opens[0], { multiple: true, directory: false, filters: [{ name: 'PDF', extensions: ['pdf', 'PDF'] }] });
    assert.deepEqual(opens[2], { multiple: true, directory: true });
    assert.deepEqual((await h.commands('add_paths')).map((c) => c.args),
      [{ tool: 'ocr', paths: ['/home/ann/a.pdf'] }, { tool: 'ocr', paths: ['/home/ann/dir'] }]);
    await page.waitForSelector('#screen-ocr .toast >> text=Added 1 PDF · 1 already in list · 1 not PDFs');

    // A drag over the empty list highlights the drop zone; a drop adds to the visible screen only.
    await h.emit('shell://drag-enter', { position: { x: 500, y: 400 } });
    await page.waitForSelector('#screen-ocr .drop-zone.dragging');
    await screenshot(page, 'ocr-drop-zone-dragging');
    await h.emit('shell://drag-leave', null);
    await page.waitForSelector('#screen-ocr .drop-zone:not(.dragging)');
    await h.emit('shell://drag-drop', { paths: ['/home/ann/dropped.pdf'], position: { x: 5, y: 5 } });
    await waitForCalls(page, (c) => c.filter((x) => x.cmd === 'add_paths').length === 3);
    await page.evaluate(() => { window.__FAKE__.handlers.add_paths = () => { throw 'No such file'; }; });
    await h.emit('shell://drag-drop', { paths: [], position: { x: 5, y: 5 } });
    await page.waitForTimeout(50);
    const adds = await h.commands('add_paths');
    assert.equal(adds.length, 3, 'an empty drop does nothing');
    assert.deepEqual(adds.map((c) => c.args.tool), ['ocr', 'ocr', 'ocr']);
    await h.emit('shell://drag-drop', { paths: ['/x.pdf'], position: { x: 5, y: 5 } });
    await page.waitForSelector('#screen-ocr .toast >> text=No such file');
    await h.finish();
  });

  test('the overlay covers the list while dragging; toasts sit lower right, let clicks through and leave after 5 s', async () => {
    const jobs = Array.from({ length: 8 }, (_, i) => job({ id: 100 + i }));
    const h = await openPage(browser, { hash: 'compress', snapshots: { compress: snapshot(jobs) } });
    const { page } = h;
    await page.waitForSelector('#screen-compress .row');
    await h.emit('shell://drag-over', { position: { x: 500, y: 400 } });
    const overlay = await page.locator('#screen-compress .drop-overlay').boundingBox();
    const list = await page.locator('#screen-compress .table-wrap').boundingBox();
    assert.deepEqual([overlay.x, overlay.y, overlay.width, overlay.height].map(Math.round),
      [list.x, list.y, list.width, list.height].map(Math.round));
    assert.equal(await page.textContent('#screen-compress .drop-overlay'), 'Drop to add PDFs');
    await screenshot(page, 'compress-drop-overlay');
    await h.emit('shell://drag-leave', null);
    // From here the page's clock moves only when the test moves it.
    await page.clock.pauseAt(new Date(await page.evaluate(() => Date.now() + 1000)));
    await h.emit('engine://compress/finished', { done: 5, failed: 2, skipped: 0 });
    const toast = page.locator('#screen-compress .toast');
    await toast.waitFor();
    assert.equal(await toast.getAttribute('data-tone'), 'warn');
    const box = await toast.boundingBox();
    assert.ok(Math.abs(1200 - 18 - (box.x + box.width)) <= 1 && Math.abs(780 - 18 - (box.y + box.height)) <= 1, JSON.stringify(box));
    assert.ok(box.width <= 440);
    // A click where the toast is still reaches what lies under it.
    const under = await page.evaluate(([x, y]) => document.elementFromPoint(x, y).closest('.toast'), [box.x + 5, box.y + 5]);
    assert.equal(under, null);
    await page.clock.runFor(4900);
    assert.equal(await toast.count(), 1);
    await page.clock.runFor(200);
    await toast.waitFor({ state: 'detached' });
    await h.finish();
  });
});

describe('filters, keys and selection', () => {
  const mixed = () => [
    job({ id: 1, input: '/home/ann/a/Invoice-1.pdf' }), job({ id: 2, status: 'running', input: '/home/ann/a/invoice-2.pdf' }),
    job({ id: 3, status: 'paused' }), job({ id: 4, status: 'done', output: '/home/ann/a/x.pdf' }),
    job({ id: 5, status: 'failed', message: 'Broken' }), job({ id: 6, status: 'skipped' }), job({ id: 7, status: 'cancelled' }),
  ];

  test('filter counts ignore the name filter; the selection follows the filtered list', async () => {
    const h = await openPage(browser, { hash: 'split', snapshots: { split: snapshot(mixed(), { state: 'running' }) } });
    const { page } = h;
    await page.waitForSelector('#screen-split .row');
    const counts = () => page.$$eval('#screen-split .segment', (s) => s.map((b) => b.textContent));
    assert.deepEqual(await counts(), ['All 7', 'Queued 1', 'Processing 2', 'Done 1', 'Failed 1', 'Skipped 2']);
    await page.fill('#screen-split .search', '  INVOICE ');
    await page.waitForFunction(() => document.querySelectorAll('#screen-split .row').length === 2);
    assert.deepEqual(await counts(), ['All 7', 'Queued 1', 'Processing 2', 'Done 1', 'Failed 1', 'Skipped 2']);
    await page.fill('#screen-split .search', '');
    await page.click('#screen-split .row[data-job-id="1"]');
    await page.click('#screen-split .row[data-job-id="5"]');
    assert.equal(await page.textContent('#screen-split .selection-count'), '2 selected');
    await page.keyboard.press('Escape');
    await page.click('#screen-split [data-filter="skipped"]');
    await page.waitForFunction(() => document.querySelectorAll('#screen-split .row').length === 2);
    await page.click('#screen-split .row[data-job-id="6"]');
    await page.click('#screen-split .row[data-job-id="7"]');
    await h.emit('engine://split/jobs', { upserts: [job({ id: 7, status: 'queued' })], removed: [] });
    await page.waitForFunction(() => document.querySelector('#screen-split .selection-count')?.textContent === '1 selected');
    await h.finish();
  });

  test('keys work only on the visible screen and never from a field', async () => {
    const h = await openPage(browser, { hash: 'compress',
      snapshots: { compress: snapshot(mixed()), ocr: snapshot([job({ id: 50 })]) } });
    const { page } = h;
    await page.waitForSelector('#screen-compress .row');
    await page.click('#screen-compress .search');
    await page.keyboard.type('inv');
    await page.keyboard.press('Control+A');
    assert.deepEqual(await page.evaluate(() => [document.activeElement.selectionStart, document.activeElement.selectionEnd]), [0, 3]);
    assert.equal(await page.locator('#screen-compress .selection-bar').count(), 0, 'Ctrl+A in the field selects its text');
    await page.fill('#screen-compress .search', '');
    await page.click('#screen-compress .summary');
    await page.keyboard.press('Control+A');
    await page.waitForSelector('#screen-compress .selection-bar');
    assert.equal(await page.textContent('#screen-compress .selection-count'), '7 selected');
    const can = await page.$$eval('#screen-compress .selection-bar button', (b) => b.map((x) => [x.textContent, x.disabled]));
    assert.deepEqual(can, [['Process next', false], ['Re-run', false], ['Cancel', false], ['Remove', false], ['Clear selection', false]]);
    assert.equal(await page.evaluate(() => window.getSelection().toString()), '', 'the page\'s select-all is suppressed');
    await page.keyboard.press('Delete');
    await waitForCalls(page, (c) => c.some((x) => x.cmd === 'remove_jobs'));
    assert.deepEqual((await h.commands('remove_jobs'))[0].args, { tool: 'compress', ids: [1, 2, 3, 4, 5, 6, 7] });
    await page.keyboard.press('Escape');
    await page.waitForSelector('#screen-compress .selection-bar', { state: 'detached' });
    // The hidden OCR screen took none of it.
    await page.click('.nav-item[data-screen="ocr"]');
    assert.equal(await page.locator('#screen-ocr .selection-bar').count(), 0);
    await page.keyboard.press('Control+A');
    await page.waitForSelector('#screen-ocr .selection-bar');
    await page.click('.nav-item[data-screen="compress"]');
    assert.equal(await page.locator('#screen-compress .selection-bar').count(), 0);
    await page.click('.nav-item[data-screen="ocr"]');
    assert.equal(await page.textContent('#screen-ocr .selection-count'), '1 selected', 'a hidden screen keeps its selection');
    await h.finish();
  });
});

describe('how the screens look', () => {
  const TOOLS = ['ocr', 'merge', 'split', 'compress', 'extract'];
  const running = (tool) => [
    job({ status: 'done', output: `/home/ann/Scans/Quarterly report_${tool}.pdf`, input: '/home/ann/Scans/Quarterly report.pdf',
      sizeBytes: 2400000, outputSize: 1100000, activeMs: 8300, attempts: 1, pages: 12, message: 'Done' }),
    job({ status: 'running', input: '/home/ann/Scans/2024/Bank statement – März.pdf', stage: 'Page', stageCurrent: 3, stageTotal: 9,
      progress: 0.37, activeMs: 15000, attempts: 1, pages: 9 }),
    job({ status: 'running', input: '/home/ann/Scans/contract.pdf', stage: null, progress: 0, attempts: 1 }),
    ...Array.from({ length: 6 }, (_, i) => job({ input: `/home/ann/Scans/batch/scan_${String(i + 1).padStart(3, '0')}.pdf` })),
  ];
  const failures = () => [
    job({ status: 'failed', input: '/home/ann/Scans/locked.pdf', attempts: 1, errorKind: 'encrypted', message: 'This PDF is password-protected.' }),
    job({ status: 'failed', input: '/home/ann/Scans/broken.pdf', attempts: 3, errorKind: 'invalid_input', message: 'The file is not a readable PDF (truncated or damaged).' }),
    job({ status: 'skipped', input: '/home/ann/Scans/has-text.pdf', attempts: 1, errorKind: 'already_has_text', message: 'Already has text' }),
    job({ status: 'done', input: '/home/ann/Scans/fine.pdf', output: '/home/ann/Scans/fine_out.pdf', attempts: 1, warnings: 2, activeMs: 64000, sizeBytes: 500000, outputSize: 510000 }),
  ];
  // On Merge every job is a group of files, named after its folder.
  const asGroup = (j) => ({ ...j, inputs: [j.input, j.input.replace(/\.pdf$/, ' (2).pdf')],
    name: j.input.slice(j.input.lastIndexOf('/') + 1).replace(/\.pdf$/, ''), groupDir: j.input.replace(/\.pdf$/, '') });
  for (const dark of [false, true]) {
    test(`each tool empty, running and with failures${dark ? ', dark' : ''}`, async () => {
      for (const tool of TOOLS) {
        for (const [kind, jobs, state] of [['empty', [], 'idle'], ['running', running(tool), 'running'], ['failures', failures(), 'idle']]) {
          const list = tool === 'merge' ? jobs.map(asGroup) : jobs;
          const h = await openPage(browser, { dark, hash: tool, snapshots: { [tool]: snapshot(list, { state }) } });
          await h.page.waitForTimeout(30);
          await screenshot(h.page, `${tool}-${kind}${dark ? '-dark' : ''}`);
          // Nothing of the list pane spills out of it, and the rows keep their height.
          const spill = await h.page.$$eval(`#screen-${tool} .row`, (rows) => rows.filter((r) => r.getBoundingClientRect().height !== 62).length);
          assert.equal(spill, 0);
          await h.finish();
        }
      }
    });
  }

  test('a 1000 px window: the settings panel floats over the list at the right', async () => {
    for (const dark of [false, true]) {
      const h = await openPage(browser, { dark, hash: 'compress', viewport: { width: 1000, height: 700 },
        snapshots: { compress: snapshot(running('compress'), { state: 'running' }) } });
      const { page } = h;
      const panel = await page.locator('#screen-compress .settings-panel').boundingBox();
      const list = await page.locator('#screen-compress .list-pane').boundingBox();
      assert.ok(panel.x + panel.width > list.x + list.width - 2, 'over the list, at its right edge');
      assert.equal(Math.round(panel.width), 320);
      await screenshot(page, `window-1000${dark ? '-dark' : ''}`);
      await page.click('#screen-compress .settings-toggle');
      await page.waitForSelector('#screen-compress .settings-panel', { state: 'detached' });
      assert.equal(await page.getAttribute('#screen-compress .settings-toggle', 'aria-pressed'), 'false');
      await h.finish();
    }
  });

  test('focus outlines show on keyboard focus', async () => {
    const h = await openPage(browser, { hash: 'ocr', snapshots: { ocr: snapshot([job()]) } });
    const { page } = h;
    await page.click('#screen-ocr .screen-subtitle');
    await page.keyboard.press('Tab');
    const styles = await page.evaluate(() => {
      const el = document.activeElement;
      const cs = getComputedStyle(el);
      return { tag: el.tagName, outline: cs.outlineStyle, shadow: cs.boxShadow };
    });
    assert.equal(styles.tag, 'BUTTON');
    assert.ok(styles.outline !== 'none' || styles.shadow !== 'none', JSON.stringify(styles));
    await h.finish();
  });
});
