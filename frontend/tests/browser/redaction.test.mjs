// Redaction on the OCR and extract screens: the Privacy section with its matter picker and
// name finder, the Redacted column, and the review with its PDF-log save.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { DEFAULT_SETTINGS, job, launch, openPage, screenshot, snapshot, waitForCalls } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const REDACT = { enabled: false, style: 'tags', matter: '', terms: [], findNames: false, names: 'full', account: 'full',
  card: 'full', govId: 'full', email: 'full', phone: 'full', dob: 'full', address: 'full' };
const MATTERS = [{ id: 'aa11aa11aa11aa11', name: 'Hartwell 2025', created: 1, lastUsed: 2, kinds: [], files: 0 },
  { id: 'bb22bb22bb22bb22', name: 'Okafor 2024', created: 1, lastUsed: 2, kinds: [], files: 0 }];
const SIZE = 365452872;
const modelStatus = (over = {}) => ({ installed: false, downloading: false, sizeBytes: SIZE, ...over });

/** The default settings with `redact` laid over for the two tools. */
function settingsWith(redact = {}, tools = ['ocr', 'extract']) {
  const all = { ...DEFAULT_SETTINGS };
  for (const tool of ['ocr', 'extract']) {
    all[tool] = { ...DEFAULT_SETTINGS[tool], redact: { ...REDACT, ...(tools.includes(tool) ? redact : {}) } };
  }
  return all;
}

const panel = (tool) => `#screen-${tool} .settings-panel`;
const sel = (tool, key) => `#${tool}-redact-${key}`;
const optionLabels = (page, css) => page.$$eval(`${css} option`, (o) => o.map((x) => x.textContent));

/** Scrolls the panel so that its Privacy section starts at the top, as a user would to see it. */
const showPrivacy = (page, tool) => page.$eval(`${panel(tool)} .panel-body`, (body) => {
  const section = body.querySelector('.privacy').closest('.panel-section');
  body.scrollTop += section.getBoundingClientRect().top - body.getBoundingClientRect().top - 4;
});

/** Lets the 300 ms settings timer fire until nothing more is sent; the last settings sent for the tool. */
async function sentSettings(h, tool) {
  let seen = -1;
  for (;;) {
    await h.page.clock.runFor(400);
    await new Promise((r) => setTimeout(r, 60));
    const sets = (await h.commands('set_settings')).filter((c) => c.args.tool === tool);
    if (sets.length === seen) return sets[sets.length - 1].args.settings;
    seen = sets.length;
  }
}

