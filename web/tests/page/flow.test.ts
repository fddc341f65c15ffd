// Installs, removals, folder choices, the progress poll and where the keyboard's focus goes from
// screen to screen, against a scripted native side.
import { describe, expect, test } from 'vitest';
import { button, pageSuite, screenshot, startContext, withPage, type Answer, type Opened, type Script } from './harness';

const suite = pageSuite();
const managed = { installed: true, managed: true, installedVersion: [1, 0, 76, 0], version: '1.0.76' };


describe('install progress line', () => {
  test('indeterminate at [0, 0], 50 % of 10 МБ, then installing at 100 %', async () => {
    await withPage(
      suite,
      { context: [{ value: startContext() }], install: [{ hold: true }], install_progress: [{ hold: true }] },
      async (page) => {
        await button(page, 'Установить').click();
        const meter = page.page.getByRole('progressbar');
        await meter.waitFor();
        expect(await meter.getAttribute('aria-valuenow')).toBeNull();
        expect(await meter.getAttribute('aria-label')).toBe('Загрузка лаунчера');
        expect(await meter.locator('i').getAttribute('class')).toContain('sweep');
        expect(await page.page.locator('.numbers span').allInnerTexts()).toEqual(['Скачиваем ZUMREK 1.0.77', '']);
        expect(await page.page.locator('footer .primary').getAttribute('aria-busy')).toBe('true');
        expect(await page.page.locator('footer .primary [data-zumrek-icon="refresh"]').getAttribute('class')).toContain('spin');

        await page.settle('install_progress', { value: [0, 0] });
        await expect.poll(async () => (await page.calls('install_progress')).length).toBe(2);
        expect(await meter.getAttribute('aria-valuenow')).toBeNull();

        await page.settle('install_progress', { value: [5242880, 10485760] });
        await expect.poll(() => meter.getAttribute('aria-valuenow')).toBe('50');
        expect(await meter.locator('i').getAttribute('class')).not.toContain('sweep');
        expect(await page.page.locator('.numbers span').allInnerTexts()).toEqual([
          'Скачиваем ZUMREK 1.0.77',
          '50% из 10 МБ',
        ]);
        expect(await page.page.locator('.numbers b').innerText()).toBe('50%');
        expect(await page.page.locator('.feedback').getAttribute('class')).not.toContain('retrying');
        await screenshot(page.page, 'progress');

        await expect.poll(async () => (await page.calls('install_progress')).length).toBe(3);
        await page.settle('install_progress', { value: [10485760, 10485760] });
        await expect.poll(() => meter.getAttribute('aria-valuenow')).toBe('100');
        expect(await meter.getAttribute('aria-label')).toBe('Установка лаунчера');
        expect(await page.page.locator('.numbers span').first().innerText()).toBe('Устанавливаем ZUMREK 1.0.77');

        await page.settle('install', { value: '' });
        await page.page.getByRole('heading', { name: 'Лаунчер установлен' }).waitFor();
        await expect.poll(() => page.page.getByRole('progressbar').count()).toBe(0);
        expect(await page.page.locator('.feedback [role="alert"]').count()).toBe(0);
        expect(await page.page.locator('footer button').allInnerTexts()).toEqual(['Запустить']);
        await screenshot(page.page, 'done');
      },
    );
  });
});

describe('gtaPath sent with install', () => {
  const saved = 'D:\\Games\\GTA V Legacy';
  test.each([
    ['the field shows the saved folder', saved, null, async () => {}, null],
    ['the field was emptied', saved, null, async (page: Opened) => button(page, 'Сбросить').click(), ''],
    [
      'a newly chosen folder',
      '',
      'E:\\GTA V',
      async (page: Opened) => {
        await page.page.locator('.picker > button.field').click();
        await expect.poll(() => page.page.locator('.picker .path').innerText()).toBe('E:\\GTA V');
      },
      'E:\\GTA V',
    ],
    ['a suggested folder while none is saved', '', null, async () => {}, 'C:\\Steam\\GTA V Legacy'],
  ] as const)('%s', async (_, gtaPath, chosen, change, sent) => {
    await withPage(
      suite,
      {
        context: [{ value: startContext({ suggestedGame: gtaPath ? null : 'C:\\Steam\\GTA V Legacy' }, { gtaPath }) }],
        choose_gta: [{ value: chosen }],
        install: [{ value: '' }],
        install_progress: [{ value: [0, 0] }],
      },
      async (page) => {
        await change(page);
        await button(page, 'Установить').click();
        await page.page.getByRole('heading', { name: 'Лаунчер установлен' }).waitFor();
        const installs = await page.calls('install');
        expect(installs.map((call) => call.args)).toEqual([{ gtaPath: sent }]);
      },
    );
  });
});

