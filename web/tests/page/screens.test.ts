// The start screen by context, the fatal view, and the page-wide rules, in Chromium.
import { describe, expect, test } from 'vitest';
import { openPage, pageSuite, screenshot, startContext, type Opened } from './harness';

const suite = pageSuite();

async function open(context: unknown, viewport?: { width: number; height: number }) {
  const page = await openPage(suite.browser, suite.url, { context: [{ value: context }], 'window.close': [{ value: null }] }, viewport);
    await page.page.locator('h1').waitFor();
  return page;
}

async function footerButtons(page: Opened) {
  return page.page.locator('footer button').allInnerTexts();
}

const installed = { installed: true, managed: true, installedVersion: [1, 0, 76, 0], version: '1.0.76' };

describe('start screen', () => {
  test.each([
    [
      'offline',
      { ...installed, offline: true, version: null },
      'Нет связи с сервером ZUMREK',
      'Установщик скачивает лаунчер с сервера ZUMREK. Проверь подключение к интернету и повтори попытку.',
      'Повторить',
    ],
    [
      'update of a managed launcher',
      { ...installed, version: '1.0.77', installedVersion: [1, 0, 76, 5] },
      'Обновление лаунчера',
      'С версии 1.0.76 до 1.0.77. Настройки сохранятся.',
      'Обновить',
    ],
    [
      'update of the older installer’s launcher',
      { ...installed, managed: false, version: '1.0.77', installedVersion: [1, 0, 76, 5] },
      'Обновление лаунчера',
      'С версии 1.0.76 до 1.0.77. Перенесём имя, язык и путь к игре. В аккаунт нужно будет войти заново.',
      'Обновить',
    ],
    ['newer', { ...installed, version: '1.0.75' }, 'Управление лаунчером', 'Уже установлена более новая версия лаунчера.', 'Закрыть'],
    [
      'repair',
      installed,
      'Управление лаунчером',
      'Восстановление сохранит настройки и избранные серверы.',
      'Восстановить',
    ],
    [
      'a release that is no version',
      { ...installed, version: '1.0.77-rc1' },
      'Управление лаунчером',
      'Восстановление сохранит настройки и избранные серверы.',
      'Восстановить',
    ],
    [
      'install',
      {},
      'Установка лаунчера',
      'Установим ZUMREK 1.0.77 и добавим ярлык в меню «Пуск».',
      'Установить',
    ],
  ])('%s', async (_, overrides, heading, paragraph, action) => {
    const page = await open(startContext(overrides));
    expect(await page.page.locator('h1').innerText()).toBe(heading);
    expect(await page.page.locator('.hero p').innerText()).toBe(paragraph);
    const buttons = await footerButtons(page);
    expect(buttons[buttons.length - 1]).toBe(action);
    expect(await page.page.locator('.field .path').first().innerText()).toBe(
      'Z:\\home\\user\\.local\\share\\Programs\\ZUMREK',
    );
    await page.close();
  });

  test('offline with the managed launcher: no picker, "Удалить" and "Повторить"', async () => {
    const page = await open(startContext({ ...installed, offline: true, version: null }));
    expect(await page.page.locator('h1').innerText()).toBe('Нет связи с сервером ZUMREK');
    expect(await page.page.locator('.picker').count()).toBe(0);
    expect(await footerButtons(page)).toEqual(['Удалить', 'Повторить']);
    expect(await page.page.locator('.feedback p').count()).toBe(0);
    await screenshot(page.page, 'offline');
  });

  test('newer: the one main button is "Закрыть", never disabled, and it closes the window', async () => {
    const managed = await open(startContext({ ...installed, version: '1.0.75' }));
    expect(await footerButtons(managed)).toEqual(['Удалить', 'Закрыть']);
    await managed.close();
    const page = await open(startContext({ ...installed, managed: false, version: '1.0.75' }));
    expect(await page.page.locator('.picker').count()).toBe(0);
    expect(await footerButtons(page)).toEqual(['Закрыть']);
    const close = page.page.locator('footer button');
    expect(await close.getAttribute('disabled')).toBeNull();
    expect(await close.isDisabled()).toBe(false);
    await close.click();
    await expect.poll(async () => (await page.calls('window.close')).length).toBe(1);
  });

  test.each([
    ['managed false', { ...installed, managed: false }],
    ['a pending restore', { ...installed, restores: true }],
    ['not installed', {}],
  ])('no "Удалить" with %s', async (_, overrides) => {
    const page = await open(startContext(overrides));
    expect(await footerButtons(page)).not.toContain('Удалить');
    await page.close();
  });

  test('the first install shows the hint and the suggested folder', async () => {
    const page = await open(startContext({ suggestedGame: 'C:\\Games\\GTA V Legacy' }));
    expect(await page.page.locator('.feedback p').innerText()).toBe('Папку игры можно указать позже в настройках.');
    expect(await page.page.locator('.picker .path').innerText()).toBe('C:\\Games\\GTA V Legacy');
    expect(await page.page.locator('.picker .path').getAttribute('title')).toBe('C:\\Games\\GTA V Legacy');
    expect(await page.page.locator('.clear').isVisible()).toBe(true);
    await page.close();
  });

  test('start screen at 556 × 474 and in the compact layout', async () => {
    const page = await open(startContext({ suggestedGame: 'C:\\Program Files (x86)\\Steam\\steamapps\\common\\Grand Theft Auto V Legacy' }));
    await screenshot(page.page, 'start');
    await page.close();
    const compact = await open(startContext(), { width: 420, height: 420 });
    expect(await compact.page.locator('header').evaluate((e) => e.getBoundingClientRect().height)).toBe(48);
    expect(await compact.page.locator('h1').evaluate((e) => getComputedStyle(e).fontSize)).toBe('24px');
    await screenshot(compact.page, 'start-compact');
    await compact.close();
  });

  test('the page typeface draws the Cyrillic text', async () => {
    const page = await open(startContext());
    const loaded = await page.page.evaluate(async () => {
      await document.fonts.ready;
      return ['500', '600', '700'].map((weight) => document.fonts.check(`${weight} 16px Montserrat`, 'Установка'));
    });
    expect(loaded).toEqual([true, true, true]);
    expect(await page.page.evaluate(() => document.documentElement.lang)).toBe('ru');
    await page.close();
  });
});

