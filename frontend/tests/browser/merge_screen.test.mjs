// The merge screen: where the group editor goes, the shared page counts, the order changes
// with their rollback, pointer dragging and its drop line, Save as…, locked groups and the
// start check.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { job, launch, openPage, screenshot, snapshot, waitForCalls } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const S = '#screen-merge';
const A = ['/home/ann/in/a.pdf', '/home/ann/in/b.pdf', '/home/ann/in/c.pdf', '/home/ann/in/d.pdf'];
const group = (over = {}) => {
  const inputs = over.inputs || A;
  return job({ name: null, input: inputs[0], inputs, sizeBytes: 3 * 1048576, ...over });
};
const order = (page) => page.$$eval(`${S} .merge-editor .merge-row`, (rows) => rows.map((r) => r.dataset.path));
const names = (paths) => paths.map((p) => p.slice(p.lastIndexOf('/') + 1));
const reorders = async (h) => (await h.commands('merge_reorder')).map((c) => c.args);

describe('placement', () => {
  test('follows the jobs: one plain group fills the list, otherwise the side panel with editor or hint', async () => {
    const h = await openPage(browser, { hash: 'merge' });
    const { page } = h;
    await page.waitForSelector(`${S} .drop-zone`);
    assert.equal(await page.locator(`${S} .side-panel`).count(), 0);

    await h.emit('engine://merge/jobs', { upserts: [group({ id: 1 })], removed: [] });
    await page.waitForSelector(`${S} .list-pane > .merge-editor.merge-fill`);
    assert.equal(await page.locator(`${S} .table, ${S} .list-bar, ${S} .side-panel`).count(), 0);
    assert.equal(await page.textContent(`${S} .merge-name`), 'Merged');
    assert.match(await page.textContent(`${S} .summary-line`), /^0 \/ 1 files/);

    // A second group: the table, and the hint until exactly one group is selected.
    await h.emit('engine://merge/jobs', { upserts: [group({ id: 2, name: 'Invoices', groupDir: '/home/ann/Invoices',
      inputs: ['/home/ann/Invoices/x.pdf', '/home/ann/Invoices/y.pdf'] })], removed: [] });
    await page.waitForSelector(`${S} .row[data-job-id="2"]`);
    assert.equal(await page.textContent(`${S} .side-panel`), 'Select a merge to see and reorder its files.');
    await page.click(`${S} .row[data-job-id="2"]`);
    await page.waitForSelector(`${S} .side-panel .merge-editor[data-job-id="2"]`);
    assert.equal(await page.textContent(`${S} .side-panel .merge-name`), 'Invoices');
    assert.equal(await page.textContent(`${S} .side-panel .merge-output`), 'Saves as Invoices.pdf next to the folder');
    await page.click(`${S} .row[data-job-id="1"]`);
    await page.waitForSelector(`${S} .side-panel .merge-hint`);
    await page.click(`${S} .row[data-job-id="2"]`);
    await page.waitForSelector(`${S} .side-panel .merge-editor[data-job-id="1"]`);
    await page.click(`${S} .row[data-job-id="1"]`);

    // A plain group left alone takes the list's place: its selection is out of sight, and the
    // list's keys leave it alone.
    await h.emit('engine://merge/jobs', { upserts: [group({ id: 3 })], removed: [] });
    await page.click(`${S} .row[data-job-id="3"]`, { position: { x: 60, y: 20 } });
    await h.emit('engine://merge/jobs', { upserts: [], removed: [1, 2] });
    await page.waitForSelector(`${S} .list-pane > .merge-editor[data-job-id="3"]`);
    await page.focus(`${S} .merge-row:nth-child(2) [data-action="up"]`);
    for (const key of ['Delete', 'Backspace', 'Control+a']) await page.keyboard.press(key);
    await page.waitForTimeout(50);
    assert.equal((await h.commands('remove_jobs')).length, 0);

    // The one group left has a folder: it goes to the side panel.
    await h.emit('engine://merge/jobs', { upserts: [group({ id: 2, name: 'Invoices', groupDir: '/home/ann/Invoices',
      inputs: ['/home/ann/Invoices/x.pdf', '/home/ann/Invoices/y.pdf'] })], removed: [3] });
    await page.waitForSelector(`${S} .side-panel .merge-hint`);
    assert.equal(await page.locator(`${S} .list-pane .merge-editor`).count(), 0);
    await h.emit('engine://merge/jobs', { upserts: [], removed: [2] });
    await page.waitForSelector(`${S} .drop-zone`);
    assert.equal(await page.locator(`${S} .side-panel`).count(), 0);
    await h.finish();
  });

  for (const dark of [false, true]) {
    test(`both placements as a user sees them${dark ? ', dark' : ''}`, async () => {
      const files = ['/home/ann/Reports/2024/pages-3.pdf', '/home/ann/Reports/2024/pages-12.pdf',
        '/home/ann/Reports/2024/Quarterly summary with a rather long name that needs cutting pages-1.pdf',
        '/home/ann/Reports/2024/pages-7.pdf', '/home/ann/Reports/2024/scan.pdf'];
      const plain = await openPage(browser, { dark, hash: 'merge', answers: { page_counts: [3, 12, 1, 7, null] },
        snapshots: { merge: snapshot([group({ id: 1, inputs: files, target: '/home/ann/Desktop/Annual report.pdf' })]) } });
      await plain.page.waitForSelector(`${S} .merge-count >> text=?`);
      await screenshot(plain.page, `merge-editor-list${dark ? '-dark' : ''}`);
      await plain.finish();

      const groups = [group({ id: 1, name: 'Invoices', groupDir: '/home/ann/Invoices', inputs: files.slice(0, 3) }),
        group({ id: 2, name: 'Contracts', groupDir: '/home/ann/Contracts', inputs: files.slice(3), status: 'done',
          output: '/home/ann/Contracts.pdf', extra: { pageCount: 7 } })];
      for (const width of [1280, 1000]) {
        const side = await openPage(browser, { dark, hash: 'merge', viewport: { width, height: 720 },
          answers: { page_counts: [3, 12, 1] }, snapshots: { merge: snapshot(groups) } });
        // Where a user clicks: on the name, in view.
        await side.page.click(`${S} .row[data-job-id="1"]`, { position: { x: 60, y: 20 } });
        await side.page.waitForSelector(`${S} .side-panel .merge-sub >> text=16 pages`);
        // A narrow window floats the settings over the editor: hidden, the editor shows whole.
        if (width <= 1080) await side.page.click(`${S} .settings-panel [aria-label="Hide settings"]`);
        await screenshot(side.page, `merge-editor-side-${width}${dark ? '-dark' : ''}`);
        await side.finish();
      }
    });
  }
});

