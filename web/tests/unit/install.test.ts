import { describe, expect, test } from 'vitest';
import {
  asProgress,
  compareVersions,
  downloadPercent,
  gtaPathArgument,
  mode,
  sizeText,
  startTexts,
} from '../../src/lib/install';

describe('compareVersions', () => {
  test.each([
    ['1.0.76', [1, 0, 76, 0], 0],
    ['1.0.77', [1, 0, 76, 5], 1],
    ['1.0.75', [1, 0, 76, 0], -1],
    ['1.0.76', '1.0.76.0', 0],
    ['1.0.76.1', '1.0.76', 1],
    ['01.0.76', [1, 0, 76, 0], 0],
    ['2.0.0', '10.0.0', -1],
    ['1.0.99999999999', [1, 0, 99999999998, 0], 1],
  ] as const)('%s against %j is %d', (a, b, result) => {
    expect(compareVersions(a, b)).toBe(result);
  });

  test.each(['1.0', '1.0.76-beta', '1.0.76.', ' 1.0.76', '1.0.76 ', '1..76', '1.0.76.0.1', 'v1.0.76', '', '1.0.٧٦'])(
    '%j is no version',
    (text) => {
      expect(compareVersions(text, [1, 0, 76, 0])).toBeNull();
      expect(compareVersions('1.0.76', text)).toBeNull();
    },
  );

  test('a missing installed version compares to nothing', () => {
    expect(compareVersions('1.0.76', null)).toBeNull();
  });
});

describe('mode', () => {
  const installed = { installed: true, offline: false, version: '1.0.76', installedVersion: [1, 0, 76, 0] };
  test.each([
    ['not installed', { ...installed, installed: false, installedVersion: null }, 'install'],
    ['not installed, even with a version found', { ...installed, installed: false }, 'install'],
    ['the same version', installed, 'repair'],
    ['a later release', { ...installed, version: '1.0.77', installedVersion: [1, 0, 76, 5] }, 'update'],
    ['an older release', { ...installed, version: '1.0.75' }, 'newer'],
    ['no installed version', { ...installed, version: '1.0.77', installedVersion: null }, 'repair'],
    ['offline', { ...installed, version: '', offline: true, installedVersion: [1, 0, 70, 0] }, 'repair'],
    ['a two-part release', { ...installed, version: '1.1' }, 'repair'],
    ['a suffixed release', { ...installed, version: '1.0.77-rc1' }, 'repair'],
    ['a release with a trailing dot', { ...installed, version: '1.0.77.' }, 'repair'],
    ['a release with blanks', { ...installed, version: ' 1.0.77' }, 'repair'],
  ] as const)('%s: %s', (_, inputs, expected) => {
    expect(mode({ ...inputs, installedVersion: inputs.installedVersion ? [...inputs.installedVersion] : null })).toBe(
      expected,
    );
  });
});

describe('downloadPercent', () => {
  test.each([
    [null, null],
    [[0, 0], null],
    [[123, 0], null],
    [[0, 10485760], 0],
    [[5242880, 10485760], 50],
    [[10485759, 10485760], 99],
    [[10485760, 10485760], 100],
    [[20000000, 10485760], 100],
  ] as const)('%j gives %j', (progress, expected) => {
    expect(downloadPercent(progress ? [progress[0], progress[1]] : null)).toBe(expected);
  });
});

describe('sizeText', () => {
  test.each([
    [10485760, '10 МБ'],
    [5 * 1048576 + 300 * 1024, '5,3 МБ'],
    [5 * 1048576, '5 МБ'],
    [9.96 * 1048576, '10 МБ'],
    [25.6 * 1048576, '26 МБ'],
    [0, '0 МБ'],
  ])('a total of %d bytes is %s', (total, text) => {
    expect(sizeText([0, total])).toBe(text);
  });
});

describe('gtaPathArgument', () => {
  test.each([
    ['the saved folder', 'D:\\Games\\GTA', 'D:\\Games\\GTA', null],
    ['both empty', '', '', null],
    ['emptied while one is saved', '', 'D:\\Games\\GTA', ''],
    ['a newly chosen folder', 'E:\\GTA V', 'D:\\Games\\GTA', 'E:\\GTA V'],
    ['a suggested folder, none saved', 'C:\\Steam\\GTA', '', 'C:\\Steam\\GTA'],
  ] as const)('%s', (_, field, saved, sent) => {
    expect(gtaPathArgument(field, saved)).toBe(sent);
  });
});

describe('startTexts', () => {
  const base = { installed: true, offline: false, version: '1.0.77', installedVersion: [1, 0, 76, 5], managed: true };
  test('an update names three numbers of the installed version', () => {
    expect(startTexts(base).paragraph).toBe('С версии 1.0.76 до 1.0.77. Настройки сохранятся.');
    expect(startTexts({ ...base, managed: false }).paragraph).toBe(
      'С версии 1.0.76 до 1.0.77. Перенесём имя, язык и путь к игре. В аккаунт нужно будет войти заново.',
    );
  });
  test('offline comes before every other case', () => {
    expect(startTexts({ ...base, offline: true }).heading).toBe('Нет связи с сервером ZUMREK');
    expect(startTexts({ ...base, installed: false, offline: true }).heading).toBe('Нет связи с сервером ZUMREK');
  });
});

describe('asProgress', () => {
  test.each([
    [[1, 2], [1, 2]],
    [[1], null],
    [[1, 2, 3], null],
    [['1', 2], null],
    [null, null],
    [{ 0: 1, 1: 2 }, null],
  ])('%j', (answer, expected) => {
    expect(asProgress(answer)).toEqual(expected);
  });
});
