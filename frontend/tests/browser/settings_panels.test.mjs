// The tools' settings panels: every control sends the whole settings object with its one key
// (or two) changed, compared against the core's own defaults; the folder dialog, the range
// check, the advanced toggle, the locked note, and how the panels look.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { job, launch, openPage, screenshot, snapshot, settingsFor, waitForCalls } from './harness.mjs';

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser.close();
});

const frames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

/** A page on one tool with the advanced options open. */
async function panelPage(tool, config = {}) {
  const h = await openPage(browser, { hash: tool, ...config });
  await h.page.evaluate(() => localStorage.setItem('vrm.settings.advanced', '1'));
  await h.page.reload();
  await h.page.waitForFunction(() => document.body.dataset.ready === 'true');
  await h.page.waitForSelector(`#screen-${tool} .settings-panel`);
  return h;
}

/** Shows `settings` in the panel, as a meta event from the core would. */
async function show(h, tool, settings) {
  await h.emit(`engine://${tool}/meta`, { state: 'idle', fatal: null, settings });
  await frames(h.page);
}

/** The set_settings calls after `count` once the 300 ms have passed. */
async function sentAfter(h, count) {
  await h.page.clock.runFor(400);
  const calls = await waitForCalls(h.page, (c) => c.filter((x) => x.cmd === 'set_settings').length > count,
    'set_settings');
  // Its answer, so that nothing is pending when the next case shows other settings.
  await h.page.waitForTimeout(20);
  return calls.filter((x) => x.cmd === 'set_settings').slice(count);
}

const setCount = async (h) => (await h.commands('set_settings')).length;