describe('the Privacy section', () => {
  for (const dark of [false, true]) {
    test(`labels mode in Bulk OCR: everything under the check box, the names area keeps what is typed${dark ? ' (dark)' : ''}`, async () => {
      const h = await openPage(browser, { hash: 'ocr', dark, settings: settingsWith() });
      const { page } = h;
      await page.waitForSelector(sel('ocr', 'enabled'));
      assert.equal(await page.locator(`${panel('ocr')} .privacy select`).count(), 0, 'nothing below while off');
      await page.click(sel('ocr', 'enabled'));
      const on = await sentSettings(h, 'ocr');
      assert.deepEqual([on.redact.enabled, on.suffix], [true, '_redacted'], 'Save to follows redaction');
      assert.equal(await page.locator(sel('ocr', 'style')).count(), 0, 'no codes in OCR');
      assert.deepEqual(await optionLabels(page, sel('ocr', 'email')), ['Hide fully', 'Hide partly', 'Keep']);
      const labels = await page.$$eval(`${panel('ocr')} .privacy .field-label label`, (l) => l.map((x) => x.textContent));
      assert.deepEqual(labels, ['Names and words to hide', 'Names', 'Bank accounts', 'Card numbers', 'Government IDs',
        'Phone numbers', 'Email addresses', 'Dates of birth', 'Addresses']);
      await page.hover(`${panel('ocr')} [aria-label="About Card numbers"]`);
      assert.equal(await page.textContent('.popover'), 'Credit and debit cards. Partly hidden: XXXX XXXX XXXX 1111');
      await page.hover(`${panel('ocr')} [aria-label="About Redact personal information"]`);
      assert.match(await page.textContent('.popover'), /^Makes a new PDF from pictures .* It can miss things, so check the result before you share it\. File names aren’t changed\.$/);

      const area = sel('ocr', 'terms');
      assert.equal(await page.getAttribute(area, 'aria-label'), 'Names and words to hide, one per line');
      assert.equal(await page.getAttribute(area, 'placeholder'), 'One per line');
      await page.click(area);
      await page.keyboard.type('Jane Quill\n\n   \n  J. Quill ');
      assert.equal(await page.inputValue(area), 'Jane Quill\n\n   \n  J. Quill ');
      const sent = await sentSettings(h, 'ocr');
      assert.deepEqual(sent.redact.terms, ['Jane Quill', 'J. Quill']);
      assert.equal(sent.languages[0], 'eng', 'the whole settings object is sent');
      // The core echoes the same terms: the area stays as typed. Another list: it is taken.
      await h.emit('engine://ocr/meta', { state: 'idle', fatal: null, settings: sent });
      await page.keyboard.type('\n');
      assert.equal(await page.inputValue(area), 'Jane Quill\n\n   \n  J. Quill \n');
      await sentSettings(h, 'ocr');
      await h.emit('engine://ocr/meta', { state: 'idle', fatal: null,
        settings: { ...sent, redact: { ...sent.redact, terms: ['Jane Quill'] } } });
      await page.waitForFunction((a) => document.querySelector(a).value === 'Jane Quill', area);
      await page.selectOption(sel('ocr', 'phone'), 'partial');
      const after = await sentSettings(h, 'ocr');
      assert.deepEqual({ ...after.redact }, { ...REDACT, enabled: true, terms: ['Jane Quill'], phone: 'partial' });
      await page.mouse.move(0, 0);
      await showPrivacy(page, 'ocr');
      await screenshot(page, `privacy-labels${dark ? '-dark' : ''}`);
      await h.finish();
    });
  }

  test('codes mode shows a stored "partial" as a code and keeps it; labels keep the matter', async () => {
    const h = await openPage(browser, { hash: 'extract', answers: { matters_list: MATTERS },
      settings: settingsWith({ enabled: true, style: 'codes', matter: MATTERS[1].id, email: 'partial', names: 'partial' }) });
    const { page } = h;
    await page.waitForFunction((s) => document.querySelector(s)?.value === 'bb22bb22bb22bb22', sel('extract', 'matter'));
    assert.deepEqual(await optionLabels(page, sel('extract', 'email')), ['Replace with a code', 'Keep']);
    assert.equal(await page.inputValue(sel('extract', 'email')), 'full');
    await page.hover(`${panel('extract')} [aria-label="About Names"]`);
    assert.equal(await page.textContent('.popover'), 'Coded as Client_A, Client_B…');
    await page.hover(`${panel('extract')} [aria-label="About Card numbers"]`);
    assert.equal(await page.textContent('.popover'), 'Credit and debit cards.');
    await page.selectOption(sel('extract', 'phone'), 'keep');
    let sent = await sentSettings(h, 'extract');
    assert.deepEqual([sent.redact.email, sent.redact.names, sent.redact.phone], ['partial', 'partial', 'keep']);
    await page.selectOption(sel('extract', 'email'), 'keep');
    await page.selectOption(sel('extract', 'email'), 'full');
    sent = await sentSettings(h, 'extract');
    assert.equal(sent.redact.email, 'full');
    await page.mouse.move(0, 0);
    await showPrivacy(page, 'extract');
    await screenshot(page, 'privacy-codes');
    // Labels: the picker goes, the matter stays and is sent; the partial choice comes back.
    await page.selectOption(sel('extract', 'style'), 'tags');
    await page.waitForSelector(sel('extract', 'matter'), { state: 'detached' });
    assert.deepEqual(await optionLabels(page, sel('extract', 'names')), ['Hide fully', 'Hide partly', 'Keep']);
    assert.equal(await page.inputValue(sel('extract', 'names')), 'partial');
    sent = await sentSettings(h, 'extract');
    assert.deepEqual([sent.redact.style, sent.redact.matter], ['tags', 'bb22bb22bb22bb22']);
    await h.finish();
  });

  test('codes mode in the dark, with the picker, also at 1000 px', async () => {
    const h = await openPage(browser, { hash: 'extract', dark: true, answers: { matters_list: MATTERS },
      settings: settingsWith({ enabled: true, style: 'codes', matter: MATTERS[0].id, terms: ['Jane Quill', 'J. Quill'] }) });
    await h.page.waitForFunction((s) => document.querySelector(s)?.value === 'aa11aa11aa11aa11', sel('extract', 'matter'));
    await showPrivacy(h.page, 'extract');
    await screenshot(h.page, 'privacy-codes-dark');
    await h.page.setViewportSize({ width: 1000, height: 720 });
    await showPrivacy(h.page, 'extract');
    await screenshot(h.page, 'privacy-codes-1000-dark');
    await h.finish();
  });
});

