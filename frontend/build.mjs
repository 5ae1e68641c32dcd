// Builds the page into one folder: index.html, one script module and one style sheet under
// assets/, and nothing else.
//   node build.mjs [output folder]   (default: dist)
import { build } from 'esbuild';
import { mkdir, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const out = path.resolve(process.argv[2] || path.join(here, 'dist'));

const result = await build({
  entryPoints: [path.join(here, 'src/main.jsx')],
  bundle: true,
  format: 'esm',
  target: 'es2022',
  jsx: 'automatic',
  jsxImportSource: 'preact',
  minify: true,
  legalComments: 'none',
  charset: 'utf8',
  outdir: out,
  entryNames: 'assets/index-[hash]',
  assetNames: 'assets/[name]-[hash]',
  write: false,
  metafile: true,
  logLevel: 'warning',
});

const files = result.outputFiles;
const script = files.find((f) => f.path.endsWith('.js'));
const style = files.find((f) => f.path.endsWith('.css'));
if (!script || !style || files.length !== 2) {
  throw new Error(`expected one script and one style sheet, got: ${files.map((f) => f.path).join(', ')}`);
}
const served = (f) => '/' + path.relative(out, f.path).split(path.sep).join('/');

const page = `<!doctype html>
<html lang="en">
  <head>
    <meta charset="UTF-8" />
    <meta name="viewport" content="width=device-width, initial-scale=1" />
    <title>Keslo PDF Tools</title>
    <script type="module" src="${served(script)}"></script>
    <link rel="stylesheet" href="${served(style)}">
  </head>
  <body>
    <div id="root"></div>
  </body>
</html>
`;

await rm(out, { recursive: true, force: true });
await mkdir(path.join(out, 'assets'), { recursive: true });
for (const f of files) await writeFile(f.path, f.contents);
await writeFile(path.join(out, 'index.html'), page);