// [what, base (shown first), action, the keys the payload changes]. Actions: [kind, selector, value].
const CASES = {
  ocr: [
    ['a language chip', {}, ['click', '#screen-ocr .lang-chip[data-code="deu"]'], { languages: ['eng', 'deu'] }],
    ['a chip taken off', { languages: ['eng', 'deu'] }, ['click', '#screen-ocr .lang-chip[data-code="eng"]'], { languages: ['deu'] }],
    ['Pages with text: redo', {}, ['select', '#ocr-mode', 'redo'], { mode: 'redo' }],
    ['Skip whole file', {}, ['select', '#ocr-mode', 'default'], { mode: 'default' }],
    ['Fix page rotation', {}, ['click', '#ocr-rotatePages'], { rotatePages: true }],
    ['Straighten tilted pages', {}, ['click', '#ocr-deskew'], { deskew: true }],
    ['Name ends with', {}, ['fill', '#ocr-suffix', '_text'], { suffix: '_text' }],
    ['Another folder, none set', {}, ['folder', '#ocr-outputMode-folder', '/home/ann/Out'],
      { outputMode: 'folder', outputDir: '/home/ann/Out' }],
    ['Another folder, one set', { outputDir: '/srv/out' }, ['click', '#ocr-outputMode-folder'], { outputMode: 'folder' }],
    ['Replace original', {}, ['click', '#ocr-outputMode-replace'], { outputMode: 'replace' }],
    ['Next to original', { outputMode: 'folder', outputDir: '/srv/out' }, ['click', '#ocr-outputMode-suffix'],
      { outputMode: 'suffix' }],
    ['If file exists', {}, ['select', '#ocr-conflict', 'overwrite'], { conflict: 'overwrite' }],
    ['Format', {}, ['select', '#ocr-outputType', 'pdfa'], { outputType: 'pdfa' }],
    ['Optimize, a number', {}, ['select', '#ocr-optimize', '3'], { optimize: 3 }],
    ['Optimize off, a number', {}, ['select', '#ocr-optimize', '0'], { optimize: 0 }],
    ['Also save text as .txt', {}, ['click', '#ocr-sidecar'], { sidecar: true }],
    ['Process signed PDFs', {}, ['click', '#ocr-invalidateSignatures'], { invalidateSignatures: true }],
    ['Threads per file', {}, ['fill', '#ocr-jobsPerFile', '3'], { jobsPerFile: 3 }],
    ['Files at once 0', {}, ['fill', '#ocr-parallelFiles', '0'], { parallelFiles: 1 }],
    ['Files at once 100', {}, ['fill', '#ocr-parallelFiles', '100'], { parallelFiles: 100 }],
    ['Auto-retry 2.5', {}, ['fill', '#ocr-maxRetries', '2.5'], { maxRetries: 3 }],
    ['Stall timeout empty', {}, ['fill', '#ocr-stallTimeoutMin', ''], { stallTimeoutMin: 0 }],
  ],
  extract: [
    ['Reading order', {}, ['select', '#extract-layout', 'layout'], { layout: 'layout' }],
    ['Between pages', {}, ['select', '#extract-pageSeparator', 'marker'], { pageSeparator: 'marker' }],
    ['Between pages: nothing', {}, ['select', '#extract-pageSeparator', 'none'], { pageSeparator: 'none' }],
    ['Join words', {}, ['click', '#extract-dehyphenate'], { dehyphenate: true }],
    ['Name ends with', {}, ['fill', '#extract-suffix', '-text'], { suffix: '-text' }],
    ['Another folder', {}, ['folder', '#extract-outputMode-folder', '/home/ann/Texts'],
      { outputMode: 'folder', outputDir: '/home/ann/Texts' }],
    ['If file exists', {}, ['select', '#extract-conflict', 'skip'], { conflict: 'skip' }],
    ['Line endings', {}, ['select', '#extract-lineEndings', 'crlf'], { lineEndings: 'crlf' }],
    ['Files at once', {}, ['fill', '#extract-parallelFiles', '3'], { parallelFiles: 3 }],
    ['Stall timeout above the input', {}, ['fill', '#extract-stallTimeoutMin', '700'], { stallTimeoutMin: 700 }],
  ],
  compress: [
    ['Lossless', {}, ['click', '#compress-preset-lossless'], { preset: 'lossless' }],
    ['Strong', {}, ['click', '#compress-preset-strong'], { preset: 'strong' }],
    ['Custom', {}, ['click', '#compress-preset-custom'], { preset: 'custom' }],
    ['20 dpi', { preset: 'custom' }, ['fill', '#compress-targetDpi', '20'], { targetDpi: 36 }],
    ['no dpi', { preset: 'custom', targetDpi: 300 }, ['fill', '#compress-targetDpi', ''], { targetDpi: 150 }],
    ['JPEG quality 100', { preset: 'custom' }, ['fill', '#compress-jpegQuality', '100'], { jpegQuality: 95 }],
    ['JPEG quality 0', { preset: 'custom' }, ['fill', '#compress-jpegQuality', '0'], { jpegQuality: 75 }],
    ['Reduce colours', { preset: 'custom' }, ['click', '#compress-reduceColours'], { reduceColours: false }],
    ['Name ends with', {}, ['fill', '#compress-suffix', '_small'], { suffix: '_small' }],
    ['Replace original', {}, ['click', '#compress-outputMode-replace'], { outputMode: 'replace' }],
    ['If file exists', {}, ['select', '#compress-conflict', 'overwrite'], { conflict: 'overwrite' }],
    ['Remove thumbnails', {}, ['click', '#compress-removeThumbnails'], { removeThumbnails: false }],
    ['Remove metadata', {}, ['click', '#compress-removeMetadata'], { removeMetadata: true }],
    ['Process signed PDFs', {}, ['click', '#compress-invalidateSignatures'], { invalidateSignatures: true }],
    ['Auto-retry', {}, ['fill', '#compress-maxRetries', '-2'], { maxRetries: 0 }],
  ],
  split: [
    ['By page ranges', {}, ['click', '#split-mode-ranges'], { mode: 'ranges' }],
    ['Each page separately', {}, ['click', '#split-mode-pages'], { mode: 'pages' }],
    ['At each bookmark', {}, ['click', '#split-mode-bookmarks'], { mode: 'bookmarks' }],
    ['Pages per file 2.5', {}, ['fill', '#split-every', '2.5'], { every: 3 }],
    ['Pages per file empty', { every: 4 }, ['fill', '#split-every', ''], { every: 1 }],
    ['the ranges as typed', { mode: 'ranges' }, ['fill', '#split-ranges', ' 1-3, 9-'], { ranges: ' 1-3, 9-' }],
    ['the template as typed', {}, ['fill', '#split-template', '{title} '], { template: '{title} ' }],
    ['a folder per file', {}, ['click', '#split-folderPerFile'], { folderPerFile: true }],
    ['Another folder', {}, ['folder', '#split-outputMode-folder', '/home/ann/Parts'],
      { outputMode: 'folder', outputDir: '/home/ann/Parts' }],
    ['If file exists', {}, ['select', '#split-conflict', 'skip'], { conflict: 'skip' }],
    ['Stall timeout', {}, ['fill', '#split-stallTimeoutMin', '5'], { stallTimeoutMin: 5 }],
  ],
  merge: [
    ['One PDF per added folder', {}, ['click', '#merge-grouping-per_folder'], { grouping: 'per_folder' }],
    ['Everything into one PDF', { grouping: 'per_folder' }, ['click', '#merge-grouping-single'], { grouping: 'single' }],
    ['Each subfolder separately', { grouping: 'per_folder' }, ['click', '#merge-leafFolders'], { leafFolders: true }],
    ['Order', {}, ['select', '#merge-order', 'modified'], { order: 'modified' }],
    ['Bookmark for each file', {}, ['click', '#merge-bookmarks'], { bookmarks: false }],
    ['Keep the files’ own bookmarks', {}, ['click', '#merge-keepOutlines'], { keepOutlines: false }],
    ['Blank page after odd-length files', {}, ['click', '#merge-blankAfterOdd'], { blankAfterOdd: true }],
    ['Another folder', {}, ['folder', '#merge-outputMode-folder', '/home/ann/Merged'],
      { outputMode: 'folder', outputDir: '/home/ann/Merged' }],
    ['If file exists', {}, ['select', '#merge-conflict', 'overwrite'], { conflict: 'overwrite' }],
    ['Title', {}, ['select', '#merge-title', 'output_name'], { title: 'output_name' }],
    ['Files at once', {}, ['fill', '#merge-parallelFiles', '2'], { parallelFiles: 2 }],
  ],
};

