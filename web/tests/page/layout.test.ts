// The folder picker at the window sizes the window rule gives: the shown "Сбросить" button never
// covers the folder path or its caption, which end in an ellipsis before it. The progress numbers
// at the smallest window: both texts whole, apart and inside the window, above the buttons.
import { expect, test } from 'vitest';
import { openPage, pageSuite, screenshot, startContext } from './harness';

const suite = pageSuite();
const longFolder = 'C:\\Program Files (x86)\\Steam\\steamapps\\common\\Grand Theft Auto V Legacy\\Games';

test.each([
  [556, 474],
  [476, 376],
  [340, 360],
])('at %i × %i the picker keeps its text clear of "Сбросить"', async (width, height) => {
  const page = await openPage(
    suite.browser,
    suite.url,
    { context: [{ value: startContext({}, { gtaPath: longFolder }) }] },
    { width, height },
  );
  await page.page.locator('.picker .path').waitFor();
  await page.page.evaluate(() => document.fonts.ready);
  const boxes = await page.page.evaluate(() => {
    const right = (selector: string) => document.querySelector(selector)!.getBoundingClientRect().right;
    const path = document.querySelector('.picker .path') as HTMLElement;
    return {
      path: right('.picker .path'),
      caption: right('.picker small'),
      clear: document.querySelector('.clear')!.getBoundingClientRect().left,
      cut: path.scrollWidth > path.clientWidth,
    };
  });
  expect(boxes.cut).toBe(true);
  expect(boxes.path).toBeLessThanOrEqual(boxes.clear);
  expect(boxes.caption).toBeLessThanOrEqual(boxes.clear);
  await page.page.locator('.picker').scrollIntoViewIfNeeded();
  await screenshot(page.page, `picker-${width}x${height}`);
  await page.close();
});

type Box = { left: number; right: number; top: number; bottom: number };

test.each([
  [7235174, '100% из 6,9 МБ'],
  [1048471142, '100% из 1\u00a0000 МБ'],
  [10484711424, '100% из 9\u00a0999 МБ'],
])('at 340 × 360 the progress numbers of %i bytes stay whole inside the window', async (total, right) => {
  const page = await openPage(
    suite.browser,
    suite.url,
    {
      context: [{ value: startContext({ version: '1.0.34' }) }],
      install: [{ hold: true }],
      install_progress: [{ value: [total, total] }],
    },
    { width: 340, height: 360 },
  );
  await page.page.getByRole('button', { name: 'Установить' }).click();
  const spans = page.page.locator('.numbers span');
  await expect.poll(() => spans.allInnerTexts()).toEqual(['Устанавливаем ZUMREK 1.0.34', right]);
  // Once the hint before it has faded out.
  await expect.poll(() => page.page.locator('.feedback > .line').count()).toBe(1);
  await page.page.evaluate(() => document.fonts.ready);
  const measured = await page.page.evaluate(() => {
    const box = (r: DOMRect): Box => ({ left: r.left, right: r.right, top: r.top, bottom: r.bottom });
    // The boxes of the text's own lines, so that a text cut or pushed out shows as it is painted.
    const lines = (element: Element) => {
      const range = document.createRange();
      range.selectNodeContents(element);
      return [...range.getClientRects()].map(box);
    };
    const row = document.querySelector('.numbers')!;
    const [left, right] = [...row.querySelectorAll(':scope > span')];
    const cut = [row, left, right].some((e) => e.scrollWidth > e.clientWidth || e.scrollHeight > e.clientHeight);
    return {
      window: { width: innerWidth, height: innerHeight },
      left: lines(left),
      right: lines(right),
      cut,
      footer: document.querySelector('footer')!.getBoundingClientRect().top,
    };
  });
  const all = [...measured.left, ...measured.right];
  for (const line of all) {
    expect(line.left).toBeGreaterThanOrEqual(0);
    expect(line.right).toBeLessThanOrEqual(measured.window.width);
    expect(line.top).toBeGreaterThanOrEqual(0);
    // Above the buttons, which would paint over it.
    expect(line.bottom).toBeLessThanOrEqual(measured.footer);
  }
  expect(measured.cut).toBe(false);
  // Apart: no line of one text meets a line of the other, and beside each other they keep 12 px.
  for (const a of measured.left) {
    for (const b of measured.right) {
      const sameLine = a.top < b.bottom && b.top < a.bottom;
      if (sameLine) expect(b.left - a.right).toBeGreaterThanOrEqual(12);
    }
  }
  await screenshot(page.page, `progress-340x360-${total}`);
  await page.close();
});
