import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  afterForget, localDate, matterDetail, pieceMark, restoreHeader,
} from '../../src/logic/restore.js';

const acme = { id: 'a1a1a1a1a1a1a1a1', name: 'Acme v. Doe' };

test('the result header: count and noun, the matter, and each unknown code once in first-seen order', () => {
  const cases = [
    [{ restored: 0, unknown: [] }, '0 codes from Acme v. Doe', null],
    [{ restored: 1, unknown: [] }, '1 code from Acme v. Doe', null],
    [{ restored: 2, unknown: ['PAN_9'] }, '2 codes from Acme v. Doe', ' · not in this matter: PAN_9'],
    // Repeats in `unknown` are one per occurrence; the header names each code once, as written.
    [{ restored: 1234, unknown: ['PAN_9', 'client b', 'PAN_9', 'Email_4', 'client b', 'Client_B'] },
      '1,234 codes from Acme v. Doe', ' · not in this matter: PAN_9, client b, Email_4, Client_B'],
  ];
  for (const [over, count, unknown] of cases) {
    assert.deepEqual(restoreHeader({ matter: acme, pieces: [], text: '', ...over }), { count, unknown },
      JSON.stringify(over));
  }
});

test('each piece: values and unknown codes get their own marks and tooltips, text none', () => {
  const cases = [
    [{ type: 'value', text: 'Jane Roe', code: 'Client_A' }, { mark: 'value', title: 'Client_A' }],
    [{ type: 'unknown', text: 'pan-77' }, { mark: 'unknown', title: 'This matter has no such code' }],
    [{ type: 'text', text: 'wrote to ' }, { mark: null, title: null }],
    [{ type: 'other', text: 'x' }, { mark: null, title: null }],
  ];
  for (const [piece, want] of cases) assert.deepEqual(pieceMark(piece), want, piece.type);
});

test('a matter row: files, kinds in the order given with their names or keys, the last-used date', () => {
  const day = Date.UTC(2025, 2, 4, 12);
  const date = localDate(day, 'en-US', { timeZone: 'UTC' });
  assert.equal(date, '3/4/2025');
  const cases = [
    [{ files: 0, kinds: {} }, '0 files · last used 3/4/2025'],
    [{ files: 1, kinds: { names: 1 } }, '1 file · 1 names · last used 3/4/2025'],
    [{ files: 3, kinds: { account: 2, address: 1, card: 4, dob: 1, email: 3, govId: 2, names: 5, phone: 1 } },
      '3 files · 2 bank details, 1 addresses, 4 cards, 1 dates of birth, 3 emails, 2 IDs, 5 names, 1 phones'
      + ' · last used 3/4/2025'],
    [{ files: 1200, kinds: { licencePlate: 1500 } }, '1,200 files · 1,500 licencePlate · last used 3/4/2025'],
  ];
  for (const [over, want] of cases) {
    assert.equal(matterDetail({ ...acme, created: day, lastUsed: day, ...over }, date), want);
  }
});

test('a forget resets the choice and drops the result only when they name the forgotten matter', () => {
  const result = { matter: acme, pieces: [], text: '', restored: 0, unknown: [] };
  const cases = [
    [{ choice: acme.id, result }, acme.id, { choice: '', result: null }],
    [{ choice: '', result }, acme.id, { choice: '', result: null }],
    [{ choice: 'bbbbbbbbbbbbbbbb', result }, acme.id, { choice: 'bbbbbbbbbbbbbbbb', result: null }],
    [{ choice: acme.id, result }, 'bbbbbbbbbbbbbbbb', { choice: acme.id, result }],
    [{ choice: acme.id, result: null }, acme.id, { choice: '', result: null }],
  ];
  for (const [state, id, want] of cases) assert.deepEqual(afterForget(state, id), want);
});