async function act(page, [kind, selector, value]) {
  if (kind === 'click') await page.click(selector);
  else if (kind === 'select') await page.selectOption(selector, value);
  else if (kind === 'fill') await page.fill(selector, value);
  else if (kind === 'folder') {
    await page.evaluate((answer) => window.__FAKE__.dialogAnswers.push(answer), value);
    await page.click(selector);
  } else throw new Error(`no action ${kind}`);
}

describe('every control sends the whole settings object with its key changed', () => {
  for (const [tool, cases] of Object.entries(CASES)) {
    test(tool, async () => {
      const h = await panelPage(tool);
      const golden = settingsFor(tool);
      for (const [what, base, action, changed] of cases) {
        await show(h, tool, { ...golden, ...base });
        const count = await setCount(h);
        await act(h.page, action);
        const sent = await sentAfter(h, count);
        assert.equal(sent.length, 1, what);
        assert.deepEqual(sent[0].args, { tool, settings: { ...golden, ...base, ...changed } }, what);
      }
      await h.finish();
    });
  }
});

describe('Save to', () => {
  test('a closed folder dialog changes nothing; the folder button opens it again', async () => {
    const h = await panelPage('compress');
    const { page } = h;
    await page.evaluate(() => window.__FAKE__.dialogAnswers.push(null));
    await page.click('#compress-outputMode-folder');
    await page.waitForFunction(() => window.__FAKE__.calls.some((c) => c.shell === 'dialog.open'));
    await page.clock.runFor(400);
    await page.waitForTimeout(50);
    assert.equal(await setCount(h), 0, 'nothing sent');
    assert.equal(await page.isChecked('#compress-outputMode-suffix'), true);
    assert.equal(await page.isChecked('#compress-outputMode-folder'), false);
    const opened = (await h.calls()).filter((c) => c.shell === 'dialog.open');
    assert.deepEqual(opened.map((c) => c.args), [{ multiple: false, directory: true }]);

    // In folder mode the button names the folder, home abbreviated, and picks another.
    await show(h, 'compress', { ...settingsFor('compress'), outputMode: 'folder', outputDir: '/home/ann/Out' });
    const button = page.locator('#compress-outputDir');
    assert.equal(await button.textContent(), '~/Out');
    assert.equal(await button.getAttribute('title'), '/home/ann/Out');
    await page.evaluate(() => window.__FAKE__.dialogAnswers.push(null));
    await button.click();
    await page.waitForFunction(() => window.__FAKE__.calls.filter((c) => c.shell === 'dialog.open').length === 2);
    await page.clock.runFor(400);
    await page.waitForTimeout(50);
    assert.equal(await setCount(h), 0, 'a closed dialog again changes nothing');
    await page.evaluate(() => window.__FAKE__.dialogAnswers.push('/home/ann/Other'));
    await button.click();
    const sent = await sentAfter(h, 0);
    assert.deepEqual(sent[0].args.settings, { ...settingsFor('compress'), outputMode: 'folder', outputDir: '/home/ann/Other' });
    assert.equal(await button.textContent(), '~/Other');

    await show(h, 'compress', { ...settingsFor('compress'), outputMode: 'folder', outputDir: null });
    assert.equal(await button.textContent(), 'Choose folder…');
    await h.finish();
  });

  test('each tool offers its modes; OCR only two while it redacts; no "If file exists" when replacing', async () => {
    const h = await panelPage('ocr');
    const { page } = h;
    const modes = (tool) => page.$$eval(`#screen-${tool} input[name="${tool}-outputMode"]`, (l) => l.map((i) => i.value));
    assert.deepEqual(await modes('ocr'), ['suffix', 'folder', 'replace']);
    assert.equal(await page.getAttribute('#ocr-suffix', 'placeholder'), '_ocr');
    const info = await page.getAttribute('#screen-ocr [aria-label="About Replace original"]', 'aria-label');
    assert.equal(info, 'About Replace original');
    await page.hover('#screen-ocr [aria-label="About Replace original"]');
    assert.equal(await page.textContent('.popover'),
      'Each original goes to the Trash only after it was processed successfully, so you can still restore it.');
    await show(h, 'ocr', { ...settingsFor('ocr'), outputMode: 'replace' });
    assert.equal(await page.locator('#ocr-conflict').count(), 0);
    assert.equal(await page.locator('#ocr-suffix').count(), 0, 'the name field only next to the original');
    await show(h, 'ocr', { ...settingsFor('ocr'), redact: { ...settingsFor('ocr').redact, enabled: true } });
    assert.deepEqual(await modes('ocr'), ['suffix', 'folder']);
    for (const [tool, want, placeholder] of [['compress', ['suffix', 'folder', 'replace'], '_compressed'],
      ['extract', ['suffix', 'folder'], '(none)'], ['split', ['suffix', 'folder'], null], ['merge', ['suffix', 'folder'], null]]) {
      await page.click(`.nav-item[data-screen="${tool}"]`);
      assert.deepEqual(await modes(tool), want, tool);
      if (placeholder) assert.equal(await page.getAttribute(`#${tool}-suffix`, 'placeholder'), placeholder);
      else assert.equal(await page.locator(`#${tool}-suffix`).count(), 0, `${tool} has no name field`);
    }
    await h.finish();
  });
});

