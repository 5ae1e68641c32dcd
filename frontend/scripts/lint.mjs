// Fails on what the page must never do: put text in as HTML, run text as code, or let the
// pure logic reach the DOM or the view library.
//   node scripts/lint.mjs [source folder]
import { readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const src = path.resolve(process.argv[2] || path.join(here, '../src'));

const EVERYWHERE = [
  [/\binnerHTML\b/, 'innerHTML'],
  [/\bouterHTML\b/, 'outerHTML'],
  [/\binsertAdjacentHTML\b/, 'insertAdjacentHTML'],
  [/\bdangerouslySetInnerHTML\b/, 'dangerouslySetInnerHTML'],
  [/\bdocument\s*\.\s*write(ln)?\b/, 'document.write'],
  [/(^|[^.\w$])eval\s*\(/, 'eval'],
  [/\bnew\s+Function\b/, 'new Function'],
  [/\bset(Timeout|Interval)\s*\(\s*['"`]/, 'a string timer'],
  [/\bcreateContextualFragment\b/, 'createContextualFragment'],
  [/\bDOMParser\b/, 'DOMParser'],
];

const LOGIC_ONLY = [
  [/from\s+['"]preact/, 'Preact'],
  [/\bdocument\s*\./, 'the DOM (document)'],
  [/\bwindow\s*\./, 'the DOM (window)'],
  [/\blocalStorage\b/, 'local storage'],
  [/\brequestAnimationFrame\b/, 'requestAnimationFrame'],
  [/\bHTML\w*Element\b/, 'DOM element types'],
  [/\.jsx['"]/, 'a view module'],
];

function files(dir) {
  return readdirSync(dir).flatMap((name) => {
    const full = path.join(dir, name);
    if (statSync(full).isDirectory()) return files(full);
    return /\.(m?js|jsx)$/.test(name) ? [full] : [];
  });
}

// Comments say what the code may not do without doing it.
const withoutComments = (text) => text.replace(/\/\*[\s\S]*?\*\//g, (m) => m.replace(/[^\n]/g, ' '))
  .replace(/(^|[^:'"`\\])\/\/.*$/gm, (m, lead) => lead);

const found = [];
for (const file of files(src)) {
  const rel = path.relative(src, file);
  const lines = withoutComments(readFileSync(file, 'utf8')).split('\n');
  const inLogic = rel.split(path.sep)[0] === 'logic';
  const rules = inLogic ? [...EVERYWHERE, ...LOGIC_ONLY] : EVERYWHERE;
  lines.forEach((line, i) => {
    for (const [pattern, what] of rules) {
      if (pattern.test(line)) found.push(`${rel}:${i + 1}: ${what}`);
    }
  });
}
// Only the bridge module talks to the shell.
for (const file of files(src)) {
  const rel = path.relative(src, file);
  if (rel === 'bridge.js') continue;
  const text = withoutComments(readFileSync(file, 'utf8'));
  if (/__KESLO__|__KESLO_EVENT__/.test(text)) found.push(`${rel}: reaches the shell outside bridge.js`);
}

if (found.length > 0) {
  console.error(found.join('\n'));
  console.error(`lint: ${found.length} problem${found.length === 1 ? '' : 's'}`);
  process.exit(1);
}
console.log(`lint: ${files(src).length} files clean`);
