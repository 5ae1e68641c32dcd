// The frontend-table benchmark in Chromium, with the browser suite's fake bridge.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { launch, openPage } = await import(path.join(here, '../../frontend/tests/browser/harness.mjs'));
const bench = readFileSync(path.join(here, 'frontend_table_page.js'), 'utf8');

const browser = await launch();
const results = {};
for (const scenario of ['stream', 'whole']) {
  const h = await openPage(browser, { hash: 'compress', clock: false });
  await h.page.addScriptTag({ content: bench }).catch(async () => h.page.evaluate(bench));
  await h.page.evaluate(bench);
  results[scenario] = await h.page.evaluate((s) => window.__tableBench(s), scenario);
  await h.context.close();
}
await browser.close();
console.log(JSON.stringify(results));