describe('Bulk OCR', () => {
  test('chips: installed, then missing selections; the last language stays; deskew while redoing', async () => {
    const h = await panelPage('ocr', { settings: { ...Object.fromEntries(['merge', 'split', 'compress', 'extract']
      .map((t) => [t, settingsFor(t)])), ocr: { ...settingsFor('ocr'), languages: ['fra'], mode: 'redo', deskew: true } } });
    const { page } = h;
    const chips = await page.$$eval('#screen-ocr .lang-chip', (l) => l.map((c) => [c.textContent, c.getAttribute('aria-pressed'),
      c.getAttribute('title')]));
    assert.deepEqual(chips, [['English', 'false', null], ['German', 'false', null],
      ['French', 'true', 'Language data not installed']]);
    await page.click('#screen-ocr .lang-chip[data-code="fra"]');
    await page.clock.runFor(400);
    await page.waitForTimeout(50);
    assert.equal(await setCount(h), 0, 'removing the last language is refused');
    assert.equal(await page.getAttribute('#screen-ocr .lang-chip[data-code="fra"]', 'aria-pressed'), 'true');

    // Redo: the box is off and disabled, the stored value kept, and the info says why.
    assert.equal(await page.isDisabled('#ocr-deskew'), true);
    assert.equal(await page.isChecked('#ocr-deskew'), false);
    await page.hover('#screen-ocr [aria-label="About Straighten tilted pages"]');
    assert.equal(await page.textContent('.popover'),
      'Rotates slightly crooked scans so lines are level. Not available with “Redo existing OCR”.');
    await page.selectOption('#ocr-mode', 'force');
    const sent = await sentAfter(h, 0);
    assert.equal(sent[0].args.settings.deskew, true, 'the stored value went out unchanged');
    assert.equal(await page.isChecked('#ocr-deskew'), true);
    assert.equal(await page.isDisabled('#ocr-deskew'), false);
    await h.finish();
  });
});

