// The scroll area's own bar on the installer page, its content replaced by a block of a chosen
// height and the area sized so that its track has a chosen height.
import { describe, expect, test } from 'vitest';
import { openPage, pageSuite, startContext, type Opened } from './harness';

const suite = pageSuite();

async function open(viewport = { width: 556, height: 474 }) {
  const page = await openPage(suite.browser, suite.url, { context: [{ value: startContext() }] }, viewport);
  await page.page.locator('h1').waitFor();
  return page;
}

// The track is the area less 8 px above and below; the content is `times` the visible height.
async function shape(page: Opened, track: number, times: number) {
  const area = track + 16;
  await page.page.addStyleTag({
    content: `.setup > .scroll-area { flex: none !important; height: ${area}px !important; }
      .scroll-content > .body { display: none !important; }`,
  });
  await page.page.evaluate((height) => {
    const block = document.createElement('div');
    block.className = 'filler';
    block.style.height = `${height}px`;
    document.querySelector('.scroll-content')!.append(block);
  }, area * times);
  await expect.poll(() => page.page.locator('.scroll-track').getAttribute('class')).toContain('visible');
}

function thumb(page: Opened) {
  return page.page.locator('.scroll-thumb').evaluate((element) => {
    const style = (element as HTMLElement).style;
    return { height: parseFloat(style.height), top: parseFloat(style.transform.replace('translateY(', '')) };
  });
}

const bar = (page: Opened) => page.page.getByRole('scrollbar');
const scrollTop = (page: Opened) => page.page.locator('.scroll-port').evaluate((e) => e.scrollTop);