test('the document language follows settings.locale and reducedMotion stops the motion', async () => {
  const page = await open(startContext({}, { locale: 'en', reducedMotion: true }));
  expect(await page.page.evaluate(() => document.documentElement.lang)).toBe('en');
  expect(await page.page.locator('main').getAttribute('class')).toContain('reduced');
  expect(await page.page.locator('.body > *').evaluate((e) => getComputedStyle(e).animationName)).toBe('none');
  await page.close();
});

test('a failed first context shows only the fatal view, whose button closes the window', async () => {
  const page = await openPage(suite.browser, suite.url, {
    context: [{ error: 'Не удалось определить папку установки.' }],
    'window.close': [{ value: null }],
  });
    const fatal = page.page.locator('.fatal');
  await fatal.waitFor();
  expect(await fatal.innerText()).toContain('Не удалось определить папку установки.');
  expect(await fatal.getAttribute('data-drag-region')).toBe('');
  expect(await page.page.locator('.setup').count()).toBe(0);
  expect(await page.page.locator('button').allInnerTexts()).toEqual(['Закрыть']);
  await screenshot(page.page, 'fatal');
  // The fatal view has no context, so its button is silent.
  await fatal.locator('button').click();
  await expect.poll(async () => (await page.calls('window.close')).length).toBe(1);
  expect(await page.page.evaluate(() => (window as unknown as { __sounds: unknown[] }).__sounds.length)).toBe(0);
});

test('a first context that fails with an empty text still shows the fatal view and its way out', async () => {
  const page = await openPage(suite.browser, suite.url, { context: [{ error: '' }], 'window.close': [{ value: null }] });
  const fatal = page.page.locator('.fatal');
  await fatal.waitFor({ timeout: 2000 });
  expect(await page.page.locator('button').allInnerTexts()).toEqual(['Закрыть']);
  await fatal.locator('button').click();
  await expect.poll(async () => (await page.calls('window.close')).length).toBe(1);
  await page.close();
});

test('a right click shows no context menu', async () => {
  const page = await open(startContext());
  await page.page.evaluate(() => {
    (window as unknown as { __menus: boolean[] }).__menus = [];
    window.addEventListener('contextmenu', (event) =>
      (window as unknown as { __menus: boolean[] }).__menus.push(event.defaultPrevented),
    );
  });
  await page.page.locator('h1').click({ button: 'right' });
  await page.page.locator('footer button').click({ button: 'right' });
  expect(await page.page.evaluate(() => (window as unknown as { __menus: boolean[] }).__menus)).toEqual([true, true]);
  await page.close();
});

