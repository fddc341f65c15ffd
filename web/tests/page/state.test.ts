// What the installer keeps and clears from screen to screen, and the fixed texts no other test
// reads, in Chromium against a scripted native side.
import { describe, expect, test } from 'vitest';
import { button, pageSuite, startContext, withPage, type Opened } from './harness';

const suite = pageSuite();

// Reduced motion: the feedback line changes at once, so what it shows is what stays.
const still = { reducedMotion: true };

const feedbackTexts = (page: Opened) => page.page.locator('.feedback p').allInnerTexts();
const hint = 'Папку игры можно указать позже в настройках.';
const managed = { installed: true, managed: true, installedVersion: [1, 0, 76, 0], version: '1.0.76' };

describe('the hint about the game folder', () => {
  test.each([
    ['a first install', {}, [hint]],
    ['an installed launcher', managed, []],
    ['offline before the first install', { offline: true, version: null }, []],
  ])('on the start screen of %s', async (_, overrides, shown) => {
    await withPage(suite, { context: [{ value: startContext(overrides, still) }] }, async (page) => {
      expect(await feedbackTexts(page)).toEqual(shown);
    });
  });

  test('is gone on the done screen, which asks to start ZUMREK', async () => {
    await withPage(
      suite,
      {
        context: [{ value: startContext({}, still) }],
        install: [{ value: '' }],
        install_progress: [{ value: [0, 0] }],
      },
      async (page) => {
        expect(await feedbackTexts(page)).toEqual([hint]);
        await button(page, 'Установить').click();
        await page.page.getByRole('heading', { name: 'Лаунчер установлен' }).waitFor();
        await expect.poll(() => page.page.getByRole('progressbar').count()).toBe(0);
        expect(await page.page.locator('.body p').innerText()).toBe('Запусти ZUMREK, чтобы открыть список серверов.');
        expect(await feedbackTexts(page)).toEqual([]);
      },
    );
  });
});

test('a folder found by a retry does not replace the one in the field', async () => {
  await withPage(
    suite,
    {
      context: [
        { value: startContext({ offline: true, version: null, suggestedGame: 'C:\\First' }, still) },
        { value: startContext({ suggestedGame: 'C:\\Second' }, still) },
      ],
    },
    async (page) => {
      await button(page, 'Повторить').click();
      await page.page.getByRole('heading', { name: 'Установка лаунчера' }).waitFor();
      await page.page.waitForTimeout(100);
      expect(await page.page.locator('.picker .path').innerText()).toBe('C:\\First');
    },
  );
});

test('"Удалить" and "Назад" take the message away with the screen they leave', async () => {
  await withPage(
    suite,
    {
      context: [{ value: startContext(managed, still) }],
      choose_gta: [{ error: 'В папке нет файлов GTA V Legacy.' }],
      uninstall: [{ error: 'Закройте лаунчер и повторите удаление.' }],
    },
    async (page) => {
      const alert = page.page.getByRole('alert');
      await page.page.locator('.picker > button.field').click();
      await expect.poll(() => alert.innerText().catch(() => '')).toBe('В папке нет файлов GTA V Legacy.');
      await button(page, 'Удалить').click();
      await page.page.getByRole('heading', { name: 'Удалить ZUMREK?' }).waitFor();
      await expect.poll(() => alert.count()).toBe(0);

      await button(page, 'Удалить ZUMREK').click();
      await expect.poll(() => alert.innerText().catch(() => '')).toBe('Закройте лаунчер и повторите удаление.');
      await button(page, 'Назад').click();
      await page.page.getByRole('heading', { name: 'Управление лаунчером' }).waitFor();
      await expect.poll(() => alert.count()).toBe(0);
    },
  );
});

test('the header names the installer and an empty game folder field asks for one', async () => {
  await withPage(suite, { context: [{ value: startContext({ installerVersion: '1.0.34' }, still) }] }, async (page) => {
    expect(await page.page.locator('header span').innerText()).toBe('Установщик 1.0.34');
    const folder = page.page.locator('.picker .path');
    expect(await folder.innerText()).toBe('Выбрать папку');
    expect(await folder.getAttribute('class')).toContain('choose');
  });
});