describe('Split', () => {
  test('range answers out of order: only the current text counts; a refusal marks the field', async () => {
    const h = await panelPage('split', { defer: ['validate_ranges'] });
    const { page } = h;
    const line = () => page.textContent('#split-ranges-line');
    await page.click('#split-mode-ranges');
    await waitForCalls(page, (c) => c.some((x) => x.cmd === 'validate_ranges'), 'the check on switching');
    assert.equal(await line(), '0 files per PDF. Also: odd, even, last. One range extracts those pages.');
    await page.fill('#split-ranges', '1-3');
    // Two edits drawn in one pass are checked once: each text is checked before the next comes.
    await waitForCalls(page, (c) => c.filter((x) => x.cmd === 'validate_ranges').length === 2);
    await page.fill('#split-ranges', '1-3, 4-');
    await waitForCalls(page, (c) => c.filter((x) => x.cmd === 'validate_ranges').length === 3);
    const texts = (await h.commands('validate_ranges')).map((c) => c.args.ranges);
    assert.deepEqual(texts, ['', '1-3', '1-3, 4-']);
    // The newest answer first, then the two older ones: both are dropped.
    const settle = (i, value, rejected) => page.evaluate(([at, v, r]) => {
      const d = window.__FAKE__.deferred.filter((x) => x.cmd === 'validate_ranges')[at];
      window.__FAKE__.deferred.splice(window.__FAKE__.deferred.indexOf(d), 1);
      if (r) d.reject(v); else d.resolve(v);
    }, [i, value, rejected]);
    await settle(2, 2);
    await page.waitForFunction(() => document.querySelector('#split-ranges-line').textContent.startsWith('2 files'));
    await settle(1, 1);
    await settle(0, 'Enter at least one page range, e.g. 1-3, 4-', true);
    await page.waitForTimeout(50);
    assert.equal(await line(), '2 files per PDF. Also: odd, even, last. One range extracts those pages.');
    assert.equal(await page.getAttribute('#split-ranges', 'aria-invalid'), null);

    await page.fill('#split-ranges', '4-2');
    await waitForCalls(page, (c) => c.filter((x) => x.cmd === 'validate_ranges').length === 4);
    await settle(0, 'Range 4-2 ends before it starts', true);
    await page.waitForFunction(() => document.querySelector('#split-ranges').getAttribute('aria-invalid') === 'true');
    assert.equal(await line(), 'Range 4-2 ends before it starts');
    assert.equal(await page.getAttribute('#split-ranges-line', 'data-invalid'), 'true');
    await screenshot(page, 'split-ranges-refused');
    await page.fill('#split-ranges', '1');
    await waitForCalls(page, (c) => c.filter((x) => x.cmd === 'validate_ranges').length === 5);
    await settle(0, 1);
    await page.waitForFunction(() => document.querySelector('#split-ranges').getAttribute('aria-invalid') === null);
    assert.equal(await line(), '1 file per PDF. Also: odd, even, last. One range extracts those pages.');
    await h.finish();
  });

  test('typing in the range field while its answers come back loses no key', async () => {
    const h = await panelPage('split', { answers: { validate_ranges: 2 } });
    const { page } = h;
    await page.click('#split-mode-ranges');
    const text = '1-2, 3, 4-5, 6-9, 10-12, odd, 14-';
    await page.locator('#split-ranges').pressSequentially(text);
    assert.equal(await page.inputValue('#split-ranges'), text);
    const sent = await sentAfter(h, 0);
    assert.equal(sent.at(-1).args.settings.ranges, text);
    await h.finish();
  });

  test('the preview follows the template, the mode and the selected file', async () => {
    const long = 'Quarterly board meeting minutes with appendices and the auditors’ signed statement for the year 2024 — final version';
    const h = await panelPage('split', {
      snapshots: { split: snapshot([job({ id: 1, input: '/home/ann/Scans/Contract.PDF', pages: 9 }),
        job({ id: 2, input: `/home/ann/Scans/${long}.pdf`, pages: 240 })]) },
      answers: { validate_ranges: 4 },
    });
    const { page } = h;
    const preview = () => page.textContent('#screen-split .split-preview');
    assert.equal(await preview(), 'Contract_01.pdf … Contract_09.pdf', 'the first file without a selection');
    await show(h, 'split', { ...settingsFor('split'), every: 4, template: '{name} {start}-{end}', folderPerFile: true });
    assert.equal(await preview(), 'Contract/Contract 1-4.pdf … Contract 9-9.pdf');
    await show(h, 'split', { ...settingsFor('split'), mode: 'ranges', ranges: '1-2, 3, 4-5, 6-' });
    await page.waitForFunction(() => document.querySelector('#screen-split .split-preview').textContent.endsWith('_04.pdf'));
    assert.equal(await preview(), 'Contract_01.pdf … Contract_04.pdf');
    await show(h, 'split', { ...settingsFor('split'), mode: 'pages' });
    await page.click('#screen-split .row[data-job-id="2"] .cell-file');
    await frames(page);
    const text = await preview();
    assert.equal(text, `${long}_001.pdf … ${long}_240.pdf`);
    assert.equal(await page.getAttribute('#screen-split .split-preview', 'title'), text);
    const clipped = await page.$eval('#screen-split .split-preview', (el) => el.scrollWidth > el.clientWidth);
    assert.ok(clipped, 'a long preview is cut off with an ellipsis, not spilled');
    await screenshot(page, 'split-preview-long-name');
    await h.finish();
  });
});

