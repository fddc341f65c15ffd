// The page document is served under the program's own policy, and the page runs under it.
import { execFileSync } from 'node:child_process';
import { expect, test } from 'vitest';
import { openPage, pageSuite, startContext } from './harness';

const suite = pageSuite();

test('the served policy is the program’s, and the page breaks none of it', async () => {
  const tool = process.env.ZUMREK_PAGE_POLICY_TOOL;
  expect(tool, 'ZUMREK_PAGE_POLICY_TOOL names the page-policy tool').toBeTruthy();
  const policy = execFileSync(tool!, { encoding: 'utf8' }).trim();
  expect(policy).toMatch(/^default-src 'self'; connect-src 'self' \S+ \S+; img-src 'self' \S+ data:; /);
  expect(policy).toMatch(/; script-src 'self' 'sha256-[A-Za-z0-9+/]{43}='$/);

  const page = await openPage(suite.browser, suite.url, { context: [{ value: startContext() }] });
  const violations: string[] = [];
  await page.page.exposeFunction('__violation', (text: string) => violations.push(text));
  await page.page.addInitScript(() =>
    document.addEventListener('securitypolicyviolation', (event) =>
      (window as unknown as { __violation(text: string): void }).__violation(`${event.violatedDirective} ${event.blockedURI}`),
    ),
  );
  const response = await page.page.reload();
  expect(response?.headers()['content-security-policy']).toBe(policy);
  await page.page.locator('h1').waitFor();
  await page.page.evaluate(() => document.fonts.ready);
  expect(violations).toEqual([]);
  await page.close();
});
