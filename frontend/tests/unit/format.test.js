import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  abbreviateHome, countNoun, fileName, folderOf, formatDuration, formatSize, megabytes,
} from '../../src/logic/format.js';

test('sizes divide by 1024 while at least 1024, one decimal below 10', () => {
  const cases = [
    [null, '—'], [undefined, '—'], [0, '0 B'], [1023, '1023 B'], [1024, '1.0 KB'], [1536, '1.5 KB'],
    [10239, '10.0 KB'], [10240, '10 KB'], [1048575, '1024 KB'], [1048576, '1.0 MB'],
    [5 * 1024 ** 3, '5.0 GB'], [3 * 1024 ** 4, '3.0 TB'], [2048 * 1024 ** 4, '2048 TB'],
  ];
  for (const [bytes, want] of cases) assert.equal(formatSize(bytes), want, String(bytes));
});

test('durations round to seconds, then minutes and hours with two digits', () => {
  const cases = [
    [0, '0s'], [499, '0s'], [500, '1s'], [59499, '59s'], [59500, '1m 00s'], [61000, '1m 01s'],
    [3599499, '59m 59s'], [3599500, '1h 00m'], [3660000, '1h 01m'], [90061000, '25h 01m'],
  ];
  for (const [ms, want] of cases) assert.equal(formatDuration(ms), want, String(ms));
});

test('counts take an s unless exactly 1, with digit grouping', () => {
  const cases = [[0, '0 files'], [1, '1 file'], [2, '2 files'], [1234, '1,234 files'], [1000000, '1,000,000 files']];
  for (const [n, want] of cases) assert.equal(countNoun(n, 'file'), want);
});

test('file names, folders and the home abbreviation; a backslash belongs to the name', () => {
  const cases = [
    ['/home/ann/a/b.pdf', 'b.pdf', '/home/ann/a', '~/a/b.pdf'],
    ['/home/ann/back\\slash.pdf', 'back\\slash.pdf', '/home/ann', '~/back\\slash.pdf'],
    ['plain.pdf', 'plain.pdf', '', 'plain.pdf'],
    ['/Users/bo/Desktop/y.pdf', 'y.pdf', '/Users/bo/Desktop', '~/Desktop/y.pdf'],
    ['/home/ann', 'ann', '/home', '~'],
    ['/homework/ann/z.pdf', 'z.pdf', '/homework/ann', '/homework/ann/z.pdf'],
    ['/srv/home/ann/z.pdf', 'z.pdf', '/srv/home/ann', '/srv/home/ann/z.pdf'],
  ];
  for (const [path, name, folder, home] of cases) {
    assert.equal(fileName(path), name);
    assert.equal(folderOf(path), folder);
    assert.equal(abbreviateHome(path), home);
  }
});

test('the OCR engine size is whole decimal megabytes', () => {
  assert.equal(megabytes(0), '0 MB');
  assert.equal(megabytes(412499999), '412 MB');
  assert.equal(megabytes(412500000), '413 MB');
});
