// The restore screen: restoring with either matter choice, the marked pieces, what clears a
// result, Copy and Save, opening a file, and the matters panel with its forget confirmation.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, screenshot, waitForCalls } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const DAY = Date.UTC(2025, 2, 3, 12);
const ACME = { id: 'a1b2c3d4e5f60718', name: 'Acme v. Doe', created: DAY - 864e5 * 20, lastUsed: DAY,
  kinds: { email: 1, names: 2 }, files: 2 };
const BETA = { id: '0f1e2d3c4b5a6978', name: 'Beta lease', created: DAY - 864e5 * 40, lastUsed: DAY - 864e5 * 9,
  kinds: { account: 1, address: 1, phone: 3 }, files: 1 };
const EMPTY = { id: '99aa88bb77cc66dd', name: 'New client', created: DAY, lastUsed: DAY, kinds: {}, files: 0 };

const ANSWER = 'Dear Client_A,\nplease confirm Email_1 and PAN_9.\nClient_B agreed; pan-9 stays open.';
const resultOf = (matter) => ({
  matter,
  pieces: [
    { type: 'text', text: 'Dear ' }, { type: 'value', text: 'Jane Roe', code: 'Client_A' },
    { type: 'text', text: ',\nplease confirm ' }, { type: 'value', text: 'jane.roe@example.com', code: 'Email_1' },
    { type: 'text', text: ' and ' }, { type: 'unknown', text: 'PAN_9' }, { type: 'text', text: '.\n' },
    { type: 'value', text: 'John Moe', code: 'Client_B' }, { type: 'text', text: ' agreed; ' },
    { type: 'unknown', text: 'pan-9' }, { type: 'text', text: ' stays open.' },
  ],
  text: 'Dear Jane Roe,\nplease confirm jane.roe@example.com and PAN_9.\nJohn Moe agreed; pan-9 stays open.',
  restored: 3,
  unknown: ['PAN_9', 'pan-9'],
});

const S = '#screen-restore';
const answerBox = `${S} textarea.answer-text`;
const restoreButton = `${S} .restore-action`;

async function openRestore(options = {}) {
  const h = await openPage(browser, { hash: 'restore', answers: { matters_list: [ACME, BETA], ...options.answers },
    dark: options.dark, viewport: options.viewport });
  await h.page.waitForSelector(options.emptyList ? `${S} .matters-empty` : `${S} .matter-row`);
  return h;
}

/** Answers restore_text from the page, by the matter it was given. */
async function answerRestores(page) {
  await page.evaluate(([acme, beta, results]) => {
    window.__FAKE__.handlers.restore_text = ({ matter }) => (matter === beta.id ? results[1] : results[0]);
  }, [ACME, BETA, [resultOf(ACME), resultOf(BETA)]]);
}

/** Types the answer, presses Restore and waits for the result. */
async function restoreAnswer(page) {
  await page.fill(answerBox, ANSWER);
  await page.click(restoreButton);
  await page.waitForSelector(`${S} .result-panel`);
}

const marks = (page) => page.$$eval(`${S} .restored-text mark`, (els) => els.map((e) => [e.dataset.mark, e.textContent, e.title]));
const shownError = (page) => page.$eval(S, (s) => {
  const b = s.querySelector('.restore-error');
  return b ? b.textContent : null;
});