describe('click sound', () => {
  async function clicksOnIcon(settings: Record<string, unknown>) {
    const page = await openPage(suite.browser, suite.url, {
      context: [{ value: startContext({}, settings) }],
      choose_gta: [{ value: null }],
    });
        await page.page.locator('h1').waitFor();
    // A click whose target is the icon inside the picker button, and a real press on it.
    await page.page.locator('.picker [data-zumrek-icon="chevron-right"]').dispatchEvent('click');
    const box = await page.page.locator('.picker [data-zumrek-icon="chevron-right"]').boundingBox();
    await page.page.mouse.click(box!.x + box!.width / 2, box!.y + box!.height / 2);
    await expect.poll(async () => (await page.calls('choose_gta')).length).toBe(2);
    const sounds = await page.page.evaluate(
      () => (window as unknown as { __sounds: { frequency: number; gain: number }[] }).__sounds,
    );
    await page.close();
    return sounds;
  }

  test('sounds at 560 Hz with the gain scaled by the volume', async () => {
    const sounds = await clicksOnIcon({ sounds: true, volume: 0.5 });
    expect(sounds).toHaveLength(2);
    for (const sound of sounds) {
      expect(sound.frequency).toBe(560);
      expect(sound.gain).toBeCloseTo(0.02);
    }
  });

  test.each([
    ['volume 0', { sounds: true, volume: 0 }],
    ['sounds off', { sounds: false, volume: 0.5 }],
  ])('no sound with %s', async (_, settings) => {
    expect(await clicksOnIcon(settings)).toHaveLength(0);
  });
});

test('text fields keep their context menu; pictures cannot be dragged', async () => {
  const page = await open(startContext());
  const outcome = await page.page.evaluate(() => {
    const shown = (element: Element, type: string) => {
      const event = new MouseEvent(type, { bubbles: true, cancelable: true });
      element.dispatchEvent(event);
      return !event.defaultPrevented;
    };
    const made = ['text', 'email', 'checkbox'].map((type) => {
      const input = document.createElement('input');
      input.type = type;
      document.body.append(input);
      return input;
    });
    const area = document.body.appendChild(document.createElement('textarea'));
    const editable = document.body.appendChild(document.createElement('div'));
    editable.contentEditable = 'true';
    const icon = document.querySelector('[data-zumrek-icon]')!;
    return {
      menus: [...made, area, editable, document.querySelector('h1')!].map((element) => shown(element, 'contextmenu')),
      drags: [document.querySelector('.brand img')!, icon, icon.querySelector('path')!, document.querySelector('h1')!].map(
        (element) => shown(element, 'dragstart'),
      ),
    };
  });
  expect(outcome.menus).toEqual([true, true, false, true, true, false]);
  expect(outcome.drags).toEqual([false, false, false, true]);
  await page.close();
});

test('keyboard focus washes the button; forced colours draw an outline instead', async () => {
  const page = await open(startContext());
  await page.page.keyboard.press('Tab');
  const focused = () =>
    page.page.evaluate(() => {
      const style = getComputedStyle(document.activeElement!);
      return { tag: document.activeElement!.tagName, wash: style.backgroundImage, outline: style.outlineStyle };
    });
  const washed = await focused();
  expect(washed.tag).toBe('BUTTON');
  expect(washed.wash).toBe('linear-gradient(rgba(255, 255, 255, 0.1), rgba(255, 255, 255, 0.1))');
  expect(washed.outline).toBe('none');
  await page.page.emulateMedia({ forcedColors: 'active' });
  expect((await focused()).outline).toBe('solid');
  await page.close();
});

test('the system’s reduced-motion setting stops the fades and the sweep', async () => {
  const page = await openPage(suite.browser, suite.url, {
    context: [{ value: startContext() }],
    install: [{ hold: true }],
    install_progress: [{ hold: true }],
  });
  await page.page.emulateMedia({ reducedMotion: 'reduce' });
  await page.page.locator('h1').waitFor();
  expect(await page.page.locator('.body > *').evaluate((e) => getComputedStyle(e).animationName)).toBe('none');
  await page.page.getByRole('button', { name: 'Установить' }).click();
  // No fade: the hint is gone at once and the meter stands still.
  await page.page.getByRole('progressbar').waitFor();
  expect(await page.page.locator('.feedback > *').count()).toBe(1);
  expect(await page.page.locator('.meter i').evaluate((e) => getComputedStyle(e).animationName)).toBe('none');
  expect(await page.page.locator('.spin').evaluate((e) => getComputedStyle(e).animationName)).toBe('none');
  await page.close();
});

test('the header, its text and the logo box are drag regions; the close button is not', async () => {
  const page = await open(startContext());
  const regions = await page.page.evaluate(() =>
    [...document.querySelectorAll('[data-drag-region]')].map((e) => `${e.tagName.toLowerCase()}.${e.className.split(' ')[0]}=${e.getAttribute('data-drag-region')}`),
  );
  expect(regions).toEqual(['header.=', 'div.brand=', 'span.=']);
  expect(await page.page.getByRole('button', { name: 'Закрыть' }).getAttribute('data-drag-region')).toBeNull();
  await page.close();
});
