// The editor's main road in Firefox, driven through WebDriver BiDi with
// puppeteer-core. run-e2e-firefox starts Apache with a fresh demo
// publication and sets the KW_* variables; the steps run in order in one
// browser, each continuing where the last ended.
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import path from 'node:path';
import { makeEnv, PASSWORDS, pause, waitFor, publishedFrom, stepWithScreenshots, frameReads } from './road.mjs';

const env = makeEnv('tests/e2e/run-e2e-firefox');
const BASE = env('KW_BASE');
const STATE = env('KW_STATE');
const ARTIFACTS = env('KW_ARTIFACTS');
const PUB = path.join(STATE, 'publication');

const puppeteer = createRequire(path.join(env('KW_NODE_DIR'), 'package.json'))('puppeteer-core');

let browser;
const windows = [];

before(async () => {
  try {
    browser = await puppeteer.launch({
      browser: 'firefox', executablePath: env('KW_FIREFOX'), headless: true,
      timeout: 60000, protocolTimeout: 60000,
      // The pop-up blocker stays on, as in a user's Firefox: the editor's
      // windows must open from clicks.
      extraPrefsFirefox: { 'dom.disable_open_during_load': true },
    });
  } catch (e) {
    throw new Error(`Firefox (${env('KW_FIREFOX')}) cannot run here: ${e.message}`);
  }
});

after(async () => {
  if (browser) await browser.close();
});

// Script errors and console errors of a page and of all its frames.
function watchErrors(page, errors) {
  page.on('pageerror', (e) => {
    const where = (e.stack || '').split('\n').find((l) => /^\s*at /.test(l));
    errors.push(`${e.message} (${where ? where.trim() : page.url()})`);
  });
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(`${m.location()?.url || page.url()}: ${m.text()}`);
  });
}

// A page of its own login, in a browser context of its own.
async function newWindow(login) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  if (login) await page.authenticate({ username: login, password: PASSWORDS[login] });
  await page.setViewport({ width: 1280, height: 800 });
  const errors = [];
  watchErrors(page, errors);
  const win = { context, page, errors, login };
  windows.push(win);
  return win;
}

// A logged-in editor window: the frameset of run and its four frames.
async function openEditor(login, query = '', lang = 'en') {
  const win = await newWindow(login);
  await win.page.goto(`${BASE}/cgi-bin/${lang}/run/demo${query}`);
  await waitFor(async () => (await editState(win)) !== null, 'form EDIT in the WORKSPACE frame');
  await waitFor(() => inFrame(win, 'TOOLBAR', () => window.buttons != null), 'the toolbar');
  return win;
}

// The frame of that name; null while there is none.
async function frame(win, name) {
  for (const f of win.page.frames()) {
    if (f.detached) continue;
    try {
      if (await f.evaluate(() => window.name) === name) return f;
    } catch { /* between two documents */ }
  }
  return null;
}

// Evaluates fn in a frame; null while the frame is between two documents.
async function inFrame(win, name, fn, arg) {
  const f = await frame(win, name);
  if (!f) return null;
  try {
    return await f.evaluate(fn, arg);
  } catch {
    return null;
  }
}

// A real mouse click on the element of selector in the named frame.
async function clickIn(win, name, selector) {
  const f = await waitFor(() => frame(win, name), `frame ${name}`);
  const el = await waitFor(() => f.$(selector), `${selector} in ${name}`);
  await el.click();
}

async function press(win, n) {
  assert.equal((await buttonStates(win))[n].enabled, true, `button ${n} is enabled`);
  await clickIn(win, 'TOOLBAR', `#button${n}`);
}

// The n-th link of the SUBDOC frame, by a test on the links.
async function clickSubdocLink(win, find, arg, what) {
  const found = await waitFor(async () => {
    const i = await inFrame(win, 'SUBDOC', find, arg);
    return i != null && i >= 0 ? { i } : null;
  }, what);
  const links = await (await frame(win, 'SUBDOC')).$$('a');
  await links[found.i].click();
}

// A link of the SUBDOC frame, by its visible name.
const clickSubdoc = (win, name) => clickSubdocLink(win,
  (n) => Array.from(document.links).findIndex((a) => a.textContent.trim() === n), name,
  `the link ${name} in SUBDOC`);

