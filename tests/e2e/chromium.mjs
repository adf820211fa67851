// What the Chromium walks share: the browser, frame reads and the editor's
// main window, driven through playwright-core.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import path from 'node:path';
import { PASSWORDS, waitFor, frameReads } from './road.mjs';

// Headless Chromium without the background connections this machine
// refuses; as root without its sandbox, which will not start there.
export async function launchChromium(env) {
  const { chromium } = createRequire(path.join(env('KW_NODE_DIR'), 'package.json'))('playwright-core');
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  try {
    return await chromium.launch({ executablePath: env('KW_CHROMIUM'), args, timeout: 60000 });
  } catch (e) {
    throw new Error(`Chromium (${env('KW_CHROMIUM')}) cannot run here: ${e.message}`);
  }
}

// Evaluates fn in a frame; null while the frame is between two documents.
export async function inFrame(win, name, fn, arg) {
  const f = win.page.frame(name);
  if (!f) return null;
  try {
    return await f.evaluate(fn, arg);
  } catch {
    return null;
  }
}

export const reads = frameReads(inFrame);

// A logged-in editor window: the frameset of run and its four frames. The
// new context goes to contexts, for closing.
export async function openEditor(browser, contexts, base, login, query = '', lang = 'en') {
  const context = await browser.newContext({
    httpCredentials: { username: login, password: PASSWORDS[login] },
    viewport: { width: 1280, height: 800 },
  });
  contexts.push(context);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${base}/cgi-bin/${lang}/run/demo${query}`);
  const win = { context, page, errors, login };
  await waitFor(async () => (await reads.editState(win)) !== null, 'form EDIT in the WORKSPACE frame');
  await waitFor(() => inFrame(win, 'TOOLBAR', () => window.buttons != null), 'the toolbar');
  return win;
}

// Clicks toolbar button n, which must be enabled.
export async function press(win, n) {
  const el = win.page.frame('TOOLBAR').locator(`#button${n}`);
  assert.equal(await el.isEnabled(), true, `button ${n} is enabled`);
  await el.click();
}