describe('restoring', () => {
  test('the automatic choice sends null, a chosen matter its id; pieces are marked, the header names unknowns once', async () => {
    const h = await openRestore();
    const { page } = h;
    await answerRestores(page);
    assert.equal(await page.getAttribute(answerBox, 'spellcheck'), 'false');
    assert.equal(await page.getAttribute(answerBox, 'aria-label'), "The AI tool's answer");
    assert.equal(await page.getAttribute(answerBox, 'placeholder'),
      'Paste the answer here. Codes such as Client_A and PAN_1 are replaced with the real values.');
    assert.deepEqual(await page.$$eval(`${S} select[aria-label="Matter"] option`, (o) => o.map((x) => [x.value, x.textContent])),
      [['', 'Find the matter'], [ACME.id, ACME.name], [BETA.id, BETA.name]]);
    for (const blank of ['', '  \n\t ']) {
      await page.fill(answerBox, blank);
      assert.equal(await page.isDisabled(restoreButton), true, JSON.stringify(blank));
    }
    await restoreAnswer(page);
    assert.deepEqual((await h.commands('restore_text')).map((c) => c.args), [{ text: ANSWER, matter: null }]);

    assert.equal(await page.textContent(`${S} .result-panel h2`), 'Restored');
    assert.equal(await page.textContent(`${S} .result-summary`), '3 codes from Acme v. Doe · not in this matter: PAN_9, pan-9');
    assert.equal(await page.$eval(`${S} .result-unknown`, (e) => e.classList.contains('warn-text')), true);
    // The pieces in order, not the text: values and unknown codes marked apart, text plain.
    assert.equal(await page.textContent(`${S} .restored-text`), resultOf(ACME).text);
    assert.deepEqual(await marks(page), [
      ['value', 'Jane Roe', 'Client_A'], ['value', 'jane.roe@example.com', 'Email_1'],
      ['unknown', 'PAN_9', 'This matter has no such code'], ['value', 'John Moe', 'Client_B'],
      ['unknown', 'pan-9', 'This matter has no such code']]);
    const [value, unknown] = await page.$$eval(`${S} .restored-text mark`, (els) => [els[0], els[2]]
      .map((e) => getComputedStyle(e).backgroundColor));
    assert.notEqual(value, unknown, 'two different highlights');
    assert.equal(await page.textContent(`${S} .result-foot`),
      'Check the answer: anything the AI worked out from a code, such as its last digits, can’t be restored.');
    await screenshot(page, 'restore-result');

    await page.selectOption(`${S} select`, BETA.id);
    await page.click(restoreButton);
    await page.waitForFunction(() => document.querySelector('#screen-restore .result-summary').textContent.includes('Beta lease'));
    assert.deepEqual((await h.commands('restore_text')).map((c) => c.args.matter), [null, BETA.id]);
    await h.finish();
  });

  test('a refusal clears the result and shows the sentence under the answer; Restore clears it again', async () => {
    const h = await openRestore();
    const { page } = h;
    await answerRestores(page);
    await restoreAnswer(page);
    await page.evaluate(() => {
      window.__FAKE__.handlers.restore_text = () => { throw 'No saved matter has these codes'; };
    });
    await page.click(restoreButton);
    await page.waitForSelector(`${S} .restore-error`);
    assert.equal(await shownError(page), 'No saved matter has these codes');
    assert.equal(await page.locator(`${S} .result-panel`).count(), 0);
    assert.equal(await page.$eval(`${S} .restore-main`, (m) => Array.from(m.children, (c) => c.classList[1] || c.className)
      .join(' ')), 'restore-panel restore-error');
    await answerRestores(page);
    await page.click(restoreButton);
    await page.waitForSelector(`${S} .result-panel`);
    assert.equal(await shownError(page), null);
    await h.finish();
  });

  test('an edit clears the result; an answer for text edited since is dropped', async () => {
    const h = await openRestore();
    const { page } = h;
    await answerRestores(page);
    await restoreAnswer(page);
    await page.press(answerBox, 'End');
    await page.keyboard.type('!');
    assert.equal(await page.locator(`${S} .result-panel`).count(), 0);

    await page.evaluate(() => window.__FAKE__.defer('restore_text'));
    await page.click(restoreButton);
    await waitForCalls(page, (c) => c.filter((x) => x.cmd === 'restore_text').length === 2);
    await page.press(answerBox, 'End');
    await page.keyboard.type('?');
    await page.evaluate((r) => window.__FAKE__.settle('restore_text', r), resultOf(ACME));
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    assert.equal(await page.locator(`${S} .result-panel`).count(), 0, 'a stale answer never shows');
    await h.finish();
  });
});

