// The page typeface: Montserrat (SIL Open Font License 1.1) from its full static fonts, cut down
// to Latin and Cyrillic and packed as WOFF2. Every OpenType feature of the full font is kept, so
// that `tabular-nums` finds the typeface's tabular figures, and so are the name records that
// carry its copyright and licence. The licence text itself is kept beside this file, in
// OFL-Montserrat.txt, as the package ships it (the page's asset table has no room for it).
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import subsetFont from 'subset-font';

const require = createRequire(import.meta.url);

// Basic Latin, Latin-1, general punctuation and the signs a Russian text uses, then Cyrillic.
const RANGES: [number, number][] = [
  [0x0000, 0x00ff], [0x0131, 0x0131], [0x0152, 0x0153], [0x02bb, 0x02bc], [0x02c6, 0x02c6],
  [0x02da, 0x02da], [0x02dc, 0x02dc], [0x0301, 0x0301], [0x0304, 0x0304], [0x0308, 0x0308],
  [0x0329, 0x0329], [0x0400, 0x045f], [0x0490, 0x0491], [0x04b0, 0x04b1], [0x2000, 0x206f],
  [0x20ac, 0x20ac], [0x2116, 0x2116], [0x2122, 0x2122], [0x2191, 0x2191], [0x2193, 0x2193],
  [0x2212, 0x2212], [0x2215, 0x2215], [0xfeff, 0xfeff], [0xfffd, 0xfffd],
];

// Copyright, family, style, unique id, full name, version, PostScript name, licence, licence URL.
const NAME_IDS = [0, 1, 2, 3, 4, 5, 6, 13, 14];

export const FONT_SOURCES: Record<string, string> = {
  '500': '500Medium/Montserrat_500Medium.ttf',
  '600': '600SemiBold/Montserrat_600SemiBold.ttf',
  '700': '700Bold/Montserrat_700Bold.ttf',
  '800': '800ExtraBold/Montserrat_800ExtraBold.ttf',
};

function characters(): string {
  let text = '';
  for (const [from, to] of RANGES) {
    for (let code = from; code <= to; code++) {
      // Surrogates and controls carry no glyph.
      if (code >= 0x20) text += String.fromCodePoint(code);
    }
  }
  return text;
}

export async function pageFont(weight: string): Promise<Buffer> {
  const file = require.resolve(`@expo-google-fonts/montserrat/${FONT_SOURCES[weight]}`);
  return subsetFont(readFileSync(file), characters(), { targetFormat: 'woff2', preserveNameIds: NAME_IDS });
}