describe('folder choice', () => {
  test('a failed check shows its message and keeps the previous folder; a cancel changes nothing', async () => {
    await withPage(
      suite,
      {
        context: [{ value: startContext({}, { gtaPath: 'D:\\GTA' }) }],
        choose_gta: [{ error: 'В папке нет файлов GTA V Legacy.' }, { value: null }, { value: 'E:\\GTA' }],
      },
      async (page) => {
        const picker = page.page.locator('.picker > button.field');
        await picker.click();
        const alert = page.page.getByRole('alert');
        await expect.poll(() => alert.innerText().catch(() => '')).toBe('В папке нет файлов GTA V Legacy.');
        expect(await page.page.locator('.picker .path').innerText()).toBe('D:\\GTA');
        await picker.click();
        await expect.poll(async () => (await page.calls('choose_gta')).length).toBe(2);
        await page.page.waitForTimeout(100);
        expect(await alert.innerText()).toBe('В папке нет файлов GTA V Legacy.');
        expect(await page.page.locator('.picker .path').innerText()).toBe('D:\\GTA');
        await picker.click();
        await expect.poll(() => page.page.locator('.picker .path').innerText()).toBe('E:\\GTA');
        await expect.poll(() => page.page.getByRole('alert').count()).toBe(0);
      },
    );
  });
});

describe('busy', () => {
  test('a second click while busy sends nothing; the folder and "Сбросить" hold still', async () => {
    await withPage(
      suite,
      {
        context: [{ value: startContext({}, { gtaPath: 'D:\\GTA' }) }],
        install: [{ hold: true }],
        install_progress: [{ value: [0, 0] }],
        choose_gta: [{ value: 'E:\\GTA' }],
      },
      async (page) => {
        const action = button(page, 'Установить');
        await action.click();
        await expect.poll(async () => (await page.calls('install')).length).toBe(1);
        const picker = page.page.locator('.picker > button.field');
        const clear = button(page, 'Сбросить');
        for (const inert of [action, button(page, 'Закрыть'), picker, clear]) expect(await inert.isDisabled()).toBe(true);
        await action.click({ force: true });
        await page.page.getByRole('button', { name: 'Закрыть' }).click({ force: true });
        await picker.click({ force: true });
        await clear.click({ force: true });
        await page.page.waitForTimeout(200);
        expect(await page.calls('install')).toHaveLength(1);
        expect(await page.calls('choose_gta')).toHaveLength(0);
        expect(await page.calls('window.close')).toHaveLength(0);
        // The field shows the folder the install was given.
        expect(await page.page.locator('.picker .path').innerText()).toBe('D:\\GTA');
        await page.settle('install', { error: 'Не удалось скачать лаунчер.' });
        await expect.poll(() => page.page.getByRole('alert').innerText().catch(() => '')).toBe('Не удалось скачать лаунчер.');
        // The failure leaves the screen, clears the progress and enables the buttons again.
        expect(await page.page.locator('h1').innerText()).toBe('Установка лаунчера');
        await expect.poll(() => page.page.getByRole('progressbar').count()).toBe(0);
        for (const live of [action, picker, clear]) expect(await live.isDisabled()).toBe(false);
      },
    );
  });
});

