// The code page of the editor's pages in a real web server and browser: the
// server declares windows-1250 for the programs' responses only, so that
// what a user types in either build is stored and published as typed. The
// files these steps change are put back afterwards, for the other walks on
// the same site.
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { makeEnv, PASSWORDS, waitFor, publishedFrom, stepWithScreenshots } from './road.mjs';
import { launchChromium, inFrame, reads, openEditor as openEditorIn, press } from './chromium.mjs';

const env = makeEnv('tests/e2e/run-e2e');
const BASE = env('KW_BASE');
const PUBLISHED = env('KW_PUBLISHED');
const PUB = path.join(env('KW_STATE'), 'publication');

const TYPED = 'Cr\u00e8me br\u00fbl\u00e9e \u00e0 la carte, se\u00f1or. \u0158eka \u00dast\u00ed, \u010daj.';

// Windows-1250: its characters by byte, and what a browser posts from a
// page of that code page (a character it lacks as a numeric reference).
const CP1250 = new TextDecoder('windows-1250').decode(Uint8Array.from({ length: 256 }, (_, i) => i));
const asPosted = (text) => Array.from(text, (c) => (CP1250.includes(c) ? c : `&#${c.codePointAt(0)};`)).join('');
const cp1250Bytes = (text) => Buffer.from(Array.from(text, (c) => {
  const b = CP1250.indexOf(c);
  assert.ok(b >= 0, `${c} is a Windows-1250 character`);
  return b;
}));

// The documents the steps save: directory -> its files' bytes before.
const kept = new Map();
function keepDocument(dir) {
  const files = new Map();
  for (const name of fs.readdirSync(dir)) {
    const file = path.join(dir, name);
    if (fs.statSync(file).isFile()) files.set(name, fs.readFileSync(file));
  }
  kept.set(dir, files);
}

let browser;
const contexts = [];

before(async () => {
  keepDocument(path.join(PUB, 'news/meeting/minutes'));
  keepDocument(path.join(PUB, 'about/team'));
  browser = await launchChromium(env);
});

after(async () => {
  for (const c of contexts) await c.close().catch(() => {});
  if (browser) await browser.close();
  // In place, so the files keep their owner; files the steps added go.
  for (const [dir, files] of kept) {
    for (const name of fs.readdirSync(dir)) {
      const file = path.join(dir, name);
      if (fs.statSync(file).isFile() && !files.has(name)) fs.rmSync(file);
    }
    for (const [name, bytes] of files) fs.writeFileSync(path.join(dir, name), bytes);
  }
});

const step = stepWithScreenshots(env('KW_ARTIFACTS'), () => contexts.flatMap((c) => c.pages()));
const { editState, waitForDocument, reloadOf, waitForStatus } = reads;
const published = publishedFrom(PUBLISHED);

const auth = (login) => ({ Authorization: `Basic ${Buffer.from(`${login}:${PASSWORDS[login]}`).toString('base64')}` });
const contentType = async (url) => {
  const r = await fetch(url, { headers: auth('anna') });
  assert.equal(r.status, 200, url);
  await r.arrayBuffer();
  return r.headers.get('content-type');
};

step('the programs\' pages are declared windows-1250, and only they', async () => {
  for (const lang of ['en', 'cs']) {
    for (const p of ['run/demo', 'workspace/demo?ARTICLEPATH=/&ARTICLENAME=about',
      'properties/demo?ARTICLEPATH=/&ARTICLENAME=about']) {
      assert.equal(await contentType(`${BASE}/cgi-bin/${lang}/${p}`), 'text/html; charset=windows-1250', `${lang} ${p}`);
    }
  }
  // The resource pages and the toolbox keep the code pages they declare.
  for (const p of ['/KorvaneResource/toolbar.html', '/KorvaneResource/cs/dialog-chooser.html',
    '/cgi-bin/toolbox/pagegen/site']) {
    assert.equal(await contentType(`${BASE}${p}`), 'text/html', p);
  }
  assert.equal(await contentType(`${PUBLISHED}/demo/`), 'text/html');
  // The browser decodes each as declared.
  const anna = await openEditorIn(browser, contexts, BASE, 'anna');
  assert.equal(await inFrame(anna, 'WORKSPACE', () => document.characterSet), 'windows-1250');
  assert.equal(await inFrame(anna, 'TOOLBAR', () => document.characterSet), 'UTF-8');
  await anna.context.close();
});

// Types TYPED into the title and the content of the document, saves it and
// reads the published page in the window of the Page button.
async function typedIsPublished(lang, docPath, name, savedStatus) {
  const win = await openEditorIn(browser, contexts, BASE, 'anna', `?ARTICLEPATH=${docPath}&ARTICLENAME=${name}`, lang);
  await waitForDocument(win, docPath, name);
  const ws = win.page.frame('WORKSPACE');
  await ws.locator('input[name="TITLE"]').fill(TYPED);
  await ws.locator('textarea[name="CONTENT"]').fill(TYPED);
  await press(win, 2);
  await waitForStatus(win, savedStatus);
  const dir = path.join(PUB, docPath, name);
  // Stored as Windows-1250 bytes (shown one character per byte).
  assert.equal(fs.readFileSync(path.join(dir, 'content.txt'), 'latin1'), cp1250Bytes(asPosted(TYPED)).toString('latin1'));

  const [page] = await Promise.all([win.context.waitForEvent('page'), press(win, 9)]);
  await page.waitForLoadState();
  assert.equal(new URL(page.url()).href, `${PUBLISHED}/demo${docPath === '/' ? '' : docPath}/${name}/`);
  assert.equal(await page.evaluate(() => document.characterSet), 'windows-1250');
  assert.equal(await page.title(), TYPED);
  assert.equal(await page.locator('h1').innerText(), TYPED);
  assert.equal(await page.locator('div.content').innerText(), TYPED);
  await page.close();
  return win;
}

step('text typed in the English editor is published as typed', async () => {
  const win = await typedIsPublished('en', '/news/meeting', 'minutes', 'Document "minutes" was saved.');
  // The editor's fields show a character outside the code page as the
  // reference the browser sent.
  await reloadOf(win, () => press(win, 0));
  const s = await editState(win);
  assert.equal(s.title, asPosted(TYPED));
  assert.equal(s.content, asPosted(TYPED));
  assert.match(s.title, /^Cr&#232;me br&#251;l\u00e9e &#224; la carte, se&#241;or\. \u0158eka/);
  await win.context.close();
});

step('text typed in the Czech editor is published as typed', async () => {
  const win = await typedIsPublished('cs', '/about', 'team', 'Dokument "team" byl ulozen.');
  assert.equal(await win.page.frame('TOOLBAR').locator('#button2').innerText(), 'Ulo\u017eit');
  await win.context.close();
});

step('/favicon.ico is an icon on both origins', async () => {
  const icon = fs.readFileSync(new URL('../../resources/favicon.ico', import.meta.url));
  const context = await browser.newContext();
  contexts.push(context);
  const page = await context.newPage();
  for (const origin of [BASE, PUBLISHED]) {
    const r = await fetch(`${origin}/favicon.ico`);
    assert.equal(r.status, 200, origin);
    assert.equal(r.headers.get('content-type'), 'image/vnd.microsoft.icon', origin);
    assert.deepEqual(Buffer.from(await r.arrayBuffer()), icon, origin);
    await page.goto(`${origin}/`);
    const size = await page.evaluate(async () => {
      const img = new Image();
      img.src = '/favicon.ico';
      await img.decode();
      return [img.naturalWidth, img.naturalHeight];
    });
    assert.deepEqual(size, [16, 16], origin);
  }
  await context.close();
});