describe('the panel frame', () => {
  test('the advanced options: read when a panel is made, written on every toggle, shared by all', async () => {
    const h = await openPage(browser, { hash: 'merge' });
    const { page } = h;
    assert.equal(await page.locator('#merge-title').count(), 0, 'closed by default');
    await page.click('#screen-merge .advanced-toggle');
    assert.equal(await page.evaluate(() => localStorage.getItem('vrm.settings.advanced')), '1');
    assert.equal(await page.getAttribute('#screen-merge .advanced-toggle', 'aria-expanded'), 'true');
    assert.ok(await page.$('#screen-merge .advanced-toggle .icon.turned'), 'the chevron turns down');
    await page.reload();
    await page.waitForFunction(() => document.body.dataset.ready === 'true');
    for (const tool of ['merge', 'split', 'ocr']) {
      await page.click(`.nav-item[data-screen="${tool}"]`);
      await page.waitForSelector(`#${tool}-parallelFiles`);
    }
    await page.click('#screen-ocr .advanced-toggle');
    assert.equal(await page.evaluate(() => localStorage.getItem('vrm.settings.advanced')), '0');
    assert.equal(await page.locator('#ocr-parallelFiles').count(), 0);
    await page.evaluate(() => localStorage.setItem('vrm.settings.advanced', 'true'));
    await page.reload();
    await page.waitForFunction(() => document.body.dataset.ready === 'true');
    assert.equal(await page.locator('#ocr-parallelFiles').count(), 0, 'only "1" means open');
    await h.finish();
  });

  test('the locked note while files of the tool run or pause', async () => {
    const h = await openPage(browser, { hash: 'compress',
      snapshots: { compress: snapshot([job({ id: 1, status: 'paused' }), job({ id: 2 })], { state: 'paused' }) } });
    const { page } = h;
    const note = page.locator('#screen-compress .locked-note');
    assert.equal(await note.textContent(), 'Changes apply to files that start next.');
    assert.equal(await note.locator('svg use').getAttribute('href'), '#i-clock');
    await h.emit('engine://compress/jobs', { upserts: [job({ id: 1, status: 'done' })], removed: [] });
    await note.waitFor({ state: 'detached' });
    // Still editable: the note only says when a change takes effect.
    await page.click('#compress-preset-strong');
    assert.equal((await sentAfter(h, 0))[0].args.settings.preset, 'strong');
    await h.finish();
  });
});