describe('page counts', () => {
  test('two editors showing one file fetch its count once; a failed call shows "?"', async () => {
    const shared = '/home/ann/in/shared.pdf';
    const groups = [group({ id: 1, groupDir: '/home/ann/one', inputs: [shared, '/home/ann/in/one.pdf'] }),
      group({ id: 2, groupDir: '/home/ann/two', inputs: ['/home/ann/in/two.pdf', shared] })];
    const h = await openPage(browser, { hash: 'merge', defer: ['page_counts'], snapshots: { merge: snapshot(groups) } });
    const { page } = h;
    const counts = () => page.$$eval(`${S} .merge-count`, (c) => c.map((x) => x.textContent));
    await page.click(`${S} .row[data-job-id="1"]`);
    await waitForCalls(page, (c) => c.some((x) => x.cmd === 'page_counts'));
    assert.deepEqual(await counts(), ['…', '…']);
    assert.match(await page.textContent(`${S} .merge-sub`), /^2 files · … pages · /);
    // The second editor while the first call is still open: only its own file is asked for.
    await page.click(`${S} .row[data-job-id="1"]`);
    await page.click(`${S} .row[data-job-id="2"]`);
    await waitForCalls(page, (c) => c.filter((x) => x.cmd === 'page_counts').length === 2);
    assert.deepEqual((await h.commands('page_counts')).map((c) => c.args.paths),
      [[shared, '/home/ann/in/one.pdf'], ['/home/ann/in/two.pdf']]);
    await page.evaluate(() => window.__FAKE__.settle('page_counts', [5, 2]));
    await page.waitForFunction(() => document.querySelectorAll('#screen-merge .merge-count')[1].textContent === '5');
    assert.deepEqual(await counts(), ['…', '5']);
    await page.evaluate(() => window.__FAKE__.settle('page_counts', 'page count failed: empty input', true));
    await page.waitForFunction(() => document.querySelector('#screen-merge .merge-count').textContent === '?');
    assert.match(await page.textContent(`${S} .merge-sub`), /^2 files · … pages · /);
    // Back to the first group: everything is known, nothing is fetched again.
    await page.click(`${S} .row[data-job-id="2"]`);
    await page.click(`${S} .row[data-job-id="1"]`);
    await page.waitForSelector(`${S} .merge-sub >> text=2 files · 7 pages · 3.0 MB`);
    await page.waitForTimeout(50);
    assert.equal((await h.commands('page_counts')).length, 2);
    await h.finish();
  });
});

