// The README, the benchmarks' notes and the page's architecture name what a reader goes looking
// for: files and folders, scripts and their options, CMake targets, benchmarks and their
// filters and counters, variables, and in backticks the code's own names. Each must be in the
// tree; every one that is not is printed with the document that names it, and the check fails.
//   node tests/scripts/doc_names_test.mjs [SOURCE_DIR]
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = process.argv[2] ?? join(dirname(fileURLToPath(import.meta.url)), '../..');
const docs = ['README.md', 'bench/README.md', 'frontend/ARCHITECTURE.md'];

// The tree as the checkout holds it: no build folders, no installed packages.
const paths = new Set();
const texts = new Map();
const textual = /\.(cpp|h|js|jsx|mjs|css|sh|cmake|txt|json|html|ini)$|^\.ci\/|^scripts\//;
function walk(dir) {
  for (const e of readdirSync(join(root, dir), { withFileTypes: true })) {
    const rel = dir ? `${dir}/${e.name}` : e.name;
    if (['.git', 'node_modules', 'dist'].includes(e.name) || (!dir && e.name.startsWith('build'))) continue;
    paths.add(rel);
    if (e.isDirectory()) walk(rel);
    else if (e.isFile() && textual.test(rel) && e.name !== 'package-lock.json') texts.set(rel, readFileSync(join(root, rel), 'utf8'));
  }
}
walk('');

const sources = [...texts].filter(([p]) => !p.endsWith('.md'));
const inSources = (name) => sources.some(([, text]) => text.includes(name));
const cmake = sources.filter(([p]) => /(^|\/)CMakeLists\.txt$|\.cmake$/.test(p)).map(([, t]) => t).join('\n');
const targets = new Set([...cmake.matchAll(/^\s*\w+\(\s*([\w.+-]+)/gm)].map((m) => m[1]));
const benchText = sources.filter(([p]) => /^bench\/.*\.cpp$/.test(p)).map(([, t]) => t).join('\n');
const benchmarks = [...benchText.matchAll(/^BENCHMARK\((BM_\w+)\)/gm)].map((m) => m[1]);

// A path names a file or folder when one of the tree's paths is it or ends with it, so a
// document may name a page module as `band.js` or `src/lobby/band.js`.
const known = (path) => paths.has(path) || [...paths].some((p) => p.endsWith(`/${path}`));
const folders = '(?:\\.ci|src|scripts|tests|tools|bench|loopback|cmake|frontend|public)';
const pathPattern = new RegExp(`(?<![\\w.\\/~$-])(${folders}\\/[\\w.\\/*{},-]*|[\\w.\\/-]*\\w\\.(?:jsx|js|mjs|cpp|h|css|sh|cmake))(?![\\w])`, 'g');

const missing = [];
for (const doc of docs) {
  const text = readFileSync(join(root, doc), 'utf8');
  const miss = (what, name) => missing.push(`${doc}: ${what} ${name}`);
  // What the reader would type or look up: fenced lines and code spans (a span may break a line).
  const fenced = [...text.matchAll(/^```[^\n]*\n([\s\S]*?)^```/gm)].flatMap((m) => m[1].split('\n'));
  const prose = text.replace(/^```[^\n]*\n[\s\S]*?^```/gm, '');
  const spans = [...prose.matchAll(/`([^`]+)`/g)].map((m) => m[1].replace(/\s+/g, ' '));

  for (const m of text.matchAll(pathPattern)) {
    const path = m[1].replace(/[*{].*$/, '').replace(/[.,/]+$/, '');
    if (path && !known(path)) miss('no file or folder', path);
  }
  for (const m of text.matchAll(/(?<![\w-])((?:vormu|bench|vt)[-_][a-z0-9_-]*[a-z0-9])(?![\w-])/g))
    if (!targets.has(m[1])) miss('no CMake target', m[1]);
  for (const m of text.matchAll(/\b(BM_\w+)(\*?)/g))
    if (!benchmarks.some((b) => (m[2] ? b.startsWith(m[1]) : b === m[1]))) miss('no benchmark', m[1] + m[2]);
  for (const m of text.matchAll(/--benchmark_filter=([\w|.]+)/g))
    if (!benchmarks.some((b) => new RegExp(m[1]).test(b))) miss('no benchmark matches the filter', m[1]);
  for (const m of text.matchAll(/\b((?:VORMU|BENCH|BARE_WEBVIEW)_[A-Z0-9_]*[A-Z0-9])/g))
    if (!inSources(m[1])) miss('no variable', m[1]);
  for (const line of [...fenced, ...spans]) {
    const call = /(?:^|\s)(scripts\/\w+\.sh)((?:\s+[^\s]+)*)/.exec(line);
    const script = call && texts.get(call[1]);
    for (const opt of script ? call[2].match(/--[a-z][a-z-]*/g) ?? [] : [])
      if (!script.includes(opt)) miss(`no option of ${call[1]}:`, opt);
  }
  for (const span of spans.filter((s) => /^[A-Za-z_]\w*$/.test(s) && !/^(BM|VORMU|BENCH|BARE_WEBVIEW)_/.test(s))) {
    // the benchmarks' counters, as the benchmarks print them
    if (/^[a-z]\w*_(us|ms|s|pct|mib|ratio|MBps|late|differs|attempts|threads10)$/.test(span)) {
      if (!benchText.includes(`"${span}"`)) miss('no counter', span);
    } else if (!inSources(span)) miss('no name in the code:', span);
  }
}

for (const line of [...new Set(missing)]) console.log(line);
if (missing.length) {
  console.log('Each name above is in a document but not in the tree: mend the document (a name that is not');
  console.log("this tree's own, such as another program's, goes without backticks).");
  process.exit(1);
}
console.log(`${docs.join(', ')}: every name is in the tree`);
