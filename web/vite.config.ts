import { readFileSync } from 'node:fs';
import { defineConfig, type Plugin } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { join } from 'node:path';
import { flagIconsDir, flagSprite } from './flags.ts';
import { pageFont } from './fonts.ts';

// The page typeface, Latin and Cyrillic in each file (fonts.ts). Each file is served from
// "/art/" under a fixed name; src/fonts.css names the same files.
const fonts = [
  { weight: '500', name: 'montserrat-400-500.woff2', preload: true },
  { weight: '600', name: 'montserrat-600.woff2', preload: true },
  { weight: '700', name: 'montserrat-700.woff2', preload: true },
  { weight: '800', name: 'montserrat-800-900.woff2', preload: false },
];

function pageFonts(): Plugin {
  return {
    name: 'zumrek-page-fonts',
    apply: 'build',
    async generateBundle() {
      for (const font of fonts) {
        this.emitFile({ type: 'asset', fileName: `art/${font.name}`, source: await pageFont(font.weight) });
      }
    },
    transformIndexHtml() {
      return fonts
        .filter((font) => font.preload)
        .map((font) => ({
          tag: 'link',
          attrs: { rel: 'preload', href: `/art/${font.name}`, as: 'font', type: 'font/woff2', crossorigin: '' },
          injectTo: 'head' as const,
        }));
    },
  };
}

// The flag sprite with the licence of the flags it is drawn from; no screen shows it yet.
function flags(): Plugin {
  return {
    name: 'zumrek-page-flags',
    apply: 'build',
    async generateBundle() {
      this.emitFile({ type: 'asset', name: 'flags.webp', source: await flagSprite() });
      this.emitFile({
        type: 'asset',
        fileName: 'art/flag-icons-LICENSE.txt',
        source: readFileSync(join(flagIconsDir(), 'LICENSE')),
      });
    },
  };
}

export default defineConfig({
  plugins: [svelte(), pageFonts(), flags()],
  build: {
    // One module script and one style sheet; nothing inline in the document.
    modulePreload: false,
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    target: 'es2022',
    emptyOutDir: true,
    rollupOptions: {
      output: {
        // The page's files keep the fixed names of the asset table, whatever their content.
        entryFileNames: 'assets/index-Dizjy4I_.js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: (asset) => {
          if (asset.names.some((name) => name.endsWith('.css'))) return 'assets/index-Bx5jmAY_.css';
          if (asset.names.includes('flags.webp')) return 'assets/flags-Dy2CE9Vg.webp';
          return 'assets/[name]-[hash][extname]';
        },
      },
    },
  },
});