describe('the matter picker', () => {
  test('loading, the list, a deleted matter, and a new matter refused then made and chosen', async () => {
    const h = await openPage(browser, { hash: 'extract', defer: ['matters_list'],
      settings: settingsWith({ enabled: true, style: 'codes', matter: 'cc33cc33cc33cc33' }) });
    const { page } = h;
    const picker = sel('extract', 'matter');
    await page.waitForSelector(picker);
    assert.deepEqual(await optionLabels(page, picker), ['Loading…', 'New matter…']);
    assert.equal(await page.locator(`${panel('extract')} >> text=The chosen matter was deleted`).count(), 0,
      'no warning before the list is there');
    // The restore screen asks for the list too: every open call gets it, once both are open.
    await page.waitForFunction(() => window.__FAKE__.deferred.filter((d) => d.cmd === 'matters_list').length >= 2);
    await page.evaluate((m) => {
      while (window.__FAKE__.deferred.some((d) => d.cmd === 'matters_list')) window.__FAKE__.settle('matters_list', m);
    }, MATTERS);
    await page.waitForSelector(`${panel('extract')} .warn-text >> text=The chosen matter was deleted. Choose another.`);
    assert.deepEqual(await optionLabels(page, picker), ['Choose a matter', 'Hartwell 2025', 'Okafor 2024', 'New matter…']);
    assert.equal(await page.$eval(`${picker} option[value=""]`, (o) => o.disabled), true);
    assert.equal(await page.inputValue(picker), '');

    await page.selectOption(picker, 'new');
    const field = `${panel('extract')} [aria-label="Name of the new matter"]`;
    await page.waitForSelector(field);
    assert.equal(await page.evaluate((f) => document.activeElement === document.querySelector(f), field), true);
    const add = `${panel('extract')} .matter-new button`;
    assert.equal(await page.isDisabled(add), true);
    await page.evaluate(() => { window.__FAKE__.handlers.matter_create = ({ name }) => {
      if (!name.trim()) throw 'Name the matter';
      return { id: 'dd44dd44dd44dd44', name: name.trim(), created: 3, lastUsed: 3, kinds: [], files: 0 };
    }; });
    await page.press(field, 'Enter');
    await page.waitForSelector(`${panel('extract')} .warn-text >> text=Name the matter`);
    await page.press(field, 'Escape');
    await page.waitForSelector(picker);
    await page.selectOption(picker, 'new');
    await page.fill(field, '  Quill 2025 ');
    assert.equal(await page.isDisabled(add), false);
    await page.evaluate((m) => { window.__FAKE__.handlers.matters_list = () => [...m,
      { id: 'dd44dd44dd44dd44', name: 'Quill 2025', created: 3, lastUsed: 3, kinds: [], files: 0 }]; }, MATTERS);
    await page.click(add);
    await page.waitForFunction((s) => document.querySelector(s)?.value === 'dd44dd44dd44dd44', picker);
    const creates = await h.commands('matter_create');
    assert.deepEqual(creates.map((c) => c.args.name), ['', '  Quill 2025 ']);
    const lists = (await h.commands()).filter((c) => ['matter_create', 'matters_list'].includes(c.cmd)).map((c) => c.cmd);
    assert.deepEqual(lists.slice(-2), ['matter_create', 'matters_list'], 'the list is fetched again after the create');
    assert.equal((await sentSettings(h, 'extract')).redact.matter, 'dd44dd44dd44dd44');
    assert.equal(await page.locator(`${panel('extract')} .warn-text`).count(), 0);

    // The matter is forgotten elsewhere; shown again, the picker asks again and warns.
    await page.evaluate((m) => { window.__FAKE__.handlers.matters_list = () => m; }, MATTERS);
    const asked = (await h.commands('matters_list')).length;
    await page.click('.nav-item[data-screen="restore"]');
    await page.click('.nav-item[data-screen="extract"]');
    await waitForCalls(page, (c) => c.filter((x) => x.cmd === 'matters_list').length === asked + 1, 'the list again');
    await page.waitForSelector(`${panel('extract')} .warn-text >> text=The chosen matter was deleted. Choose another.`);
    await h.finish();
  });

  test('a failing list shows its sentence in the warning colour', async () => {
    const h = await openPage(browser, { hash: 'extract', answers: { matters_list: { reject: 'The key folder isn\'t set up' } },
      settings: settingsWith({ enabled: true, style: 'codes' }) });
    await h.page.waitForSelector(`${panel('extract')} .matter-picker .warn-text >> text=The key folder isn't set up`);
    assert.deepEqual(await optionLabels(h.page, sel('extract', 'matter')), ['Choose a matter', 'New matter…']);
    await h.finish();
  });
});