describe('progress poll', () => {
  test('160 ms after each answer, never overlapping, a failure ignored, ended by the install answer', async () => {
    await withPage(
      suite,
      {
        context: [{ value: startContext() }],
        install: [{ hold: true }],
        install_progress: [{ error: 'busy', delay: 40 }, { value: [1, 10], delay: 60 }],
      },
      async (page) => {
        await button(page, 'Установить').click();
        await page.page.waitForTimeout(1300);
        await page.settle('install', { value: '' });
        await page.page.getByRole('heading', { name: 'Лаунчер установлен' }).waitFor();
        const settled = await page.page.evaluate(() => performance.now());
        await page.page.waitForTimeout(600);
        const calls = await page.calls();
        const polls = calls.filter((call) => call.command === 'install_progress');
        // The first poll goes out just before the install request.
        const names = calls.map((call) => call.command);
        expect(names.indexOf('install_progress')).toBe(names.indexOf('install') - 1);
        expect(polls.length).toBeGreaterThanOrEqual(4);
        for (let i = 1; i < polls.length; i += 1) {
          const previous = polls[i - 1];
          expect(previous.answered).not.toBeNull();
          expect(polls[i].sent - previous.answered!).toBeGreaterThanOrEqual(159);
        }
        expect(polls.every((call) => call.sent < settled)).toBe(true);
      },
    );
  });
});

describe('removal, launch and retry', () => {

  test('remove, back, remove again, removed with its warning, "Готово" closes', async () => {
    await withPage(
      suite,
      { context: [{ value: startContext(managed) }], uninstall: [{ hold: true }] },
      async (page) => {
        await button(page, 'Удалить').click();
        await page.page.getByRole('heading', { name: 'Удалить ZUMREK?' }).waitFor();
        expect(await page.page.locator('.body p').innerText()).toBe(
          'Удалим лаунчер, файлы игрового клиента и ярлык из меню «Пуск». Настройки ZUMREK и файлы GTA V сохранятся.',
        );
        expect(await page.page.locator('footer button').allInnerTexts()).toEqual(['Назад', 'Удалить ZUMREK']);
        await screenshot(page.page, 'remove');
        await button(page, 'Назад').click();
        await page.page.getByRole('heading', { name: 'Управление лаунчером' }).waitFor();
        await button(page, 'Удалить').click();
        await button(page, 'Удалить ZUMREK').click();
        await expect.poll(() => page.page.locator('.feedback').getAttribute('class')).toContain('retrying');
        expect(await button(page, 'Назад').isDisabled()).toBe(true);
        await page.settle('uninstall', { value: 'Не удалось удалить ярлык из меню «Пуск».\nПапка клиента занята.' });
        await page.page.getByRole('heading', { name: 'Лаунчер удалён' }).waitFor();
        expect(await page.page.locator('.body p').innerText()).toBe('Настройки сохранены для повторной установки.');
        // The warnings' line break shows as a space.
        await expect.poll(() => page.page.getByRole('alert').innerText().catch(() => '')).toBe(
          'Не удалось удалить ярлык из меню «Пуск». Папка клиента занята.',
        );
        await screenshot(page.page, 'removed');
        await button(page, 'Готово').click();
        await expect.poll(async () => (await page.calls('window.close')).length).toBe(1);
      },
    );
  });

  test('repair, then "Запустить" launches and closes the window', async () => {
    await withPage(
      suite,
      {
        context: [{ value: startContext(managed) }],
        install: [{ value: '' }],
        install_progress: [{ value: [0, 0] }],
        launch: [{ error: 'Лаунчер уже запущен.' }, { value: null }],
      },
      async (page) => {
        await button(page, 'Восстановить').click();
        await page.page.getByRole('heading', { name: 'Лаунчер восстановлен' }).waitFor();
        await button(page, 'Запустить').click();
        await expect.poll(() => page.page.getByRole('alert').innerText().catch(() => '')).toBe('Лаунчер уже запущен.');
        expect(await page.calls('window.close')).toHaveLength(0);
        await button(page, 'Запустить').click();
        await expect.poll(async () => (await page.calls('window.close')).length).toBe(1);
      },
    );
  });

  test('"Повторить" reloads the context; a failed retry keeps the old one and shows its error', async () => {
    await withPage(
      suite,
      {
        context: [
          { value: startContext({ offline: true, version: null }) },
          { error: 'Не удалось прочитать настройки.' },
          { value: startContext({ suggestedGame: 'C:\\GTA' }) },
        ],
      },
      async (page) => {
        await button(page, 'Повторить').click();
        await expect.poll(() => page.page.getByRole('alert').innerText().catch(() => '')).toBe(
          'Не удалось прочитать настройки.',
        );
        expect(await page.page.locator('h1').innerText()).toBe('Нет связи с сервером ZUMREK');
        await button(page, 'Повторить').click();
        await page.page.getByRole('heading', { name: 'Установка лаунчера' }).waitFor();
        // The folder found by the retry fills the empty field.
        expect(await page.page.locator('.picker .path').innerText()).toBe('C:\\GTA');
        await expect.poll(() => page.page.getByRole('alert').count()).toBe(0);
      },
    );
  });
});

