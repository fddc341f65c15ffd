// The built page served on 127.0.0.1 under the shell's content security policy, opened in the
// system's Chromium with a scripted command bridge in place of the native side.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, statSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { extname, join, normalize, resolve } from 'node:path';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';

export const DIST = resolve(process.env.ZUMREK_WEB_DIST ?? join(__dirname, '..', '..', 'dist'));
export const SHOTS = resolve(process.env.ZUMREK_WEB_SHOTS ?? join(DIST, '..', 'screenshots'));

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
  '.webp': 'image/webp',
  '.txt': 'text/plain; charset=utf-8',
};

// The program's own policy for its page document, script-src completed by the script's hash,
// as the tool built from the same configuration prints it.
const POLICY_TOOL = resolve(
  process.env.ZUMREK_PAGE_POLICY_TOOL ?? join(__dirname, '..', '..', '..', 'build', 'desktop', 'page-policy'),
);

export function pagePolicy(): string {
  if (!existsSync(POLICY_TOOL)) throw new Error(`no ${POLICY_TOOL}: build the page-policy target first`);
  return execFileSync(POLICY_TOOL, { encoding: 'utf8' }).trim();
}

export async function servePage(): Promise<{ url: string; server: Server }> {
  const policy = pagePolicy();
  const server = createServer((request, response) => {
    const path = new URL(request.url ?? '/', 'http://127.0.0.1').pathname;
    const file = normalize(join(DIST, path === '/' ? 'index.html' : path));
    if (!file.startsWith(DIST) || !statSync(file, { throwIfNoEntry: false })?.isFile()) {
      response.writeHead(404).end();
      return;
    }
    const headers: Record<string, string> = { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' };
    if (file.endsWith('.html')) headers['content-security-policy'] = policy;
    response.writeHead(200, headers).end(readFileSync(file));
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address() as AddressInfo;
  return { url: `http://127.0.0.1:${port}/`, server };
}

function findChromium(): string {
  if (process.env.ZUMREK_CHROMIUM) return process.env.ZUMREK_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {
      // next name
    }
  }
  throw new Error('no chromium on PATH');
}

export interface Browsing {
  browser: Browser;
  close(): Promise<void>;
}

// Playwright starts the browser on a new empty profile of its own.
export async function launchBrowser(): Promise<Browsing> {
  const browser = await chromium.launch({
    executablePath: findChromium(),
    headless: true,
    args: [
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  return {
    browser,
    async close() {
      await browser.close();
    },
  };
}

// How the fake bridge answers one command: a value, a rejection with a text, or held until the
// test settles it with `settle`. `delay` answers after that many milliseconds.
export type Answer = { value: unknown; delay?: number } | { error: string; delay?: number } | { hold: true };

export interface Script {
  // Answers per command, used in turn; the last one repeats.
  [command: string]: Answer[];
}

export interface Call {
  command: string;
  args: Record<string, unknown>;
  sent: number;
  answered: number | null;
}

function fakeBridge(script: Script) {
  const calls: Call[] = [];
  const held: Record<string, { resolve(value: unknown): void; reject(error: unknown): void }[]> = {};
  const used: Record<string, number> = {};
  const invoke = (command: string, args: Record<string, unknown>) => {
    const call: Call = { command, args: JSON.parse(JSON.stringify(args ?? {})), sent: performance.now(), answered: null };
    calls.push(call);
    const answers = script[command];
    if (!answers || answers.length === 0) return Promise.reject(`unknown command ${command}`);
    const index = Math.min(used[command] ?? 0, answers.length - 1);
    used[command] = (used[command] ?? 0) + 1;
    const answer = answers[index];
    const done = <T>(value: T) => {
      call.answered = performance.now();
      return value;
    };
    if ('hold' in answer) {
      return new Promise((resolve, reject) => {
        (held[command] ??= []).push({
          resolve: (value) => resolve(done(value)),
          reject: (error) => reject(done(error)),
        });
      });
    }
    return new Promise((resolve, reject) => {
      setTimeout(() => {
        if ('error' in answer) reject(done(answer.error));
        else resolve(done(answer.value));
      }, answer.delay ?? 0);
    });
  };
  const w = window as unknown as Record<string, unknown>;
  w.__ZUMREK_SHELL__ = Object.freeze({ invoke });
  w.__bridge = {
    calls,
    settle(command: string, outcome: { value?: unknown; error?: string }) {
      const next = held[command]?.shift();
      if (!next) return false;
      if (outcome.error !== undefined) next.reject(outcome.error);
      else next.resolve(outcome.value);
      return true;
    },
  };
  // Counts the clicks that would sound, without needing an audio device.
  const sounds: { frequency: number; gain: number }[] = [];
  w.__sounds = sounds;
  const Real = window.AudioContext;
  if (Real) {
    const original = Real.prototype.createOscillator;
    Real.prototype.createOscillator = function (this: AudioContext) {
      const oscillator = original.call(this);
      sounds.push({ frequency: oscillator.frequency.value, gain: -1 });
      const start = oscillator.start.bind(oscillator);
      oscillator.start = (when?: number) => {
        sounds[sounds.length - 1].frequency = oscillator.frequency.value;
        start(when);
      };
      return oscillator;
    };
    const createGain = Real.prototype.createGain;
    Real.prototype.createGain = function (this: AudioContext) {
      const node = createGain.call(this);
      const set = node.gain.setValueAtTime.bind(node.gain);
      node.gain.setValueAtTime = (value: number, time: number) => {
        if (sounds.length) sounds[sounds.length - 1].gain = value;
        return set(value, time);
      };
      return node;
    };
  }
}

export interface Opened {
  page: Page;
  context: BrowserContext;
  calls(command?: string): Promise<Call[]>;
  settle(command: string, outcome: { value?: unknown; error?: string }): Promise<void>;
  close(): Promise<void>;
}

export async function openPage(
  browser: Browser,
  url: string,
  script: Script,
  viewport = { width: 556, height: 474 },
): Promise<Opened> {
  const context = await browser.newContext({ viewport, locale: 'ru-RU' });
  const page = await context.newPage();
  await page.addInitScript(fakeBridge, script);
  await page.goto(url);
  return {
    page,
    context,
    async calls(command) {
      const all = await page.evaluate(() => (window as unknown as { __bridge: { calls: Call[] } }).__bridge.calls);
      return command ? all.filter((call) => call.command === command) : all;
    },
    async settle(command, outcome) {
      const settled = await page.evaluate(
        ([name, result]) =>
          (window as unknown as { __bridge: { settle(c: string, o: unknown): boolean } }).__bridge.settle(name, result),
        [command, outcome] as const,
      );
      if (!settled) throw new Error(`no ${command} call is waiting`);
    },
    close: () => context.close(),
  };
}

export async function screenshot(page: Page, name: string): Promise<string> {
  mkdirSync(SHOTS, { recursive: true });
  // Fonts loaded and fades finished, so the picture shows the settled screen.
  await page.evaluate(() => document.fonts.ready);
  await page.mouse.move(1, 1);
  await page.waitForTimeout(400);
  const file = join(SHOTS, `${name}.png`);
  await page.screenshot({ path: file });
  return file;
}

// A context answer as the native side gives it, with the fields a test changes.
export function startContext(overrides: Record<string, unknown> = {}, settings: Record<string, unknown> = {}) {
  return {
    autoUpdate: false,
    demo: false,
    installDir: 'Z:\\home\\user\\.local\\share\\Programs\\ZUMREK',
    installed: false,
    installedVersion: null,
    installer: true,
    installerVersion: '1.0.34',
    managed: false,
    offline: false,
    restartFailed: false,
    restores: false,
    settings: {
      cacheLimitGib: 30,
      discordRpc: true,
      favorites: [],
      gtaPath: '',
      locale: 'ru',
      minimizeToTray: true,
      player: 'Player',
      reducedMotion: false,
      sounds: false,
      volume: 0.4,
      ...settings,
    },
    suggestedGame: null,
    version: '1.0.77',
    ...overrides,
  };
}

// One browser and one page server for the tests of a file.
export interface Suite {
  browser: Browser;
  url: string;
}

export function pageSuite(): Suite {
  const suite = {} as Suite;
  let browsing: Browsing | undefined;
  let server: Server | undefined;
  beforeAll(async () => {
    browsing = await launchBrowser();
    const served = await servePage();
    server = served.server;
    suite.browser = browsing.browser;
    suite.url = served.url;
  });
  afterAll(async () => {
    await browsing?.close();
    server?.close();
  });
  return suite;
}

// Opens the page with `script` (the window may close), waits for its heading, runs `run` and
// closes the page, also when `run` fails.
export async function withPage(suite: Suite, script: Script, run: (page: Opened) => Promise<void>) {
  const page = await openPage(suite.browser, suite.url, { 'window.close': [{ value: null }], ...script });
  try {
    await page.page.locator('h1').waitFor();
    await run(page);
  } finally {
    await page.close();
  }
}

export const button = (page: Opened, name: string) => page.page.getByRole('button', { name, exact: true });