describe('the name finder', () => {
  const finder = (tool) => `${panel(tool)} .name-finder`;

  for (const dark of [false, true]) test(`a download with progress, a cancel that is no error, a failure, and success turning it on${dark ? ' (dark)' : ''}`, async () => {
    const shot = async (name) => {
      await showPrivacy(page, 'extract');
      await screenshot(page, `${name}${dark ? '-dark' : ''}`);
    };
    const h = await openPage(browser, { hash: 'extract', dark, defer: ['download_name_model'],
      settings: settingsWith({ enabled: true }) });
    const { page } = h;
    const button = `${finder('extract')} .name-finder-download`;
    await page.waitForSelector(button);
    assert.equal(await page.textContent(button), 'Download (365 MB)');
    await shot('name-finder-download');
    await page.click(button);
    await page.waitForSelector(`${finder('extract')} [role="progressbar"][aria-label="Downloading the name finder"]`);
    const statusIs = (s) => page.evaluate((x) => { window.__FAKE__.handlers.name_model_status = () => x; }, s);
    // The click shows the downloading view before its call reaches the bridge.
    const downloadOpen = () => page.waitForFunction(() => window.__FAKE__.deferred.some((d) => d.cmd === 'download_name_model'));
    await statusIs(modelStatus({ downloading: true }));
    assert.equal(await page.textContent(`${finder('extract')} .name-finder-status .muted`), 'Downloading… 0%');
    await h.emit('app://name-model-progress', { downloaded: 182726435, total: SIZE });
    await page.waitForSelector(`${finder('extract')} >> text=Downloading… 49%`);
    assert.equal(await page.getAttribute(`${finder('extract')} [role="progressbar"]`, 'aria-valuenow'), '49');
    await shot('name-finder-downloading');
    // One store: the OCR panel, shown, asks for the status and shows the same download.
    const asked = (await h.commands('name_model_status')).length;
    await page.click('.nav-item[data-screen="ocr"]');
    await waitForCalls(page, (c) => c.filter((x) => x.cmd === 'name_model_status').length === asked + 1, 'the status');
    await page.waitForSelector(`${finder('ocr')} >> text=Downloading… 49%`);
    await page.click('.nav-item[data-screen="extract"]');
    await h.emit('app://name-model-progress', { downloaded: SIZE, total: SIZE });
    await page.waitForSelector(`${finder('extract')} >> text=Checking…`);
    await page.waitForFunction((f) => {
      const bar = document.querySelector(`${f} .progress`);
      return bar.querySelector('.progress-fill').getBoundingClientRect().width >= bar.getBoundingClientRect().width - 1;
    }, finder('extract'));
    await shot('name-finder-checking');
    await page.click(`${finder('extract')} button >> text=Cancel`);
    await waitForCalls(page, (c) => c.some((x) => x.cmd === 'cancel_name_model'));
    const statusCalls = (await h.commands('name_model_status')).length;
    await statusIs(modelStatus());
    await page.evaluate(() => window.__FAKE__.settle('download_name_model', 'Cancelled', true));
    await waitForCalls(page, (c) => c.filter((x) => x.cmd === 'name_model_status').length > statusCalls, 'the status again');
    await page.waitForSelector(button);
    assert.equal(await page.locator(`${finder('extract')} .error-text`).count(), 0, 'a cancel is no error');

    await page.click(button);
    await downloadOpen();
    await page.evaluate(() => window.__FAKE__.settle('download_name_model', 'Download failed: connection refused', true));
    await page.waitForSelector(`${finder('extract')} .error-text >> text=Download failed: connection refused`);
    await page.mouse.move(0, 0);
    await shot('name-finder-failed');

    await page.click(button);
    await page.waitForSelector(`${finder('extract')} .name-finder-progress`);
    assert.equal(await page.locator(`${finder('extract')} .error-text`).count(), 0, 'the error goes when it starts again');
    await statusIs(modelStatus({ installed: true }));
    await downloadOpen();
    await page.evaluate(() => window.__FAKE__.settle('download_name_model', null));
    const box = `${finder('extract')} input[type="checkbox"]`;
    await page.waitForFunction((b) => document.querySelector(b)?.checked === true, box);
    const sent = await sentSettings(h, 'extract');
    assert.equal(sent.redact.findNames, true);
    assert.equal(await page.locator(`${finder('extract')} .name-finder-remove`).count(), 0, 'no delete while on');
    await shot('name-finder-on');
    await h.finish();
  });

  for (const dark of [false, true]) {
    test(`installed and off: the delete button, its refusal, and the status on every change event${dark ? ' (dark)' : ''}`, async () => {
      const h = await openPage(browser, { hash: 'ocr', dark, settings: settingsWith({ enabled: true }),
        answers: { name_model_status: modelStatus({ installed: true }),
          remove_name_model: { reject: 'Wait until no files are being processed' } } });
      const { page } = h;
      const remove = `${finder('ocr')} .name-finder-remove`;
      await page.waitForSelector(remove);
      assert.equal(await page.textContent(remove), 'Delete the download (365 MB)');
      assert.equal(await page.textContent(`${finder('ocr')} label`), 'Find names automatically');
      await page.click(remove);
      await page.waitForSelector(`${finder('ocr')} .error-text >> text=Wait until no files are being processed`);
      await showPrivacy(page, 'ocr');
      await screenshot(page, `name-finder-installed${dark ? '-dark' : ''}`);
      await page.evaluate((s) => { window.__FAKE__.handlers.name_model_status = () => s; }, modelStatus());
      await h.emit('app://name-model-changed', null);
      await page.waitForSelector(`${finder('ocr')} .name-finder-download`);
      // A failed status shows nothing at all.
      await page.evaluate(() => { window.__FAKE__.handlers.name_model_status = () => { throw 'gone'; }; });
      await h.emit('app://name-model-changed', null);
      await page.waitForSelector(`${finder('ocr')}[data-state="none"]`, { state: 'attached' });
      await h.finish();
    });
  }
});

