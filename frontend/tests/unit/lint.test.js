import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const lint = path.join(path.dirname(fileURLToPath(import.meta.url)), '../../scripts/lint.mjs');

function lintOf(files) {
  const dir = mkdtempSync(path.join(tmpdir(), 'lint-'));
  try {
    for (const [name, text] of Object.entries(files)) {
      mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
      writeFileSync(path.join(dir, name), text);
    }
    const r = spawnSync(process.execPath, [lint, dir], { encoding: 'utf8' });
    return { code: r.status, out: r.stderr };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

test('the lint refuses HTML, code from text and the DOM in logic', () => {
  const bad = [
    ['ui/a.jsx', 'el.innerHTML = x;', 'innerHTML'],
    ['ui/a.jsx', '<div dangerouslySetInnerHTML={{ __html: x }} />', 'dangerouslySetInnerHTML'],
    ['ui/a.js', 'el.insertAdjacentHTML("beforeend", x)', 'insertAdjacentHTML'],
    ['ui/a.js', 'document.write(x)', 'document.write'],
    ['ui/a.js', 'const f = new Function("a", x);', 'new Function'],
    ['ui/a.js', 'eval(x)', 'eval'],
    ['ui/a.js', 'setTimeout("go()", 5)', 'a string timer'],
    ['logic/a.js', "import { h } from 'preact';", 'Preact'],
    ['logic/a.js', 'document.body.append(x)', 'the DOM (document)'],
    ['ui/a.js', 'window.__KESLO__.invoke("x")', 'outside bridge.js'],
  ];
  for (const [name, text, what] of bad) {
    const r = lintOf({ [name]: text });
    assert.equal(r.code, 1, `${name}: ${text}`);
    assert.match(r.out, new RegExp(what.replace(/[.()]/g, '\\$&')));
  }
  const good = lintOf({
    'ui/a.jsx': '// never innerHTML here\nconst t = setTimeout(() => go(), 5); el.textContent = x;',
    'logic/a.js': 'export const retrieval = (x) => x.evaluate;',
    'bridge.js': 'const shell = window.__KESLO__;',
  });
  assert.equal(good.code, 0, good.out);
});