describe('copy, save and open', () => {
  test('Copy puts the restored text on the clipboard; Save as sends the chosen path and the text', async () => {
    const h = await openRestore();
    const { page } = h;
    await answerRestores(page);
    await restoreAnswer(page);
    await page.click(`${S} .result-panel >> text=Copy`);
    await page.waitForFunction(() => document.querySelector('#screen-restore .result-foot').textContent
      === 'Copied. The clipboard now holds the real values.');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), resultOf(ACME).text);

    // A cancelled dialog saves nothing; a chosen path gets the text; a refusal shows its sentence.
    await page.evaluate(() => window.__FAKE__.dialogAnswers.push(null, '/home/ann/Answers/Restored.txt', '/ro/x.txt'));
    await page.click(`${S} .result-panel >> text=Save as…`);
    await page.click(`${S} .result-panel >> text=Save as…`);
    await page.waitForFunction(() => document.querySelector('#screen-restore .result-foot').textContent === 'Saved.');
    const saves = (await h.calls()).filter((c) => c.shell === 'dialog.save').map((c) => c.args);
    assert.deepEqual(saves, Array(2).fill({ defaultPath: 'Restored.txt', filters: [{ name: 'Text', extensions: ['txt', 'md'] }] }));
    assert.deepEqual((await h.commands('restore_save')).map((c) => c.args),
      [{ path: '/home/ann/Answers/Restored.txt', text: resultOf(ACME).text }]);
    await page.evaluate(() => {
      window.__FAKE__.handlers.restore_save = () => { throw 'Could not save it: Read-only file system'; };
    });
    await page.click(`${S} .result-panel >> text=Save as…`);
    await page.waitForSelector(`${S} .restore-error`);
    assert.equal(await shownError(page), 'Could not save it: Read-only file system');
    await h.finish();
  });

  test('Open file… picks a text file in the page; its text replaces the answer and clears the result', async () => {
    const h = await openRestore();
    const { page } = h;
    await answerRestores(page);
    assert.equal(await page.getAttribute(`${S} input[type=file]`, 'accept'), '.txt,.md,text/plain,text/markdown');
    await restoreAnswer(page);
    const opened = 'From the file: Client_A signs — “Zürich”.\n';
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click(`${S} >> text=Open file…`)]);
    await chooser.setFiles({ name: 'answer.md', mimeType: 'text/markdown', buffer: Buffer.from(opened) });
    await page.waitForFunction((t) => document.querySelector('#screen-restore textarea').value === t, opened);
    assert.equal(await page.locator(`${S} .result-panel`).count(), 0);
    // The same file again, straight into the input.
    await page.fill(answerBox, 'typed over');
    await page.setInputFiles(`${S} input[type=file]`, { name: 'answer.md', mimeType: 'text/markdown', buffer: Buffer.from(opened) });
    await page.waitForFunction((t) => document.querySelector('#screen-restore textarea').value === t, opened);
    await h.finish();
  });
});