// A log with what the page may show, and a name and terms it must never show.
const log = (items, over = {}) => ({ name: 'SECRET-[NAME].pdf', pageCount: 2, items, levels: { names: 'full' },
  terms: 2, findNames: false, style: 'tags', unreadPages: 0, ...over });
const it = (tag, count, pages, how, distinct = 1) => ({ tag, kind: 'names', count, distinct, pages, how });

function reviewJobs() {
  return [
    job({ id: 11, status: 'done', input: '/home/ann/Clients/letter.pdf', output: '/home/ann/Clients/out/letter.txt',
      attempts: 1, extra: { redactionLog: log([it('REDACTED', 3, [2, 1, 1], { tag: 3 }),
        it('EMAIL', 2, [1], { mask: 1, tag: 1 }, 2)]) } }),
    job({ id: 12, status: 'failed', input: '/home/ann/Clients/broken.pdf', attempts: 1, message: 'Damaged' }),
    job({ id: 13, status: 'done', input: '/home/ann/Clients/blank scan.pdf', output: '/home/ann/Clients/out/blank scan.txt',
      attempts: 1, extra: { redactionLog: log([], { pageCount: 1, unreadPages: 1 }) } }),
    job({ id: 14, status: 'done', input: '/home/ann/Clients/contract.pdf', output: '/home/ann/Clients/out/contract.txt',
      attempts: 1, extra: { redactionLog: log([it('PAN', 1234, [3, 4, 5, 7], { tag: 1234 }), it('EMAIL', 1, [2], { tag: 1 })],
        { pageCount: 9, unreadPages: 2 }) } }),
    job({ id: 15, status: 'done', input: '/home/ann/Clients/plain.pdf', output: '/home/ann/Clients/out/plain.txt', attempts: 1 }),
  ];
}