describe('scroll bar', () => {
  test('hidden when the content fits and not reachable by Tab', async () => {
    const page = await open();
    // Hidden from the accessibility tree as well, so found by its class.
    const track = page.page.locator('.scroll-track');
    expect(await bar(page).count()).toBe(0);
    expect(await track.getAttribute('class')).not.toContain('visible');
    expect(await track.getAttribute('tabindex')).toBe('-1');
    expect(await track.isVisible()).toBe(false);
    const reached: string[] = [];
    for (let i = 0; i < 8; i += 1) {
      await page.page.keyboard.press('Tab');
      reached.push(await page.page.evaluate(() => document.activeElement?.getAttribute('role') ?? document.activeElement?.tagName ?? ''));
    }
    expect(reached).not.toContain('scrollbar');
    expect(reached).toContain('BUTTON');
    await page.close();
  });

  // The removal screens open with a heading whose top margin once escaped the content box and
  // left a scroll range the height of that margin on content that fits.
  test('screens that open with a heading leave no scroll range, and the bar stays hidden', async () => {
    const managed = { installed: true, managed: true, installedVersion: [1, 0, 76, 0], version: '1.0.76' };
    const page = await openPage(
      suite.browser,
      suite.url,
      { context: [{ value: startContext(managed) }], uninstall: [{ value: '' }] },
      { width: 556, height: 474 },
    );
    const range = () => page.page.locator('.scroll-port').evaluate((e) => e.scrollHeight - e.clientHeight);
    const track = page.page.locator('.scroll-track');
    await page.page.getByRole('button', { name: 'Удалить', exact: true }).click();
    await page.page.getByRole('heading', { name: 'Удалить ZUMREK?' }).waitFor();
    expect(await range()).toBe(0);
    await page.page.getByRole('button', { name: 'Удалить ZUMREK' }).click();
    await page.page.getByRole('heading', { name: 'Лаунчер удалён' }).waitFor();
    expect(await range()).toBe(0);
    // A resize makes the area measure again.
    await page.page.setViewportSize({ width: 556, height: 480 });
    await page.page.waitForTimeout(100);
    expect(await track.getAttribute('class')).not.toContain('visible');
    await page.close();
  });

  test('roles and values of the bar', async () => {
    const page = await open();
    await shape(page, 100, 10);
    const track = bar(page);
    expect(await track.getAttribute('aria-label')).toBe('Установка лаунчера');
    expect(await track.getAttribute('aria-orientation')).toBe('vertical');
    expect(await track.getAttribute('aria-valuemin')).toBe('0');
    expect(await track.getAttribute('aria-valuemax')).toBe('100');
    expect(await track.getAttribute('aria-valuenow')).toBe('0');
    expect(await track.getAttribute('tabindex')).toBe('0');
    const controls = await track.getAttribute('aria-controls');
    expect(await page.page.locator(`#${controls}`).getAttribute('class')).toContain('setup-scroll');
    expect(await page.page.locator('.scroll-port').getAttribute('class')).toContain('more');
    await page.close();
  });

  test('a 100 px track over ten times the content: thumb 48 px, 26 px down at half', async () => {
    const page = await open();
    await shape(page, 100, 10);
    expect(await thumb(page)).toEqual({ height: 48, top: 0 });
    await page.page.locator('.scroll-port').evaluate((e) => (e.scrollTop = (e.scrollHeight - e.clientHeight) / 2));
    await expect.poll(() => bar(page).getAttribute('aria-valuenow')).toBe('50');
    expect(await thumb(page)).toEqual({ height: 48, top: 26 });
    await page.close();
  });

  test.each([
    [40, 10, 32, { width: 556, height: 474 }],
    [300, 2, 150, { width: 556, height: 800 }],
  ])('a %d px track over %d times the content: thumb %d px', async (track, times, height, viewport) => {
    const page = await open(viewport);
    await shape(page, track, times);
    expect((await thumb(page)).height).toBe(height);
    await page.close();
  });

  test('a press below the thumb jumps there, the thumb’s middle under the pointer', async () => {
    const page = await open();
    await shape(page, 100, 10);
    const box = (await bar(page).boundingBox())!;
    await page.page.mouse.click(box.x + box.width / 2, box.y + 50);
    const range = await page.page.locator('.scroll-port').evaluate((e) => e.scrollHeight - e.clientHeight);
    await expect.poll(() => scrollTop(page)).toBeCloseTo(range / 2, 0);
    await expect.poll(async () => (await thumb(page)).top).toBeCloseTo(26, 0);
    const middle = await page.page.locator('.scroll-thumb').evaluate((e) => {
      const r = e.getBoundingClientRect();
      return r.top + r.height / 2;
    });
    expect(middle).toBeCloseTo(box.y + 50, 0);
    await page.close();
  });

  test('dragging the thumb scrolls with the pointer held, and the bar keeps showing', async () => {
    const page = await open();
    await shape(page, 100, 10);
    const box = (await bar(page).boundingBox())!;
    const x = box.x + box.width / 2;
    await page.page.mouse.move(x, box.y + 10);
    await page.page.mouse.down();
    expect(await bar(page).getAttribute('class')).toContain('dragging');
    // Pressed 10 px into the thumb: moving down 26 px scrolls half the range.
    await page.page.mouse.move(x, box.y + 36);
    const range = await page.page.locator('.scroll-port').evaluate((e) => e.scrollHeight - e.clientHeight);
    await expect.poll(() => scrollTop(page)).toBeCloseTo(range / 2, 0);
    await page.page.mouse.move(x, box.y + 400);
    await expect.poll(() => scrollTop(page)).toBe(range);
    await page.page.waitForTimeout(1700);
    expect(await bar(page).getAttribute('class')).not.toContain('idle');
    await page.page.mouse.up();
    expect(await bar(page).getAttribute('class')).not.toContain('dragging');
    await page.close();
  });

  test('keys and the wheel on the bar', async () => {
    const page = await open();
    await shape(page, 100, 10);
    const range = await page.page.locator('.scroll-port').evaluate((e) => e.scrollHeight - e.clientHeight);
    await bar(page).focus();
    const steps: [string, number][] = [
      ['ArrowDown', 40],
      ['ArrowDown', 80],
      ['ArrowUp', 40],
      ['PageDown', 40 + 0.9 * 116],
      ['End', range],
      ['PageUp', range - 0.9 * 116],
      ['Home', 0],
    ];
    for (const [key, expected] of steps) {
      await page.page.keyboard.press(key);
      await expect.poll(() => scrollTop(page)).toBeCloseTo(expected, 0);
    }
    const box = (await bar(page).boundingBox())!;
    await page.page.mouse.move(box.x + box.width / 2, box.y + 70);
    await page.page.mouse.wheel(0, 100);
    await expect.poll(() => scrollTop(page)).toBeCloseTo(100, 0);
    await page.close();
  });

  test('the bar goes idle 1500 ms after the last scroll', async () => {
    const page = await open();
    await shape(page, 100, 10);
    await page.page.mouse.move(10, 10);
    await page.page.locator('.scroll-port').evaluate((e) => (e.scrollTop = 100));
    await page.page.waitForTimeout(1000);
    expect(await bar(page).getAttribute('class')).not.toContain('idle');
    await expect.poll(() => bar(page).getAttribute('class'), { timeout: 2000 }).toContain('idle');
    await expect.poll(() => bar(page).evaluate((e) => getComputedStyle(e).opacity)).toBe('0');
    await page.close();
  });
});
