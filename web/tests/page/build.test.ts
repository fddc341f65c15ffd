// What the page build leaves for the asset table: ten files, the document without inline
// script, the fonts, and the flag sprite with its licence.
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { expect, test } from 'vitest';
import { DIST } from './harness';

function files(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? files(join(dir, entry.name)) : [`/${relative(DIST, join(dir, entry.name))}`],
  );
}

test('the build holds the ten files of the asset table', () => {
  const names = files(DIST).sort();
  expect(names).toEqual([
    '/art/flag-icons-LICENSE.txt',
    '/art/montserrat-400-500.woff2',
    '/art/montserrat-600.woff2',
    '/art/montserrat-700.woff2',
    '/art/montserrat-800-900.woff2',
    '/art/zumrek-mp.svg',
    '/assets/flags-Dy2CE9Vg.webp',
    '/assets/index-Bx5jmAY_.css',
    '/assets/index-Dizjy4I_.js',
    '/index.html',
  ]);
});

test('the document: one module script, the style sheet, three font preloads, no inline script', () => {
  const html = readFileSync(join(DIST, 'index.html'), 'utf8');
  expect(html).toMatch(/<html lang="ru">/);
  expect(html).toContain('<meta name="viewport" content="width=device-width, initial-scale=1" />');
  expect(html).toContain('<title>ZUMREK</title>');
  expect(html).toMatch(/<script type="module" crossorigin src="\/assets\/index-Dizjy4I_\.js"><\/script>/);
  expect(html).toMatch(/<link rel="stylesheet" crossorigin href="\/assets\/index-Bx5jmAY_\.css">/);
  const preloads = [...html.matchAll(/<link rel="preload" href="([^"]+)" as="font" type="font\/woff2" crossorigin/g)];
  expect(preloads.map((m) => m[1])).toEqual([
    '/art/montserrat-400-500.woff2',
    '/art/montserrat-600.woff2',
    '/art/montserrat-700.woff2',
  ]);
  expect(html).toContain('<body style="margin: 0; background: #0c0c0f">');
  expect(html).toContain('<div id="app"></div>');
  expect(html.match(/<script/g)).toHaveLength(1);
  expect(html).not.toContain('<style');
});

test('every font face swaps, and the sprite is lossless WebP with the MIT licence beside it', () => {
  const css = readFileSync(join(DIST, files(DIST).find((name) => name.endsWith('.css'))!), 'utf8');
  const faces = css.match(/@font-face\{[^}]*\}/g) ?? [];
  expect(faces).toHaveLength(4);
  for (const face of faces) expect(face).toContain('font-display:swap');
  const sprite = readFileSync(join(DIST, files(DIST).find((name) => name.endsWith('.webp'))!));
  expect(sprite.subarray(0, 4).toString('latin1')).toBe('RIFF');
  expect(sprite.subarray(8, 16).toString('latin1')).toBe('WEBPVP8L');
  expect(readFileSync(join(DIST, 'art', 'flag-icons-LICENSE.txt'), 'utf8')).toMatch(/^The MIT License/);
});