describe('keyboard focus across screens', () => {
  // What the keyboard has: the focused element's text, and whether it shows the focus wash.
  const focused = (page: Opened) =>
    page.page.evaluate(() => {
      const element = document.activeElement as HTMLElement | null;
      return element && element !== document.body ? [element.innerText.trim(), element.matches(':focus-visible')] : null;
    });
  // Tabs from where the focus is to the button `name`, as a keyboard user does.
  async function tabTo(page: Opened, name: string) {
    for (let i = 0; i < 12; i += 1) {
      if ((await focused(page))?.[0] === name) return;
      await page.page.keyboard.press('Tab');
    }
    throw new Error(`Tab never reaches "${name}"`);
  }

  const done: Answer[] = [{ value: '' }];
  const failed: Answer[] = [{ error: 'Папка занята.', delay: 50 }, ...done];
  test.each([
    [
      'removal screen, back, then a repair',
      { context: [{ value: startContext(managed) }] },
      [
        ['Удалить', 'Удалить ZUMREK?', 'Назад'],
        ['Назад', 'Управление лаунчером', 'Восстановить'],
        ['Восстановить', 'Лаунчер восстановлен', 'Запустить'],
      ],
    ],
    [
      // The button stays after the failure, but lost the focus while it was disabled.
      'a removal that fails once',
      { context: [{ value: startContext(managed) }], uninstall: failed },
      [
        ['Удалить', 'Удалить ZUMREK?', 'Назад'],
        ['Удалить ZUMREK', 'Папка занята.', 'Удалить ZUMREK'],
        ['Удалить ZUMREK', 'Лаунчер удалён', 'Готово'],
      ],
    ],
    [
      'a retry that reaches the server',
      { context: [{ value: startContext({ offline: true, version: null }) }, { value: startContext() }] },
      [['Повторить', 'Установка лаунчера', 'Установить']],
    ],
  ] as [string, Script, string[][]][])(
    '%s: after each Enter the focus is where the keyboard goes on',
    async (_, script, steps) => {
      await withPage(
        suite,
        { install: done, install_progress: [{ value: [0, 0] }], uninstall: done, ...script },
        async (page) => {
          for (const [press, shown, next] of steps) {
            await tabTo(page, press);
            await page.page.keyboard.press('Enter');
            await page.page.getByText(shown, { exact: true }).first().waitFor();
            await expect.poll(() => focused(page)).toEqual([next, true]);
          }
        },
      );
    },
  );

  test('after a click the new screen takes the focus without the wash', async () => {
    await withPage(
      suite,
      { context: [{ value: startContext() }], install: [{ value: '' }], install_progress: [{ value: [0, 0] }] },
      async (page) => {
        await button(page, 'Установить').click();
        await page.page.getByRole('heading', { name: 'Лаунчер установлен' }).waitFor();
        await expect.poll(() => focused(page)).toEqual(['Запустить', false]);
        expect(await page.page.locator(':focus-visible').count()).toBe(0);
      },
    );
  });
});
