// The folder picker at the window sizes the window rule gives: the shown "Сбросить" button never
// covers the folder path or its caption, which end in an ellipsis before it.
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
