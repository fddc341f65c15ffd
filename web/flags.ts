// The country-flag sprite: every 4:3 flag of the flag-icons package, drawn in a grid in the
// order of their file names, as one lossless WebP.
import { readdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import sharp from 'sharp';

const require = createRequire(import.meta.url);

export const FLAG_WIDTH = 32;
export const FLAG_HEIGHT = 24;
export const FLAG_COLUMNS = 16;

export function flagIconsDir(): string {
  return dirname(require.resolve('flag-icons/package.json'));
}

export async function flagSprite(): Promise<Buffer> {
  const dir = join(flagIconsDir(), 'flags', '4x3');
  const names = readdirSync(dir)
    .filter((name) => name.endsWith('.svg'))
    .sort();
  const tiles = await Promise.all(
    names.map((name) =>
      sharp(readFileSync(join(dir, name)), { density: 72 })
        .resize(FLAG_WIDTH, FLAG_HEIGHT, { fit: 'fill' })
        .png()
        .toBuffer(),
    ),
  );
  const rows = Math.ceil(tiles.length / FLAG_COLUMNS);
  return sharp({
    create: {
      width: FLAG_COLUMNS * FLAG_WIDTH,
      height: rows * FLAG_HEIGHT,
      channels: 4,
      background: { r: 0, g: 0, b: 0, alpha: 0 },
    },
  })
    .composite(
      tiles.map((input, i) => ({
        input,
        left: (i % FLAG_COLUMNS) * FLAG_WIDTH,
        top: Math.floor(i / FLAG_COLUMNS) * FLAG_HEIGHT,
      })),
    )
    .webp({ lossless: true })
    .toBuffer();
}