describe('matters', () => {
  test('the list: rows with files, kinds and the date, the info, and the empty text', async () => {
    const h = await openRestore({ answers: { matters_list: [ACME, BETA, EMPTY] } });
    const { page } = h;
    const date = (ms) => page.evaluate((t) => new Date(t).toLocaleDateString(), ms);
    assert.deepEqual(await page.$$eval(`${S} .matter-row`, (rows) => rows.map((r) => [
      r.querySelector('.matter-name').textContent, r.querySelector('.matter-detail').textContent,
      r.querySelector('button').textContent])), [
      ['Acme v. Doe', `2 files · 1 emails, 2 names · last used ${await date(DAY)}`, 'Forget'],
      ['Beta lease', `1 file · 1 bank details, 1 addresses, 3 phones · last used ${await date(BETA.lastUsed)}`, 'Forget'],
      ['New client', `0 files · last used ${await date(DAY)}`, 'Forget'],
    ]);
    assert.equal(await page.textContent(`${S} .matters-panel h2`), 'Matters');
    await screenshot(page, 'restore-matters-full');
    await page.click(`${S} [aria-label="About matters"]`);
    assert.equal(await page.textContent('.popover'),
      'Each matter keeps one client’s codes, encrypted on this computer with a key in the system keychain. Matters unused for 90 days are deleted. Choose Codes under Privacy in Extract text to make one.');
    await screenshot(page, 'restore-matters-info');
    await page.keyboard.press('Escape');
    await h.finish();

    for (const dark of [false, true]) {
      const e = await openRestore({ answers: { matters_list: [] }, emptyList: true, dark });
      assert.equal(await e.page.textContent(`${S} .matters-empty`), 'No saved codes yet.');
      await screenshot(e.page, `restore-matters-empty${dark ? '-dark' : ''}`);
      await e.finish();
    }
  });

  test('a failing list shows its sentence in the error banner', async () => {
    const h = await openPage(browser, { hash: 'restore', answers: { matters_list: { reject: 'The key folder isn\'t set up' } } });
    await h.page.waitForSelector(`${S} .restore-error`);
    assert.equal(await shownError(h.page), 'The key folder isn\'t set up');
    await h.finish();
  });

  test('forget asks first: No does nothing; another matter keeps the result; the result\'s own clears it and the select', async () => {
    const h = await openRestore();
    const { page } = h;
    await answerRestores(page);
    const setList = (list) => page.evaluate((l) => { window.__FAKE__.handlers.matters_list = () => l; }, list);
    await page.selectOption(`${S} select`, BETA.id);
    await restoreAnswer(page);
    const forget = (matter, yes) => page.evaluate((y) => window.__FAKE__.dialogAnswers.push(y), yes)
      .then(() => page.click(`${S} .matter-row[data-matter-id="${matter.id}"] >> text=Forget`));
    const listCalls = async () => (await h.commands('matters_list')).length;

    // "No" on Beta, then "Forget" on Acme: only Acme goes, and the result from Beta and the
    // choice of Beta stay.
    await setList([BETA]);
    await forget(BETA, false);
    await forget(ACME, true);
    await page.waitForFunction(() => document.querySelectorAll('#screen-restore .matter-row').length === 1);
    const confirms = (await h.calls()).filter((c) => c.shell === 'dialog.confirm').map((c) => c.args);
    assert.deepEqual(confirms[0], { message: 'Answers that use the codes of “Beta lease” can no longer be restored.',
      title: 'Forget Beta lease?', kind: 'warning', okLabel: 'Forget', cancelLabel: 'No' });
    assert.equal(confirms.length, 2);
    assert.deepEqual((await h.commands('matter_forget')).map((c) => c.args), [{ id: ACME.id }]);
    assert.equal(await listCalls(), 2, 'listed at creation and after the one forget');
    assert.equal(await page.locator(`${S} .result-panel`).count(), 1);
    assert.equal(await page.inputValue(`${S} select`), BETA.id);

    // A refused forget shows its sentence and changes nothing else.
    await page.evaluate(() => {
      window.__FAKE__.handlers.matter_forget = () => { throw 'Could not delete it: Permission denied'; };
    });
    await forget(BETA, true);
    await page.waitForSelector(`${S} .restore-error`);
    assert.equal(await shownError(page), 'Could not delete it: Permission denied');
    assert.equal(await listCalls(), 2);
    assert.equal(await page.locator(`${S} .result-panel`).count(), 1);

    // The result's own matter, chosen in the select: both go.
    await page.evaluate(() => { window.__FAKE__.handlers.matter_forget = () => null; });
    await setList([]);
    await forget(BETA, true);
    await page.waitForSelector(`${S} .matters-empty`);
    assert.equal(await listCalls(), 3);
    assert.equal(await page.locator(`${S} .result-panel`).count(), 0);
    assert.equal(await page.inputValue(`${S} select`), '');
    assert.deepEqual(await page.$$eval(`${S} select option`, (o) => o.map((x) => x.textContent)), ['Find the matter']);
    await page.click(restoreButton);
    await waitForCalls(page, (c) => c.filter((x) => x.cmd === 'restore_text').length === 2);
    assert.equal((await h.commands('restore_text'))[1].args.matter, null);
    await h.finish();
  });
});

test('the restore screen in the dark and in a narrow window', async () => {
  for (const [dark, width] of [[true, 1200], [false, 1000], [true, 1000]]) {
    const h = await openRestore({ dark, viewport: { width, height: 760 } });
    await answerRestores(h.page);
    await restoreAnswer(h.page);
    const fits = await h.page.$eval(`${S} .restore-body`, (b) => b.scrollWidth <= b.clientWidth);
    assert.equal(fits, true, `nothing sticks out at ${width} px`);
    await screenshot(h.page, `restore-result${dark ? '-dark' : ''}${width < 1080 ? '-1000' : ''}`);
    await h.finish();
  }
});