describe('how the panels look', () => {
  const TOOLS = ['ocr', 'merge', 'split', 'compress', 'extract'];
  const busy = () => snapshot([job({ id: 1, status: 'running', progress: 0.4, stage: 'Page', stageCurrent: 2, stageTotal: 5,
    attempts: 1, pages: 5 }), job({ id: 2 })], { state: 'running' });
  // Settings that open every indented part of a panel.
  const rich = {
    ocr: { languages: ['eng', 'deu', 'hin'], outputMode: 'folder', outputDir: '/home/ann/Documents/OCR output' },
    merge: { grouping: 'per_folder' },
    split: { mode: 'ranges', ranges: '1-3, 4-10, 11-' },
    compress: { preset: 'custom' },
    extract: { outputMode: 'folder', outputDir: null },
  };

  /** Labels of every info button, and whether anything spills out of the panel's width. */
  const inspect = (page, tool) => page.$eval(`#screen-${tool} .settings-panel`, (panel) => {
    const body = panel.querySelector('.panel-body');
    const spill = Array.from(panel.querySelectorAll('*')).filter((el) => {
      const r = el.getBoundingClientRect();
      const p = body.getBoundingClientRect();
      return r.width > 0 && (r.right > p.right + 0.5 || r.left < p.left - 0.5);
    }).map((el) => el.className || el.tagName);
    const labels = Array.from(panel.querySelectorAll('.info-btn'), (b) => {
      // The name beside the button: its field's label, its section's heading or its choice.
      const holder = b.closest('.field-label, .panel-section-title, .choice-text');
      const own = holder.querySelector('label, span');
      const name = own.firstChild.nodeType === Node.TEXT_NODE ? own.firstChild.textContent : own.textContent;
      return [b.getAttribute('aria-label'), `About ${name}`];
    });
    return { spill, labels, scrollsSideways: body.scrollWidth > body.clientWidth };
  });

  for (const dark of [false, true]) {
    test(`each panel plain, with the advanced options, and locked${dark ? ', dark' : ''}`, async () => {
      for (const tool of TOOLS) {
        const d = dark ? '-dark' : '';
        const settings = { ...Object.fromEntries(TOOLS.map((t) => [t, settingsFor(t)])),
          [tool]: { ...settingsFor(tool), ...rich[tool] } };
        // The split panel's ranges are answered as the core would count them.
        const answers = { validate_ranges: 3 };
        const h = await openPage(browser, { dark, hash: tool, settings, answers, viewport: { width: 1200, height: 900 } });
        const { page } = h;
        await frames(page);
        await screenshot(page, `panel-${tool}${d}`);
        await page.click(`#screen-${tool} .advanced-toggle`);
        await frames(page);
        const look = await inspect(page, tool);
        assert.deepEqual(look.spill, [], `${tool}: nothing wider than the panel`);
        assert.equal(look.scrollsSideways, false);
        for (const [label, want] of look.labels) assert.equal(label, want, tool);
        await page.$eval(`#screen-${tool} .panel-body`, (b) => { b.scrollTop = b.scrollHeight; });
        await frames(page);
        await screenshot(page, `panel-${tool}-advanced${d}`);
        await h.finish();

        const locked = await openPage(browser, { dark, hash: tool, settings, answers, snapshots: { [tool]: busy() },
          viewport: { width: 1200, height: 900 } });
        await locked.page.waitForSelector(`#screen-${tool} .locked-note`);
        await frames(locked.page);
        await screenshot(locked.page, `panel-${tool}-locked${d}`);
        await locked.finish();
      }
    });
  }

  test('in a window 1080 px wide or less the panel floats at the right edge over the list', async () => {
    for (const [width, dark] of [[1080, false], [1080, true], [1081, false]]) {
      const h = await openPage(browser, { dark, hash: 'ocr', viewport: { width, height: 760 },
        snapshots: { ocr: snapshot(Array.from({ length: 8 }, (_, i) => job({ id: i + 1, pages: 3 }))) } });
      const { page } = h;
      const panel = await page.locator('#screen-ocr .settings-panel').boundingBox();
      const list = await page.locator('#screen-ocr .list-pane').boundingBox();
      const position = await page.$eval('#screen-ocr .settings-panel', (el) => getComputedStyle(el).position);
      if (width <= 1080) {
        assert.equal(position, 'absolute', `${width}: floating`);
        assert.ok(panel.x < list.x + list.width && panel.x + panel.width >= list.x + list.width - 1, 'over the list, at its right');
        assert.ok(Math.abs(panel.y - (list.y + 72)) <= 1, '72 px from the top of the work area');
        await page.click('#screen-ocr .lang-chip[data-code="deu"]');
        await screenshot(page, `panel-narrow${dark ? '-dark' : ''}`);
      } else {
        assert.notEqual(position, 'absolute', 'beside the list in a wider window');
        assert.ok(panel.x >= list.x + list.width, 'beside the list');
      }
      await h.finish();
    }
  });
});
