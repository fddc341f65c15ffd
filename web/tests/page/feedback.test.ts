// The feedback line against a native side that answers fast: a change of case fades the old line
// out before the new one fades in, also when the old one had not finished fading in.
import { expect, test } from 'vitest';
import { openPage, pageSuite, startContext, type Answer } from './harness';

const suite = pageSuite();

// What a line shows: the meter, the alert, the hint, or nothing.
type Sample = { at: number; lines: { kind: string; opacity: number }[] };

test.each([
  ['an install done after 30 ms', { value: '', delay: 30 }],
  ['an install done after 60 ms', { value: '', delay: 60 }],
  ['an install done after 120 ms, with a warning', { value: 'Ярлык не создан.', delay: 120 }],
  ['an install failing after 60 ms', { error: 'Папка занята.', delay: 60 }],
  ['an install failing after 120 ms', { error: 'Папка занята.', delay: 120 }],
] as [string, Answer][])('%s: no frame shows two cases at once', async (_, answer) => {
  const page = await openPage(suite.browser, suite.url, {
    context: [{ value: startContext() }],
    install: [answer],
    install_progress: [{ value: [0, 0] }],
  });
  await page.page.locator('.feedback p').waitFor();
  // Every frame from the click on: each line of the feedback with its painted opacity.
  await page.page.evaluate(() => {
    const samples: Sample[] = [];
    (window as unknown as { __samples: Sample[] }).__samples = samples;
    const kind = (line: Element) =>
      line.querySelector('.meter') ? 'progress' : line.querySelector('[role=alert]') ? 'message' : line.textContent?.trim() ? 'hint' : 'none';
    const frame = (at: number) => {
      const lines = [...document.querySelectorAll('.feedback > .line')].map((line) => ({
        kind: kind(line),
        opacity: Number(getComputedStyle(line).opacity),
      }));
      samples.push({ at, lines });
      if (samples.length < 400) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  await page.page.getByRole('button', { name: 'Установить' }).click();
  const failed = 'error' in answer;
  await page.page.getByRole('heading', { name: failed ? 'Установка лаунчера' : 'Лаунчер установлен' }).waitFor();
  await page.page.waitForTimeout(700);
  const samples = await page.page.evaluate(() => (window as unknown as { __samples: Sample[] }).__samples);
  const shown = (sample: Sample) => sample.lines.filter((line) => line.kind !== 'none' && line.opacity > 0.01);
  expect(samples.length).toBeGreaterThan(20);
  // The meter was there, and the line ends with the case that follows it.
  expect(samples.some((sample) => sample.lines.some((line) => line.kind === 'progress'))).toBe(true);
  const last = samples[samples.length - 1];
  const settled = failed || ('value' in answer && answer.value) ? 'message' : 'none';
  expect(last.lines.map((line) => line.kind)).toEqual([settled]);
  expect(samples.filter((sample) => shown(sample).length > 1).map((sample) => shown(sample))).toEqual([]);
  await page.close();
});