// The icon of a subdocument: it only selects it.
const selectSubdoc = (win, name) => clickSubdocLink(win,
  (n) => Array.from(document.links).findIndex((a) => a.href.includes('SelectArticle(') &&
    decodeURIComponent(a.href).includes(`'${n}'`)), name, `the icon of ${name} in SUBDOC`);

const subdocImages = (win) =>
  inFrame(win, 'SUBDOC', () => Array.from(document.images, (i) => i.src.replace(/.*\//, '')));

const subdocLinks = (win) =>
  inFrame(win, 'SUBDOC', () => Array.from(document.links, (a) => a.textContent.trim()).filter(Boolean));

// Types text into a field of the workspace as a user would, replacing its value.
async function fill(win, selector, text) {
  const f = await frame(win, 'WORKSPACE');
  const el = await f.$(selector);
  await el.click();
  await el.evaluate((e) => e.select());
  await win.page.keyboard.press('Backspace');
  await el.type(text);
  assert.equal(await el.evaluate((e) => e.value), text, `${selector} holds what was typed`);
}

// Runs action and returns the window it opens. The editor opens its windows
// from frames, which puppeteer does not report as popups of the page.
async function popupOf(win, action) {
  const before = new Set(await win.context.pages());
  await action();
  const page = await waitFor(async () => (await win.context.pages()).find((p) => !before.has(p)),
    'a new window');
  watchErrors(page, win.errors);
  return page;
}

// Runs action and waits until it has closed the window page.
async function closedBy(page, action, what) {
  const closed = new Promise((resolve) => page.once('close', () => resolve(true)));
  await action();
  await waitFor(() => Promise.race([closed, pause(200).then(() => page.isClosed())]), what);
}

const { editState, waitForDocument, reloadOf, statusText, waitForStatus, buttonStates } = frameReads(inFrame);
const published = publishedFrom(env('KW_PUBLISHED'));

// Each step leaves a screenshot of every open editor window when it fails.
const step = stepWithScreenshots(ARTIFACTS, async () => {
  const pages = [];
  for (const w of windows) pages.push(...await w.context.pages().catch(() => []));
  return pages;
});

let anna;

step('run shows the frameset with toolbar, subdocuments, workspace and status', async () => {
  anna = await openEditor('anna');
  assert.equal(await anna.page.evaluate(() => window.name), 'EditWindow');
  const names = [];
  for (const f of anna.page.frames()) names.push(await f.evaluate(() => window.name));
  assert.deepEqual(names.filter((n) => n !== 'EditWindow').sort(), ['STATUS', 'SUBDOC', 'TOOLBAR', 'WORKSPACE']);
  const s = await editState(anna);
  assert.equal(s.path, '/');
  assert.equal(s.name, '');
  assert.equal(s.title, 'Korvane demo');
  assert.match((await frame(anna, 'TOOLBAR')).url(), /toolbar\.html\?long$/);
  assert.equal(await inFrame(anna, 'TOOLBAR', () => document.getElementById('button5').textContent), 'Regenerate tree');
  assert.deepEqual(await subdocImages(anna), ['docEmpty.gif', 'docH.gif', 'doc.gif']);
  assert.equal(s.subdoc, 'about');
  const states = await buttonStates(anna);
  for (const n of [0, 2, 3, 4, 5, 6, 7, 8, 9, 10]) assert.equal(states[n].enabled, true, `button ${n}`);
  assert.deepEqual(states[1], { enabled: false, disabled: true });
  assert.equal(await waitForStatus(anna, 'KorvaneWeb is ready'), 'KorvaneWeb is ready');
  // The toolbar fits its frame: every button on the one row.
  const rows = await inFrame(anna, 'TOOLBAR', () => new Set(window.buttons.map((b) => b.element.offsetTop)).size);
  assert.equal(rows, 1);
  await anna.page.screenshot({ path: path.join(ARTIFACTS, 'firefox-editor.png') });
  assert.deepEqual(anna.errors, []);
});

step('the SUBDOC frame enters subdocuments and goes back up', async () => {
  await clickSubdoc(anna, 'news');
  await waitForDocument(anna, '/', 'news');
  assert.deepEqual((await subdocImages(anna)).slice(0, 2), ['docUp.gif', 'docRoot.gif']);
  await clickSubdoc(anna, 'meeting');
  let s = await waitForDocument(anna, '/news', 'meeting');
  assert.equal(s.title, "Editors' meeting");
  await clickIn(anna, 'SUBDOC', 'img[src$="docUp.gif"]');
  s = await waitForDocument(anna, '/', 'news');
  assert.equal(s.subdoc, 'meeting');
  assert.deepEqual(await subdocImages(anna), ['docUp.gif', 'docRoot.gif', 'docH.gif', 'doc.gif']);
  // The icon selects without leaving the document.
  await selectSubdoc(anna, 'release');
  await waitFor(async () => (await editState(anna)).subdoc === 'release', 'release selected');
  assert.deepEqual(await subdocImages(anna), ['docUp.gif', 'docRoot.gif', 'doc.gif', 'docH.gif']);
  await clickIn(anna, 'SUBDOC', 'img[src$="docRoot.gif"]');
  await waitForDocument(anna, '/', '');
  await clickSubdoc(anna, 'news');
  await waitForDocument(anna, '/', 'news');
  await press(anna, 1);
  s = await waitForDocument(anna, '/', '');
  assert.equal(s.subdoc, 'news');
  assert.deepEqual(anna.errors, []);
});

step('Save stores the title and the content and regenerates the page', async () => {
  await clickSubdoc(anna, 'news');
  await waitForDocument(anna, '/', 'news');
  await clickSubdoc(anna, 'release');
  await waitForDocument(anna, '/news', 'release');
  await fill(anna, 'input[name="TITLE"]', 'Version 1.1 released');
  await fill(anna, 'textarea[name="CONTENT"]', 'Saved from Firefox.\nSecond line & more.');
  await press(anna, 2);
  await waitForStatus(anna, 'Document "release" was saved.');
  const html = await published('/news/release/');
  assert.match(html, /<h1>Version 1\.1 released<\/h1>/);
  assert.match(html, /Saved from Firefox\.\r?<BR>Second line & more\./);
  assert.equal(fs.readFileSync(path.join(PUB, 'news/release/content.txt'), 'utf8'),
    'Saved from Firefox.\r\nSecond line & more.');
  // Reload drops what was typed and shows what is stored.
  await fill(anna, 'input[name="TITLE"]', 'Not saved');
  await reloadOf(anna, () => press(anna, 0));
  assert.equal((await editState(anna)).title, 'Version 1.1 released');
});

step('Save with superior regenerates the superior page too', async () => {
  await fill(anna, 'input[name="TITLE"]', 'Version 1.2 released');
  await press(anna, 3);
  await waitForStatus(anna, 'Document "release" and its superior document were saved.');
  assert.match(await published('/news/'), /<a href="release\/">Version 1\.2 released<\/a>/);
});

step('Page opens the published page in ArticleWindow', async () => {
  const popup = await popupOf(anna, () => press(anna, 9));
  await waitFor(async () => new URL(popup.url()).pathname === '/demo/news/release/', 'the published page');
  await waitFor(() => popup.evaluate(() => document.readyState === 'complete'), 'the page loaded');
  assert.equal(await popup.evaluate(() => window.name), 'ArticleWindow');
  assert.equal(await popup.$eval('h1', (h) => h.textContent), 'Version 1.2 released');
  await popup.close();
});

step('Preview shows the generated page in the preview window', async () => {
  await fill(anna, 'textarea[name="CONTENT"]', 'Previewed text.');
  const popup = await popupOf(anna, () => press(anna, 4));
  await waitFor(async () => (await popup.content()).includes('document preview.'), 'the preview');
  assert.equal(await popup.evaluate(() => window.name), 'PreviewWindow');
  assert.equal(await popup.$eval('h1', (h) => h.textContent), 'Version 1.2 released');
  assert.match(await popup.content(), /Previewed text\./);
  assert.doesNotMatch(await published('/news/release/'), /Previewed text/);
  // Its Cancel link closes the window.
  const cancel = await popup.$('::-p-xpath(//a[normalize-space(.)="Cancel"])');
  assert.ok(cancel, 'a Cancel link');
  await closedBy(popup, () => cancel.click(), 'the preview window to close');
});

step('New creates a subdocument and opens it', async () => {
  await clickIn(anna, 'SUBDOC', 'img[src$="docUp.gif"]');
  await waitForDocument(anna, '/', 'news');
  await press(anna, 6);
  await waitForStatus(anna, 'A new document was created.');
  const s = await waitForDocument(anna, '/news', 'new');
  assert.equal(s.title, '');
  assert.match(fs.readFileSync(path.join(PUB, 'news/new/content.od'), 'latin1'), /Author:anna/);
  await fill(anna, 'input[name="TITLE"]', 'Fresh document');
  await fill(anna, 'textarea[name="CONTENT"]', 'Written into a new subdocument.');
  await press(anna, 2);
  await waitForStatus(anna, 'Document "new" was saved.');
  assert.match(await published('/news/new/'), /<h1>Fresh document<\/h1>/);
});

step('Copy duplicates the selected subdocument beside itself', async () => {
  await clickIn(anna, 'SUBDOC', 'img[src$="docUp.gif"]');
  await waitForDocument(anna, '/', 'news');
  await selectSubdoc(anna, 'release');
  await waitFor(async () => (await editState(anna)).subdoc === 'release', 'release selected');
  await press(anna, 7);
  await waitForStatus(anna, 'Document "release" was copied!');
  await waitFor(async () => (await editState(anna))?.subdoc === 'copy--release', 'the copy preselected');
  assert.equal(fs.readFileSync(path.join(PUB, 'news/copy--release/content.txt'), 'utf8'),
    fs.readFileSync(path.join(PUB, 'news/release/content.txt'), 'utf8'));
  assert.ok((await subdocLinks(anna)).includes('copy--release'));
});

step('Remove deletes the selected subdocument after confirmation', async () => {
  assert.equal((await editState(anna)).subdoc, 'copy--release');
  // Declined: nothing happens.
  anna.page.once('dialog', (d) => d.dismiss());
  await press(anna, 8);
  await pause(500);
  assert.ok(fs.existsSync(path.join(PUB, 'news/copy--release')));
  let message = '';
  anna.page.once('dialog', (d) => { message = d.message(); d.accept(); });
  await press(anna, 8);
  await waitForStatus(anna, 'Document "copy--release" was deleted!');
  assert.match(message, /copy--release/);
  assert.ok(!fs.existsSync(path.join(PUB, 'news/copy--release')));
  await waitFor(async () => {
    const links = await subdocLinks(anna);
    return links && links.includes('release') && !links.includes('copy--release');
  }, 'the SUBDOC frame without the copy');
});

step('Tree regenerates the pages below the document', async () => {
  await clickIn(anna, 'SUBDOC', 'img[src$="docRoot.gif"]');
  await waitForDocument(anna, '/', '');
  const minutes = path.join(PUB, 'news/meeting/minutes/index.html');
  fs.rmSync(minutes);
  await press(anna, 5);
  await waitForStatus(anna, 'A new document tree was genereated starting with the document ""');
  assert.match(await published('/news/meeting/minutes/'), /<h1>Minutes<\/h1>/);
  assert.match(await published('/news/'), /Fresh document/);
  assert.deepEqual(anna.errors, []);
});

step('the input items of the template are stored and published', async () => {
  await clickSubdoc(anna, 'news');
  await waitForDocument(anna, '/', 'news');
  const ws = await frame(anna, 'WORKSPACE');
  assert.equal(await ws.$eval('select[name="KIND"]', (e) => e.value), 'notice');
  assert.equal(await ws.$eval('input[name="HIGHLIGHT"][value="yes"]', (e) => e.checked), true);
  await ws.select('select[name="KIND"]', 'event');
  await (await ws.$('input[name="HIGHLIGHT"][value="no"]')).click();
  await fill(anna, 'input[name="KEYWORDS"]', 'browser,test');
  await press(anna, 2);
  await waitForStatus(anna, 'Document "news" was saved.');
  const html = await published('/news/');
  assert.match(html, /<span class="kind">event<\/span>/);
  assert.match(html, /<body class="highlight-no">/);
  assert.match(html, /<span>browser<\/span><span>test<\/span>/);
});

step('the long head renames a document on Save', async () => {
  await clickSubdoc(anna, 'new');
  await waitForDocument(anna, '/news', 'new');
  await fill(anna, 'input[name="NEW_ARTICLE_NAME"]', 'fresh');
  await press(anna, 2);
  await waitForStatus(anna, 'Document was renamed and saved.');
  await waitForDocument(anna, '/news', 'fresh');
  assert.ok(!fs.existsSync(path.join(PUB, 'news/new')));
  assert.match(await published('/news/fresh/'), /<h1>Fresh document<\/h1>/);
  await clickIn(anna, 'SUBDOC', 'img[src$="docRoot.gif"]');
  await waitForDocument(anna, '/', '');
  assert.deepEqual(anna.errors, []);
});

step('a second user sees the lock and disabled buttons while the first holds it', async () => {
  const lock = path.join(PUB, 'news/meeting/content.lock');
  fs.writeFileSync(lock, 'anna');
  try {
    const petr = await openEditor('petr', '?ARTICLEPATH=/news&ARTICLENAME=meeting');
    const s = await waitForDocument(petr, '/news', 'meeting');
    assert.match(s.text, /Dokument je zamknut uzivatelem "anna"/);
    assert.equal(s.title, null, 'no TITLE field while locked');
    assert.equal(s.content, null, 'no CONTENT area while locked');
    const states = await buttonStates(petr);
    for (const n of [2, 3]) assert.deepEqual(states[n], { enabled: false, disabled: true }, `button ${n}`);
    for (const n of [4, 6, 7, 8]) assert.equal(states[n].enabled, true, `button ${n}`);
    // A disabled button looks disabled and a click on it does nothing.
    const look = (n) => inFrame(petr, 'TOOLBAR', (i) => getComputedStyle(document.getElementById(`button${i}`)).backgroundColor, n);
    assert.notEqual(await look(2), await look(4));
    const before = await statusText(petr);
    await clickIn(petr, 'TOOLBAR', '#button2');
    await inFrame(petr, 'TOOLBAR', () => window.buttons[2].Press());
    await pause(500);
    assert.equal(await statusText(petr), before);
    assert.ok(!fs.readFileSync(path.join(STATE, 'httpd/logs/access.log'), 'utf8')
      .split('\n').some((l) => l.includes(' petr ') && l.includes('/save/')), 'no save request by petr');
    assert.deepEqual(petr.errors, []);
    await petr.context.close();
  } finally {
    fs.rmSync(lock, { force: true });
  }
});

step('the resource pages load without script errors', async () => {
  const win = await newWindow(null);
  const pages = ['toolbar.html', 'toolbar.html?long', 'cs/toolbar.html?long', 'blank.html',
    'status.html', 'cs/status.html', 'help.html', 'cs/help.html', 'help-menu.html', 'help-text.html',
    'cs/help-text.html', 'korvane.css'];
  for (const p of pages) {
    const r = await win.page.goto(`${BASE}/KorvaneResource/${p}`);
    assert.ok([200, 304].includes(r.status()), `${p}: ${r.status()}`);
    await waitFor(() => win.page.evaluate(() => document.readyState === 'complete'), `${p} loaded`);
    await pause(200);
  }
  assert.deepEqual(win.errors, []);
  // Firefox keeps every rule and declaration of the style sheet.
  await win.page.goto(`${BASE}/KorvaneResource/toolbar.html`);
  const css = fs.readFileSync(new URL('../../resources/korvane.css', import.meta.url), 'utf8');
  assert.deepEqual(await win.page.evaluate((source) => {
    const rules = source.replace(/\/\*[\s\S]*?\*\//g, '').split('}').map((r) => r.trim()).filter(Boolean)
      .map((r) => {
        const [selector, body] = r.split('{');
        return { selector: selector.trim(), props: body.split(';').map((d) => d.split(':')[0].trim()).filter(Boolean) };
      });
    const sheet = Array.from(document.styleSheets).find((s) => s.href && s.href.endsWith('/korvane.css'));
    const parsed = Array.from(sheet.cssRules);
    const lost = [];
    if (parsed.length !== rules.length) lost.push(`${parsed.length} rules of ${rules.length}`);
    for (const r of rules) {
      const rule = parsed.find((x) => x.selectorText === r.selector);
      if (!rule) lost.push(r.selector);
      else for (const p of r.props) if (rule.style.getPropertyValue(p) === '') lost.push(`${r.selector} ${p}`);
    }
    return lost;
  }, css), []);
  // Labels and texts follow the resource URL.
  await win.page.goto(`${BASE}/KorvaneResource/cs/toolbar.html?long`);
  await waitFor(() => win.page.evaluate(() => window.buttons != null), 'the toolbar');
  assert.equal(await win.page.$eval('#button2', (b) => b.textContent), 'Ulo\u017eit');
  assert.equal(await win.page.$eval('#button5', (b) => b.textContent), 'Vygenerovat strom');
  await win.page.goto(`${BASE}/KorvaneResource/toolbar.html`);
  await waitFor(() => win.page.evaluate(() => window.buttons != null), 'the toolbar');
  assert.equal(await win.page.$eval('#button5', (b) => b.textContent), 'Tree');
  assert.deepEqual(await win.page.evaluate(() => window.buttons.map((b) => b.enabled)),
    [false, false, false, false, false, false, false, false, false, false, true, false]);
  await win.page.goto(`${BASE}/KorvaneResource/cs/status.html`);
  assert.equal(await win.page.$eval('#ready', (d) => d.textContent), 'KorvaneWeb je p\u0159ipraven');
  await win.page.goto(`${BASE}/KorvaneResource/cs/help-text.html`);
  assert.deepEqual(await win.page.evaluate(() => [document.getElementById('en').hidden,
    document.getElementById('cs').hidden]), [true, false]);
  for (const icon of ['doc', 'docH', 'docUp', 'docRoot', 'docEmpty', 'badPictureURL', 'takeUp']) {
    const size = await win.page.evaluate(async (src) => {
      const img = new Image();
      img.src = src;
      await img.decode();
      return [img.naturalWidth, img.naturalHeight];
    }, `${BASE}/KorvaneResource/${icon}.gif`);
    assert.ok(size[0] >= 16 && size[1] >= 16, `${icon} decodes`);
  }
  assert.deepEqual(win.errors, []);
  await win.context.close();
});

step('the Czech build opens the same publication with Czech texts', async () => {
  const petr = await openEditor('petr', '', 'cs');
  const s = await editState(petr);
  assert.match(s.text, /Nejste vlastnikem tohoto dokumentu/);
  assert.match(s.text, /Nadpis/);
  assert.deepEqual(petr.errors, []);
  await petr.context.close();
});

step('an unknown publication shows the start page, whose form opens the one typed', async () => {
  const win = await newWindow('anna');
  await win.page.goto(`${BASE}/cgi-bin/en/run/nosuch`);
  await waitFor(async () => (await inFrame(win, 'WORKSPACE', () => document.body && document.body.textContent)
    || '').includes('You entered  invalid identifier'), 'the start page');
  await waitFor(async () => {
    const states = await inFrame(win, 'TOOLBAR', () => window.buttons && window.buttons.map((b) => b.enabled));
    return states && states.length === 12 && states.every((e) => e === false);
  }, 'all twelve buttons off');
  const ws = await frame(win, 'WORKSPACE');
  const field = await ws.$('input[name="NEWSNAME"]');
  assert.equal(await field.evaluate((e) => e.value), 'nosuch');
  await field.click();
  await field.evaluate((e) => e.select());
  await field.type('demo');
  assert.deepEqual(win.errors, []);
  await win.page.keyboard.press('Enter');
  await waitFor(() => win.page.url().endsWith('/cgi-bin/en/run/demo'), 'run for demo');
  assert.equal((await waitForDocument(win, '/', '')).title, 'Korvane demo');
  // Known fault of workspace's start page: its onSubmit does not cancel the
  // form's own POST into the frame, which races run's new frameset; when both
  // answers arrive together, Firefox runs the POST answer's UpdateToolbar()
  // while the new frameset has no TOOLBAR yet. Nothing else may go wrong.
  assert.deepEqual(win.errors.filter((e) => !/top\.TOOLBAR is undefined/.test(e)), []);
  await win.context.close();
});

step('the dialog window applies the properties dialog, and the status line says so', async () => {
  await clickSubdoc(anna, 'about');
  await waitForDocument(anna, '/', 'about');
  await clickSubdoc(anna, 'team');
  await waitForDocument(anna, '/about', 'team');
  const page = await popupOf(anna, () => press(anna, 11));
  const dialog = { page };
  assert.equal(await page.evaluate(() => window.name), 'PropertiesWindow');
  // Properties first, for the main window's document.
  await waitFor(() => inFrame(dialog, 'DIALOG', () => document.FORM != null && document.FORM.IS_NEWDOCUMENT != null
    && /ARTICLENAME=team$/.test(location.search)), 'the properties form for team');
  assert.deepEqual(await page.evaluate(() => [GetARTICLEPATH(), GetARTICLENAME()]), ['/about', 'team']);
  await waitFor(() => inFrame(dialog, 'CHOOSER', () => button != null && button.enabled), 'the apply control');
  // Every button of the chooser and the apply control on one row.
  const tops = await inFrame(dialog, 'CHOOSER',
    () => Array.from(document.querySelectorAll('button'), (b) => b.getBoundingClientRect().top));
  assert.equal(tops.length, 8);
  assert.equal(new Set(tops).size, 1, `the chooser's rows: ${tops}`);

  const list = () => fs.readFileSync(path.join(PUB, 'newsubdoc.od'), 'utf8');
  assert.equal(list().includes('/about/team\n'), false);
  const flag = async (checked) => {
    await waitFor(() => inFrame(dialog, 'CHOOSER', () => button.enabled), 'the apply control');
    const box = await (await frame(dialog, 'DIALOG')).$('input[name="IS_NEWDOCUMENT"]');
    if (await box.evaluate((e) => e.checked) !== checked) await box.click();
    await clickIn(dialog, 'CHOOSER', '#apply');
  };
  await flag(true);
  await waitForStatus(anna, 'Document settings were registered.');
  await waitFor(() => list().endsWith('/about/team\n'), 'the document in newsubdoc.od');
  // Shown again, the page has the stored flag; clearing it takes the line away.
  await waitFor(() => inFrame(dialog, 'DIALOG', () => { window.kwOldPage = true; return true; }), 'the dialog frame');
  await clickIn(dialog, 'CHOOSER', '#dialog-properties');
  await waitFor(() => inFrame(dialog, 'DIALOG', () => !window.kwOldPage && document.FORM != null
    && document.FORM.IS_NEWDOCUMENT != null), 'the properties form again');
  assert.equal(await inFrame(dialog, 'DIALOG', () => document.FORM.IS_NEWDOCUMENT.checked), true);
  await flag(false);
  await waitFor(() => !list().includes('/about/team\n'), 'the document out of newsubdoc.od');
  await closedBy(page, () => page.close(), 'the dialog window to close');
  assert.deepEqual(anna.errors, []);
});

step('Help opens the help window, which the editor closes when it is left', async () => {
  const helpWindow = async () => {
    const help = await popupOf(anna, () => press(anna, 10));
    await waitFor(() => help.evaluate(() => window.MENU != null && window.TEXT != null &&
      window.MENU.document.readyState === 'complete' && window.TEXT.document.readyState === 'complete' &&
      window.TEXT.document.body.innerText.includes('Save')), 'the help frames');
    assert.equal(await help.evaluate(() => window.name), 'HelpWindow');
    return help;
  };
  // Its Close button closes it.
  let help = await helpWindow();
  const menu = help.frames().find((f) => f.url().endsWith('/help-menu.html'));
  const close = await menu.$('#close');
  await closedBy(help, () => close.click(), 'the help window to close');
  // run's UnloadFrame closes the window it was handed.
  help = await helpWindow();
  await closedBy(help, () => anna.page.goto('about:blank'), 'the help window to close with the editor');
  assert.deepEqual(anna.errors, []);
});

step('every request of the browser was answered', async () => {
  // 401 is the basic authentication's challenge; anything else of 400 and
  // above is a page or icon the editor asked for in vain.
  const failed = fs.readFileSync(path.join(STATE, 'httpd/logs/access.log'), 'utf8').split('\n')
    .filter((l) => { const f = l.split(' '); return f.length > 3 && +f[f.length - 3] >= 400 && +f[f.length - 3] !== 401; });
  assert.deepEqual(failed, []);
});
