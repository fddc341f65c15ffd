// The installer's decisions that depend only on the context and the progress counters.

export type Mode = 'install' | 'update' | 'repair' | 'newer';
export type Progress = [done: number, total: number];

const VERSION = /^\d+(?:\.\d+){2,3}$/;

function versionParts(value: string | readonly number[]): number[] | null {
  if (Array.isArray(value)) return [...value];
  if (typeof value !== 'string' || !VERSION.test(value)) return null;
  return value.split('.').map(Number);
}

// 1 when a is the later version, -1 when b is, 0 when equal; null when either is no version.
export function compareVersions(a: string, b: string | readonly number[] | null | undefined): 1 | -1 | 0 | null {
  if (b === null || b === undefined) return null;
  const left = versionParts(a);
  const right = versionParts(b);
  if (!left || !right) return null;
  for (let i = 0; i < 4; i += 1) {
    const difference = (left[i] ?? 0) - (right[i] ?? 0);
    if (difference > 0) return 1;
    if (difference < 0) return -1;
  }
  return 0;
}

export interface ModeInputs {
  installed: boolean;
  offline: boolean;
  version: string;
  installedVersion: readonly number[] | null;
}

export function mode({ installed, offline, version, installedVersion }: ModeInputs): Mode {
  if (!installed) return 'install';
  if (installedVersion === null || offline) return 'repair';
  const order = compareVersions(version, installedVersion);
  if (order === 1) return 'update';
  if (order === -1) return 'newer';
  return 'repair';
}

export function downloadPercent(progress: Progress | null): number | null {
  if (!progress || progress[1] === 0) return null;
  return Math.min(100, Math.floor((100 * progress[0]) / progress[1]));
}

const MIB = 1048576;

export function sizeText(progress: Progress | null): string {
  const mib = (progress ? progress[1] : 0) / MIB;
  const digits = mib < 10 ? 1 : 0;
  return new Intl.NumberFormat('ru-RU', { maximumFractionDigits: digits, minimumFractionDigits: 0 }).format(mib) + ' МБ';
}

// The folder sent with install: null while the field shows the saved folder, else the field.
export function gtaPathArgument(gtaFolder: string, savedPath: string): string | null {
  return gtaFolder === savedPath ? null : gtaFolder;
}

export const ACTION_LABEL: Record<Mode, string> = {
  install: 'Установить',
  update: 'Обновить',
  repair: 'Восстановить',
  newer: 'Закрыть',
};

export const DONE_HEADING: Record<Mode, string> = {
  install: 'Лаунчер установлен',
  update: 'Лаунчер обновлён',
  repair: 'Лаунчер восстановлен',
  newer: '',
};

export interface StartInputs extends ModeInputs {
  managed: boolean;
}

// Heading and paragraph of the start screen: the first case that applies.
export function startTexts(inputs: StartInputs): { heading: string; paragraph: string } {
  const current = mode(inputs);
  if (inputs.offline) {
    return {
      heading: 'Нет связи с сервером ZUMREK',
      paragraph: 'Установщик скачивает лаунчер с сервера ZUMREK. Проверь подключение к интернету и повтори попытку.',
    };
  }
  if (current === 'update') {
    const from = (inputs.installedVersion ?? []).slice(0, 3).join('.');
    const kept = inputs.managed
      ? 'Настройки сохранятся.'
      : 'Перенесём имя, язык и путь к игре. В аккаунт нужно будет войти заново.';
    return { heading: 'Обновление лаунчера', paragraph: `С версии ${from} до ${inputs.version}. ${kept}` };
  }
  if (current === 'newer') {
    return { heading: 'Управление лаунчером', paragraph: 'Уже установлена более новая версия лаунчера.' };
  }
  if (inputs.installed) {
    return { heading: 'Управление лаунчером', paragraph: 'Восстановление сохранит настройки и избранные серверы.' };
  }
  return {
    heading: 'Установка лаунчера',
    paragraph: `Установим ZUMREK ${inputs.version} и добавим ярлык в меню «Пуск».`,
  };
}

// A progress answer is used only when it is the pair of byte counts it should be.
export function asProgress(answer: unknown): Progress | null {
  if (!Array.isArray(answer) || answer.length !== 2) return null;
  const [done, total] = answer;
  if (typeof done !== 'number' || typeof total !== 'number') return null;
  return [done, total];
}