describe('changing the order', () => {
  test('each button sends the whole new list; a refusal puts the old order back and toasts', async () => {
    const files = ['/home/ann/in/10.pdf', '/home/ann/in/b/2.pdf', '/home/ann/in/1.pdf'];
    const h = await openPage(browser, { hash: 'merge', defer: ['merge_reorder'],
      snapshots: { merge: snapshot([group({ id: 7, inputs: files })]) } });
    const { page } = h;
    await page.waitForSelector(`${S} .merge-row`);
    const row = (i) => `${S} .merge-row:nth-child(${i + 1})`;
    assert.equal(await page.isDisabled(`${row(0)} [data-action="up"]`), true);
    assert.equal(await page.isDisabled(`${row(2)} [data-action="down"]`), true);
    assert.equal(await page.getAttribute(`${S} [data-merge="sort"]`, 'title'), 'Sort by name');
    assert.equal(await page.getAttribute(`${S} [data-merge="reverse"]`, 'title'), 'Reverse the order');
    assert.equal(await page.getAttribute(`${S} [data-merge="save"]`, 'title'), 'Choose where the merged PDF goes');
    assert.deepEqual(await page.$$eval(`${row(1)} button`, (b) => b.map((x) => [x.title, x.getAttribute('aria-label')])),
      [['Move up', 'Move up'], ['Move down', 'Move down'], ['Remove from this merge', 'Remove from this merge']]);

    // Shown at once; the core refuses; the old order comes back with the core's sentence.
    await page.click(`${row(0)} [data-action="down"]`);
    assert.deepEqual(names(await order(page)), ['2.pdf', '10.pdf', '1.pdf']);
    await page.evaluate(() => window.__FAKE__.settle('merge_reorder', "Can't change a group while it is being merged", true));
    await page.waitForSelector(`${S} .toast[data-tone="error"] >> text=Can't change a group while it is being merged`);
    assert.deepEqual(await order(page), files);

    // Accepted changes: the editor keeps the new order until the core's event brings it.
    await page.evaluate(() => { window.__FAKE__.handlers.merge_reorder = () => null; });
    const steps = [
      [`${S} [data-merge="sort"]`, ['/home/ann/in/1.pdf', '/home/ann/in/b/2.pdf', '/home/ann/in/10.pdf']],
      [`${S} [data-merge="reverse"]`, ['/home/ann/in/10.pdf', '/home/ann/in/b/2.pdf', '/home/ann/in/1.pdf']],
      [`${row(2)} [data-action="up"]`, ['/home/ann/in/10.pdf', '/home/ann/in/1.pdf', '/home/ann/in/b/2.pdf']],
      [`${row(0)} [data-action="remove"]`, ['/home/ann/in/1.pdf', '/home/ann/in/b/2.pdf']],
    ];
    for (const [button, want] of steps) {
      const before = (await reorders(h)).length;
      await page.click(button);
      await waitForCalls(page, (c) => c.filter((x) => x.cmd === 'merge_reorder').length === before + 1);
      assert.deepEqual((await reorders(h)).at(-1), { groupId: 7, inputs: want });
      assert.deepEqual(await order(page), want);
    }
    // The keyboard's way keeps the focus on the moved file's row.
    await page.focus(`${row(0)} [data-action="down"]`);
    await page.keyboard.press('Enter');
    await waitForCalls(page, (c) => c.filter((x) => x.cmd === 'merge_reorder').length === 6);
    assert.deepEqual(await page.evaluate(() => [document.activeElement.closest('.merge-row').dataset.path,
      document.activeElement.dataset.action]), ['/home/ann/in/1.pdf', 'up']);
    // A→Z on a sorted list changes nothing and sends nothing.
    await h.emit('engine://merge/jobs', { upserts: [group({ id: 7, inputs: ['/home/ann/in/1.pdf', '/home/ann/in/b/2.pdf'] })], removed: [] });
    await page.click(`${S} [data-merge="sort"]`);
    await page.waitForTimeout(50);
    assert.equal((await reorders(h)).length, 6);

    // Removing the last file sends the empty list; the core removes the group.
    await h.emit('engine://merge/jobs', { upserts: [group({ id: 7, inputs: ['/home/ann/in/1.pdf'] })], removed: [] });
    await page.waitForFunction(() => document.querySelectorAll('#screen-merge .merge-row').length === 1);
    await page.click(`${row(0)} [data-action="remove"]`);
    await waitForCalls(page, (c) => c.filter((x) => x.cmd === 'merge_reorder').length === 7);
    assert.deepEqual((await reorders(h)).at(-1), { groupId: 7, inputs: [] });
    await h.emit('engine://merge/jobs', { upserts: [], removed: [7] });
    await page.waitForSelector(`${S} .drop-zone`);
    await h.finish();
  });

  test('Save as… and use default; their failures are toasts of the screen', async () => {
    const h = await openPage(browser, { hash: 'merge', snapshots: { merge: snapshot([group({ id: 3, name: 'Q1' })]) } });
    const { page } = h;
    await page.waitForSelector(`${S} .merge-output >> text=Saves as Merged.pdf next to the first file`);
    await page.evaluate(() => window.__FAKE__.dialogAnswers.push(null, '/home/ann/out/Q1 all.pdf'));
    await page.click(`${S} [data-merge="save"]`);
    await page.click(`${S} [data-merge="save"]`);
    await waitForCalls(page, (c) => c.some((x) => x.cmd === 'merge_set_output'));
    const saves = (await h.calls()).filter((c) => c.shell === 'dialog.save').map((c) => c.args);
    assert.deepEqual(saves, [
      { defaultPath: 'Q1.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }] },
      { defaultPath: 'Q1.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }] }]);
    assert.deepEqual((await h.commands('merge_set_output')).map((c) => c.args), [{ groupId: 3, path: '/home/ann/out/Q1 all.pdf' }]);

    await h.emit('engine://merge/jobs', { upserts: [group({ id: 3, name: 'Q1', target: '/home/ann/out/Q1 all.pdf' })], removed: [] });
    await page.waitForSelector(`${S} .merge-output >> text=Saves to ~/out/Q1 all.pdf use default`);
    assert.equal(await page.getAttribute(`${S} .merge-output`, 'title'), '/home/ann/out/Q1 all.pdf');
    await page.evaluate(() => {
      window.__FAKE__.handlers.merge_set_output = () => { throw 'No such group'; };
      window.__FAKE__.dialogAnswers.push('/home/ann/out/again.pdf');
    });
    await page.click(`${S} .merge-output .link`);
    await page.click(`${S} [data-merge="save"]`);
    await waitForCalls(page, (c) => c.filter((x) => x.cmd === 'merge_set_output').length === 3);
    assert.deepEqual((await h.commands('merge_set_output')).slice(1).map((c) => c.args),
      [{ groupId: 3, path: null }, { groupId: 3, path: '/home/ann/out/again.pdf' }]);
    assert.equal((await h.calls()).filter((c) => c.shell === 'dialog.save').at(-1).args.defaultPath, '/home/ann/out/Q1 all.pdf');
    await page.waitForFunction(() => document.querySelectorAll('#screen-merge .toast[data-tone="error"]').length === 2);
    assert.ok(await page.locator(`${S} .merge-editor`).isVisible(), 'the editor stays');
    await h.finish();
  });
});

describe('dragging', () => {
  /** Presses on row `from`, moves over row `over` in small steps; returns the function that lets go. */
  async function dragRow(page, from, over, { outside = false } = {}) {
    const box = async (i) => page.locator(`${S} .merge-row:nth-child(${i + 1})`).boundingBox();
    const start = await box(from);
    const target = await box(over);
    const x = start.x + 60;
    await page.mouse.move(x, start.y + start.height / 2);
    await page.mouse.down();
    const y = outside ? target.y - 200 : target.y + target.height / 2 + (from < over ? 8 : -8);
    for (let i = 1; i <= 6; i++) await page.mouse.move(x, start.y + start.height / 2 + ((y - start.y - start.height / 2) * i) / 6);
    return () => page.mouse.up();
  }

  for (const dark of [false, true]) {
    test(`a pointer drag both ways sends the right list; the drop line sits between the right rows${dark ? ', dark' : ''}`, async () => {
      const h = await openPage(browser, { dark, hash: 'merge', snapshots: { merge: snapshot([group({ id: 5 })]) } });
      const { page } = h;
      await page.waitForSelector(`${S} .merge-row`);
      const rowBox = async (i) => page.locator(`${S} .merge-row:nth-child(${i + 1})`).boundingBox();
      const lineY = async () => {
        const b = await page.locator(`${S} .drop-line`).boundingBox();
        return b.y + b.height / 2;
      };

      // Down: from the first row over the third, the line under the third.
      let drop = await dragRow(page, 0, 2);
      await page.waitForSelector(`${S} .merge-row:nth-child(3) .drop-line.drop-after`);
      assert.equal(await page.locator(`${S} .drop-line`).count(), 1);
      const third = await rowBox(2);
      const fourth = await rowBox(3);
      assert.ok(Math.abs((await lineY()) - (third.y + third.height)) <= 2, 'between the third and the fourth row');
      assert.ok(Math.abs(fourth.y - (third.y + third.height)) <= 1);
      assert.ok(await page.locator(`${S} .merge-row:nth-child(1).dragged`).count() === 1);
      await screenshot(page, `merge-editor-dragging${dark ? '-dark' : ''}`);
      await drop();
      await waitForCalls(page, (c) => c.some((x) => x.cmd === 'merge_reorder'));
      assert.deepEqual((await reorders(h))[0], { groupId: 5, inputs: [A[1], A[2], A[0], A[3]] });
      assert.deepEqual(await order(page), [A[1], A[2], A[0], A[3]]);
      assert.equal(await page.locator(`${S} .drop-line`).count(), 0);

      // Up: from the last row over the second, the line over the second.
      drop = await dragRow(page, 3, 1);
      await page.waitForSelector(`${S} .merge-row:nth-child(2) .drop-line.drop-before`);
      const first = await rowBox(0);
      assert.ok(Math.abs((await lineY()) - (first.y + first.height)) <= 2, 'between the first and the second row');
      await drop();
      await waitForCalls(page, (c) => c.filter((x) => x.cmd === 'merge_reorder').length === 2);
      assert.deepEqual((await reorders(h))[1], { groupId: 5, inputs: [A[1], A[3], A[2], A[0]] });

      // Onto itself, or let go outside the list: nothing moves and nothing is sent.
      drop = await dragRow(page, 1, 1);
      assert.equal(await page.locator(`${S} .drop-line`).count(), 0);
      await drop();
      drop = await dragRow(page, 2, 0, { outside: true });
      assert.equal(await page.locator(`${S} .drop-line`).count(), 0);
      await drop();
      // A plain click on a row is no drag.
      await page.click(`${S} .merge-row:nth-child(3) .merge-file`);
      await page.waitForTimeout(50);
      assert.equal((await reorders(h)).length, 2);
      assert.deepEqual(await order(page), [A[1], A[3], A[2], A[0]]);
      await h.finish();
    });
  }

  test('under a drag, the core\'s echo of the last change keeps it; another order ends it', async () => {
    const h = await openPage(browser, { hash: 'merge', snapshots: { merge: snapshot([group({ id: 5 })]) } });
    const { page } = h;
    await page.waitForSelector(`${S} .merge-row`);
    await page.click(`${S} .merge-row:nth-child(1) [data-action="down"]`);
    await waitForCalls(page, (c) => c.some((x) => x.cmd === 'merge_reorder'));
    const echoed = [A[1], A[0], A[2], A[3]];
    let drop = await dragRow(page, 3, 0);
    await h.emit('engine://merge/jobs', { upserts: [group({ id: 5, inputs: echoed })], removed: [] });
    await page.waitForTimeout(50);
    assert.equal(await page.locator(`${S} .merge-row:nth-child(1) .drop-line.drop-before`).count(), 1);
    await drop();
    await waitForCalls(page, (c) => c.filter((x) => x.cmd === 'merge_reorder').length === 2);
    assert.deepEqual((await reorders(h))[1].inputs, [A[3], A[1], A[0], A[2]]);

    drop = await dragRow(page, 0, 2);
    await page.waitForSelector(`${S} .drop-line`);
    await h.emit('engine://merge/jobs', { upserts: [group({ id: 5, inputs: A })], removed: [] });
    await page.waitForSelector(`${S} .drop-line`, { state: 'detached' });
    await drop();
    await page.waitForTimeout(50);
    assert.equal((await reorders(h)).length, 2);
    assert.deepEqual(await order(page), A);
    await h.finish();
  });

  test('a locked group: every control is disabled and rows do not drag', async () => {
    const h = await openPage(browser, { hash: 'merge', snapshots: { merge: snapshot(
      [group({ id: 9, status: 'running', stage: 'Merging', target: '/home/ann/out/x.pdf' })], { state: 'running' }) } });
    const { page } = h;
    await page.waitForSelector(`${S} .merge-editor[data-locked="true"]`);
    const controls = await page.$$eval(`${S} .merge-editor button`, (b) => b.map((x) => x.disabled));
    assert.equal(controls.length, 3 + 1 + 4 * 3);
    assert.ok(controls.every(Boolean), 'every button and the link are disabled');
    await screenshot(page, 'merge-editor-locked');
    const drop = await dragRow(page, 0, 2);
    assert.equal(await page.locator(`${S} .drop-line`).count(), 0);
    await drop();
    // The group stops: the editor opens up again.
    await h.emit('engine://merge/jobs', { upserts: [group({ id: 9, status: 'queued', target: '/home/ann/out/x.pdf' })], removed: [] });
    await page.waitForSelector(`${S} .merge-editor[data-locked="false"]`);
    assert.equal(await page.isDisabled(`${S} [data-merge="reverse"]`), false);
    assert.equal((await reorders(h)).length, 0);
    await h.finish();
  });
});

describe('start check', () => {
  test('an empty queued group blocks Start; a single file warns', async () => {
    const h = await openPage(browser, { hash: 'merge', snapshots: { merge: snapshot([
      group({ id: 1, groupDir: '/home/ann/a', inputs: [] }), group({ id: 2, groupDir: '/home/ann/b', inputs: [A[0]] })]) } });
    const { page } = h;
    await page.waitForSelector(`${S} .banner[data-tone="error"]`);
    assert.equal(await page.textContent(`${S} .banner`), 'A merge has no files. Add some or remove it.');
    assert.equal(await page.isDisabled(`${S} .primary-action`), true);
    await h.emit('engine://merge/jobs', { upserts: [], removed: [1] });
    await page.waitForSelector(`${S} .banner[data-tone="info"] >> text=Only one file — nothing to merge. Add more files.`);
    assert.equal(await page.isDisabled(`${S} .primary-action`), false);
    await h.finish();
  });
});
