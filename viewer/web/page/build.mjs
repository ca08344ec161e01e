// Bundles the page (esbuild) and writes it as a C++ source for the viewer:
//
//   node build.mjs <output.cpp> [<sizes.json>]
//
// Run from a folder that holds this page and its node_modules (the build
// mirrors the page there). Each file is kept as served and gzipped.

import { readFileSync, writeFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';

import { build } from 'esbuild';

const [output, sizesFile] = process.argv.slice(2);
if (!output) {
  console.error('usage: node build.mjs <output.cpp> [<sizes.json>]');
  process.exit(2);
}

const script = await build({
  entryPoints: ['src/main.js'],
  bundle: true,
  minify: true,
  format: 'iife',
  target: ['es2020'],
  legalComments: 'eof',
  write: false,
});

const assets = [
  ['/', 'text/html; charset=utf-8', readFileSync('index.html')],
  ['/app.js', 'text/javascript; charset=utf-8', Buffer.from(script.outputFiles[0].contents)],
  ['/app.css', 'text/css; charset=utf-8', readFileSync('style.css')],
  ['/icon.svg', 'image/svg+xml', readFileSync('icon.svg')],
];

const bytes = (name, data) => {
  const lines = [];
  for (let i = 0; i < data.length; i += 24) lines.push('    ' + Array.from(data.subarray(i, i + 24), (b) => `${b},`).join(''));
  return `const unsigned char ${name}[] = {\n${lines.join('\n')}\n};\n`;
};

let source = `// Made by viewer/web/page/build.mjs from the page's files: do not edit.

#include "WebPage.h"

namespace viewer::web {

namespace {

`;
const entries = [];
const sizes = { files: {}, gzipped: 0, raw: 0 };
assets.forEach(([path, type, data], i) => {
  const gzipped = gzipSync(data, { level: 9 });
  source += bytes(`kBody${i}`, data) + bytes(`kGzipped${i}`, gzipped);
  entries.push(
    `        {"${path}", "${type}", Text(kBody${i}, sizeof kBody${i}), Text(kGzipped${i}, sizeof kGzipped${i})},`,
  );
  sizes.files[path] = { raw: data.length, gzipped: gzipped.length };
  sizes.raw += data.length;
  sizes.gzipped += gzipped.length;
});
source += `
std::string_view Text(const unsigned char* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace

std::span<const WebAsset> WebPageAssets()
{
    static const WebAsset assets[] = {
${entries.join('\n')}
    };
    return assets;
}

}  // namespace viewer::web
`;
writeFileSync(output, source);
if (sizesFile) writeFileSync(sizesFile, JSON.stringify(sizes, null, 2) + '\n');
console.log(`web page: ${sizes.raw} bytes, ${sizes.gzipped} gzipped`);