describe('the Redacted column and the review', () => {
  test('cells, a click that leaves the selection, the summary button and what the review shows', async () => {
    const h = await openPage(browser, { hash: 'extract', settings: settingsWith(),
      snapshots: { extract: snapshot(reviewJobs()) } });
    const { page } = h;
    const cell = (id) => `#screen-extract .row[data-job-id="${id}"] [data-column="redacted"]`;
    await page.waitForSelector(cell(15));
    await page.click(`#screen-extract .settings-toggle`);
    await screenshot(page, 'redacted-column');
    await page.click(`#screen-extract .settings-toggle`);
    const cells = {};
    for (const id of [11, 12, 13, 14, 15]) cells[id] = (await page.textContent(cell(id))).trim();
    assert.deepEqual(cells, { 11: '5 hidden', 12: '—', 13: 'none ⚠', 14: '1,235 hidden ⚠', 15: '—' });
    assert.equal(await page.getAttribute(`${cell(13)} .cell-link`, 'title'), 'Check this file yourself');
    assert.equal(await page.getAttribute(`${cell(11)} .cell-link`, 'title'), 'What was hidden');
    assert.equal(await page.$eval(`${cell(14)} .cell-link`, (b) => b.classList.contains('warn-text')), true);
    assert.equal(await page.$eval(`${cell(11)} .cell-link`, (b) => b.classList.contains('warn-text')), false);
    assert.equal(await page.locator(`${cell(12)} .cell-link:not([hidden])`).count(), 0, 'no link without a log');

    await page.click('#screen-extract .row[data-job-id="12"] .cell-file');
    await page.click(`${cell(13)} .cell-link`);
    const dialog = '[role="dialog"]';
    await page.waitForSelector(dialog);
    assert.equal(await page.textContent(`${dialog} .modal-title`), 'Redactions in blank scan.pdf');
    assert.equal(await page.textContent(`${dialog} .review-summary`),
      '1 file · 1 page · 0 items hidden. This shows the type, count and pages of what was hidden, never the values. It can miss things: open each file and check it.');
    assert.deepEqual(await page.$$eval(`${dialog} .review-banner .banner-text`, (b) => b.map((x) => x.textContent)),
      [' Nothing was found to hide in 1 file: check it yourself.', ' 1 page had no text that could be read: check it yourself.']);
    assert.deepEqual(await page.$$eval(`${dialog} .review-warning`, (b) => b.map((x) => x.textContent)),
      ['Nothing was found to hide: check this file yourself.', '1 page had no text that could be read: check them yourself.']);
    assert.equal(await page.locator(`${dialog} .review-tags`).count(), 0);
    await page.keyboard.press('Escape');
    await page.waitForSelector(dialog, { state: 'detached' });
    const selected = await page.$$eval('#screen-extract .row.selected', (r) => r.map((x) => Number(x.dataset.jobId)));
    assert.deepEqual(selected, [12], 'the click left the selection as it was');

    await page.click(`${cell(11)} .cell-link`);
    await page.waitForSelector(dialog);
    assert.equal(await page.textContent(`${dialog} .modal-title`), 'Redactions in letter.pdf');
    const rows = await page.$$eval(`${dialog} .review-entry tbody tr`, (r) => r.map((x) => Array.from(x.cells, (c) => c.textContent)));
    assert.deepEqual(rows, [['Your list of names and words', '3', '1', '1-2', '3 as its type'],
      ['EMAIL', '2', '2', '1', '1 as its type, 1 masked']]);
    assert.equal(await page.getAttribute(`${dialog} .review-entry-name`, 'title'), '/home/ann/Clients/letter.pdf');
    assert.equal(await page.getAttribute(`${dialog} th >> text=Different`, 'title'), 'Different values among them');
    await page.mouse.move(0, 0);
    await screenshot(page, 'review-one');
    await page.click(`${dialog} .review-open`);
    await waitForCalls(page, (c) => c.some((x) => x.cmd === 'open_path'));
    assert.deepEqual((await h.commands('open_path')).map((c) => c.args.path), ['/home/ann/Clients/out/letter.txt']);
    await page.mouse.click(5, 5);
    await page.waitForSelector(dialog, { state: 'detached' });

    const summary = '#screen-extract .review-button';
    assert.equal(await page.textContent(summary), 'Review redactions (3)');
    assert.equal(await page.getAttribute(summary, 'title'), 'What was hidden in each file, and a PDF log of it');
    await page.click(summary);
    await page.waitForSelector(dialog);
    assert.equal(await page.textContent(`${dialog} .modal-title`), 'Review redactions');
    assert.match(await page.textContent(`${dialog} .review-summary`), /^3 files · 12 pages · 1,240 items hidden\./);
    assert.deepEqual(await page.$$eval(`${dialog} .review-banner .banner-text`, (b) => b.map((x) => x.textContent)),
      [' Nothing was found to hide in 1 file: check it yourself.', ' 3 pages had no text that could be read: check them yourself.']);
    const tags = await page.$$eval(`${dialog} .review-tags tbody tr`, (r) => r.map((x) => Array.from(x.cells, (c) => c.textContent)));
    assert.deepEqual(tags, [['Your list of names and words', '3', '1'], ['EMAIL', '3', '2'], ['PAN', '1,234', '1']]);
    assert.deepEqual(await page.$$eval(`${dialog} .review-entry-name`, (n) => n.map((x) => x.textContent)),
      ['letter.pdf', 'blank scan.pdf', 'contract.pdf']);
    const text = await page.textContent(dialog);
    assert.ok(!text.includes('SECRET'), 'the log\'s own file name is never shown');
    const box = await page.locator(`${dialog}`).boundingBox();
    assert.ok(box.width <= 960 && box.width <= 1200 * 0.92 + 1, `review width ${box.width}`);
    await page.mouse.move(0, 0);
    await screenshot(page, 'review-several');
    await page.click(`${dialog} [aria-label="Close"]`);
    await page.waitForSelector(dialog, { state: 'detached' });
    await h.finish();
  });

  test('Save PDF log: the default path, the payload, the saved banner and a refusal', async () => {
    const h = await openPage(browser, { hash: 'ocr', dark: true, settings: settingsWith(),
      snapshots: { ocr: snapshot(reviewJobs()) } });
    const { page } = h;
    const dialog = '[role="dialog"]';
    await page.click('#screen-ocr .row[data-job-id="11"] [data-column="redacted"] .cell-link');
    await page.waitForSelector(dialog);
    await page.mouse.move(0, 0);
    await screenshot(page, 'review-one-dark');
    await page.keyboard.press('Escape');
    await page.waitForSelector(dialog, { state: 'detached' });
    await page.click('#screen-ocr .review-button');
    await page.waitForSelector(dialog);
    // As WebKit's locale data writes it: a narrow no-break space before AM and PM.
    await page.evaluate(() => {
      const own = Date.prototype.toLocaleString;
      Date.prototype.toLocaleString = function toLocaleString(...args) {
        return own.apply(this, args).replace(/ ([AP]M)$/, '\u202f$1');
      };
    });
    await page.evaluate(() => { window.__FAKE__.dialogAnswers.push('/home/ann/Logs/March log.pdf'); });
    await page.click(`${dialog} button >> text=Save PDF log…`);
    await waitForCalls(page, (c) => c.some((x) => x.cmd === 'save_redaction_report'));
    const calls = await h.calls();
    const save = calls.find((c) => c.shell === 'dialog.save');
    assert.deepEqual(save.args, { defaultPath: '/home/ann/Clients/out/Redaction log.pdf',
      filters: [{ name: 'PDF', extensions: ['pdf'] }] });
    const [report] = await h.commands('save_redaction_report');
    const { when, ...rest } = report.args;
    assert.deepEqual(rest, { tool: 'ocr', ids: [11, 13, 14], path: '/home/ann/Logs/March log.pdf' });
    const raw = await page.evaluate(() => new Date().toLocaleString());
    assert.match(raw, /^3\/4\/2025, \d{1,2}:\d{2}:\d{2}\u202f[AP]M$/);
    assert.equal(when, raw.replace('\u202f', ' '));
    const banner = `${dialog} .review-outcome`;
    await page.waitForSelector(`${banner}[data-tone="info"] >> text=Saved March log.pdf.`);
    await screenshot(page, 'review-saved-dark');
    // A narrow window: the review keeps its margins and the settings panel lies over the list.
    await page.setViewportSize({ width: 1000, height: 720 });
    const narrow = await page.locator(dialog).boundingBox();
    assert.ok(narrow.width <= 920 + 1, `review width ${narrow.width} at 1000 px`);
    await screenshot(page, 'review-1000-dark');
    await page.click(`${banner} button >> text=Show in folder`);
    await waitForCalls(page, (c) => c.some((x) => x.cmd === 'reveal_path'));
    assert.deepEqual((await h.commands('reveal_path')).map((c) => c.args.path), ['/home/ann/Logs/March log.pdf']);

    // A closed dialog does nothing; a refusal shows its sentence.
    const before = (await h.commands('save_redaction_report')).length;
    await page.click(`${dialog} button >> text=Save PDF log…`);
    await waitForCalls(page, () => true);
    await page.evaluate(() => { window.__FAKE__.handlers.save_redaction_report = () => { throw 'Couldn\'t save the log: Permission denied'; }; });
    await page.evaluate(() => { window.__FAKE__.dialogAnswers.push('/root/log.pdf'); });
    await page.click(`${dialog} button >> text=Save PDF log…`);
    await page.waitForSelector(`${banner}[data-tone="error"] >> text=Couldn't save the log: Permission denied`);
    assert.equal((await h.commands('save_redaction_report')).length, before + 1, 'the closed dialog sent nothing');
    await h.finish();
  });

  test('without a log anywhere there is no button; a review left with no entries cannot save', async () => {
    const h = await openPage(browser, { hash: 'extract', settings: settingsWith(),
      snapshots: { extract: snapshot([reviewJobs()[0], job({ id: 20, status: 'done', attempts: 1 })]) } });
    const { page } = h;
    await page.click('#screen-extract .row[data-job-id="11"] [data-column="redacted"] .cell-link');
    const dialog = '[role="dialog"]';
    await page.waitForSelector(dialog);
    await h.emit('engine://extract/jobs', { upserts: [], removed: [11] });
    await page.waitForSelector(`${dialog} .btn-primary[disabled]`);
    assert.equal(await page.textContent(`${dialog} .modal-title`), 'Review redactions');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#screen-extract .review-button').count(), 0);
    await h.finish();
  });
});
