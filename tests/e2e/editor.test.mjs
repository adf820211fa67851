// The editor in a real web server and a real browser. run-e2e starts Apache
// with a fresh demo publication and sets the KW_* variables; the steps below
// run in order and share one browser, each continuing where the last ended.
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { makeEnv, PASSWORDS, waitFor, publishedFrom, stepWithScreenshots } from './road.mjs';
import { launchChromium, inFrame, reads, openEditor as openEditorIn, press } from './chromium.mjs';

const env = makeEnv('tests/e2e/run-e2e');
const BASE = env('KW_BASE');
const STATE = env('KW_STATE');
const ARTIFACTS = env('KW_ARTIFACTS');
const PUB = path.join(STATE, 'publication');
const RUN = `${BASE}/cgi-bin/en/run/demo`;

let browser;
const contexts = [];

before(async () => {
  browser = await launchChromium(env);
});

after(async () => {
  for (const c of contexts) await c.close().catch(() => {});
  if (browser) await browser.close();
});

// A logged-in editor window: the frameset of run and its four frames.
const openEditor = (login, query = '', lang = 'en') => openEditorIn(browser, contexts, BASE, login, query, lang);

const frame = (win, name) => win.page.frame(name);

// A link of the SUBDOC frame, by its visible name.
async function clickSubdoc(win, name) {
  await frame(win, 'SUBDOC').getByRole('link', { name, exact: true }).click();
}

// Clicks the icon of a subdocument in the SUBDOC frame: it only selects it.
async function selectSubdoc(win, name) {
  const index = await inFrame(win, 'SUBDOC', (n) => Array.from(document.links)
    .findIndex((a) => a.href.includes('SelectArticle(') && decodeURIComponent(a.href).includes(`'${n}'`)), name);
  assert.ok(index >= 0, `an icon for ${name}`);
  await frame(win, 'SUBDOC').locator('a').nth(index).click();
}

async function subdocImages(win) {
  return inFrame(win, 'SUBDOC', () => Array.from(document.images, (i) => i.src.replace(/.*\//, '')));
}

const { editState, waitForDocument, reloadOf, statusText, waitForStatus, buttonStates } = reads;
const published = publishedFrom(env('KW_PUBLISHED'));

// Each step leaves a screenshot of every open editor window when it fails.
const step = stepWithScreenshots(ARTIFACTS, () => contexts.flatMap((c) => c.pages()));

let anna;

step('run shows the frameset with toolbar, subdocuments, workspace and status', async () => {
  anna = await openEditor('anna');
  const names = anna.page.frames().map((f) => f.name()).filter(Boolean).sort();
  assert.deepEqual(names, ['STATUS', 'SUBDOC', 'TOOLBAR', 'WORKSPACE']);
  assert.equal(await anna.page.evaluate(() => window.name), 'EditWindow');
  const s = await editState(anna);
  assert.equal(s.path, '/');
  assert.equal(s.name, '');
  assert.equal(s.title, 'Korvane demo');
  // anna has LongToolbar: set, so the toolbar is the long variant.
  assert.match(frame(anna, 'TOOLBAR').url(), /toolbar\.html\?long$/);
  // At the root: the empty icon, then about and news; about is preselected.
  assert.deepEqual(await subdocImages(anna), ['docEmpty.gif', 'docH.gif', 'doc.gif']);
  assert.equal(s.subdoc, 'about');
  const states = await buttonStates(anna);
  for (const n of [0, 2, 3, 4, 5, 6, 7, 8, 9, 10]) assert.equal(states[n].enabled, true, `button ${n}`);
  // No superior document at the root.
  assert.deepEqual(states[1], { enabled: false, disabled: true });
  assert.deepEqual(anna.errors, []);
});

step('the SUBDOC frame enters subdocuments and goes back up', async () => {
  await clickSubdoc(anna, 'news');
  await waitForDocument(anna, '/', 'news');
  assert.deepEqual((await subdocImages(anna)).slice(0, 2), ['docUp.gif', 'docRoot.gif']);
  await clickSubdoc(anna, 'meeting');
  let s = await waitForDocument(anna, '/news', 'meeting');
  assert.equal(s.title, "Editors' meeting");
  // Up: back to /news with meeting preselected (images: up, root, meeting, release).
  await frame(anna, 'SUBDOC').locator('img[src$="docUp.gif"]').click();
  s = await waitForDocument(anna, '/', 'news');
  assert.equal(s.subdoc, 'meeting');
  assert.deepEqual(await subdocImages(anna), ['docUp.gif', 'docRoot.gif', 'docH.gif', 'doc.gif']);
  // Selecting by icon moves the highlight and the form's SUBDOCUMENTNAME.
  await frame(anna, 'SUBDOC').locator('img').nth(3).click();
  await waitFor(async () => (await editState(anna)).subdoc === 'release', 'release selected');
  assert.deepEqual(await subdocImages(anna), ['docUp.gif', 'docRoot.gif', 'doc.gif', 'docH.gif']);
  // The root icon opens the publication root.
  await frame(anna, 'SUBDOC').locator('img[src$="docRoot.gif"]').click();
  await waitForDocument(anna, '/', '');
  // And the toolbar's Up button goes up as well.
  await clickSubdoc(anna, 'news');
  await waitForDocument(anna, '/', 'news');
  await press(anna, 1);
  s = await waitForDocument(anna, '/', '');
  assert.equal(s.subdoc, 'news');
});

step('Save stores the title and the content and regenerates the page', async () => {
  await clickSubdoc(anna, 'news');
  await waitForDocument(anna, '/', 'news');
  await clickSubdoc(anna, 'release');
  await waitForDocument(anna, '/news', 'release');
  const ws = frame(anna, 'WORKSPACE');
  await ws.locator('input[name="TITLE"]').fill('Version 1.1 released');
  await ws.locator('textarea[name="CONTENT"]').fill('Saved from the browser.\nSecond line & more.');
  await press(anna, 2);
  await waitForStatus(anna, 'Document "release" was saved.');
  const html = await published('/news/release/');
  assert.match(html, /<h1>Version 1\.1 released<\/h1>/);
  assert.match(html, /Saved from the browser\.\r?<BR>Second line & more\./);
  assert.equal(fs.readFileSync(path.join(PUB, 'news/release/content.txt'), 'utf8'),
    'Saved from the browser.\r\nSecond line & more.');
  // The superior's page still shows the old title until it is regenerated.
  assert.match(await published('/news/'), /Version 1\.0 released/);
  // Reload shows what is stored.
  await reloadOf(anna, () => press(anna, 0));
  assert.equal((await editState(anna)).title, 'Version 1.1 released');
});

step('A content that begins with a line end keeps it through save after save', async () => {
  const ws = () => frame(anna, 'WORKSPACE');
  await ws().locator('textarea[name="CONTENT"]').fill('\nStarts with a line end.');
  for (let round = 0; round < 2; round++) {
    const stored = path.join(PUB, 'news/release/content.txt');
    fs.writeFileSync(stored, 'overwritten before the save');
    await press(anna, 2);
    // The browser posts its line ends as CR LF.
    await waitFor(() => fs.readFileSync(stored, 'utf8') === '\r\nStarts with a line end.', `save ${round + 1}`);
    await waitForStatus(anna, 'Document "release" was saved.');
    await reloadOf(anna, () => press(anna, 0));
    assert.equal((await editState(anna)).content, '\nStarts with a line end.', `after save ${round + 1}`);
  }
});

step('Save with superior regenerates the superior page too', async () => {
  const ws = frame(anna, 'WORKSPACE');
  await ws.locator('input[name="TITLE"]').fill('Version 1.2 released');
  await press(anna, 3);
  await waitForStatus(anna, 'Document "release" and its superior document were saved.');
  assert.match(await published('/news/release/'), /<h1>Version 1\.2 released<\/h1>/);
  assert.match(await published('/news/'), /<a href="release\/">Version 1\.2 released<\/a>/);
});

step('Page opens the published page in ArticleWindow', async () => {
  const [popup] = await Promise.all([anna.context.waitForEvent('page'), press(anna, 9)]);
  await popup.waitForLoadState();
  assert.equal(await popup.evaluate(() => window.name), 'ArticleWindow');
  assert.equal(new URL(popup.url()).pathname, '/demo/news/release/');
  // The published pages have an origin of their own.
  assert.equal(new URL(popup.url()).origin, env('KW_PUBLISHED'));
  assert.equal(await popup.locator('h1').innerText(), 'Version 1.2 released');
  await popup.close();
});

step('Preview shows the generated page in the preview window', async () => {
  const ws = frame(anna, 'WORKSPACE');
  await ws.locator('textarea[name="CONTENT"]').fill('Previewed text.');
  const [popup] = await Promise.all([anna.context.waitForEvent('page'), press(anna, 4)]);
  await waitFor(async () => (await popup.content()).includes('document preview.'), 'the preview');
  assert.equal(await popup.evaluate(() => window.name), 'PreviewWindow');
  assert.equal(await popup.locator('h1').innerText(), 'Version 1.2 released');
  assert.match(await popup.content(), /Previewed text\./);
  // A preview stores the document but leaves the published page alone.
  assert.doesNotMatch(await published('/news/release/'), /Previewed text/);
  // Its Cancel link closes the window.
  await Promise.all([popup.waitForEvent('close'), popup.getByRole('link', { name: 'Cancel' }).click()]);
});

step('New creates a subdocument and opens it', async () => {
  await frame(anna, 'SUBDOC').locator('img[src$="docUp.gif"]').click();
  await waitForDocument(anna, '/', 'news');
  await press(anna, 6);
  await waitForStatus(anna, 'A new document was created.');
  const s = await waitForDocument(anna, '/news', 'new');
  assert.equal(s.title, '');
  const props = fs.readFileSync(path.join(PUB, 'news/new/content.od'), 'latin1');
  assert.match(props, /Author:anna/);
  assert.ok(fs.existsSync(path.join(PUB, 'news/new/index.html')));
  const ws = frame(anna, 'WORKSPACE');
  await ws.locator('input[name="TITLE"]').fill('Fresh document');
  await ws.locator('textarea[name="CONTENT"]').fill('Written into a new subdocument.');
  await press(anna, 2);
  await waitForStatus(anna, 'Document "new" was saved.');
  assert.match(await published('/news/new/'), /<h1>Fresh document<\/h1>/);
});

step('Copy duplicates the selected subdocument beside itself', async () => {
  await frame(anna, 'SUBDOC').locator('img[src$="docUp.gif"]').click();
  await waitForDocument(anna, '/', 'news');
  await selectSubdoc(anna, 'release');
  await waitFor(async () => (await editState(anna)).subdoc === 'release', 'release selected');
  await press(anna, 7);
  await waitForStatus(anna, 'Document "release" was copied!');
  // The workspace reloads with the copy preselected.
  await waitFor(async () => (await editState(anna))?.subdoc === 'copy--release', 'the copy preselected');
  assert.ok(fs.existsSync(path.join(PUB, 'news/copy--release/content.txt')));
  assert.equal(fs.readFileSync(path.join(PUB, 'news/copy--release/content.txt'), 'utf8'),
    fs.readFileSync(path.join(PUB, 'news/release/content.txt'), 'utf8'));
  assert.ok(await frame(anna, 'SUBDOC').getByRole('link', { name: 'copy--release', exact: true }).count());
});

step('Remove deletes the selected subdocument after confirmation', async () => {
  assert.equal((await editState(anna)).subdoc, 'copy--release');
  // Declined: nothing happens.
  anna.page.once('dialog', (d) => d.dismiss());
  await press(anna, 8);
  await new Promise((r) => setTimeout(r, 300));
  assert.ok(fs.existsSync(path.join(PUB, 'news/copy--release')));
  let message = '';
  anna.page.once('dialog', (d) => { message = d.message(); d.accept(); });
  await press(anna, 8);
  await waitForStatus(anna, 'Document "copy--release" was deleted!');
  assert.match(message, /copy--release/);
  assert.ok(!fs.existsSync(path.join(PUB, 'news/copy--release')));
  await waitFor(async () => {
    const s = await editState(anna);
    return s && s.name === 'news' && !s.text.includes('copy--release');
  }, 'the workspace without the copy');
  await waitFor(async () => (await frame(anna, 'SUBDOC').getByRole('link', { name: 'copy--release' }).count()) === 0,
    'the SUBDOC frame without the copy');
});

step('Tree regenerates the pages below the document', async () => {
  await frame(anna, 'SUBDOC').locator('img[src$="docRoot.gif"]').click();
  await waitForDocument(anna, '/', '');
  const minutes = path.join(PUB, 'news/meeting/minutes/index.html');
  fs.rmSync(minutes);
  fs.rmSync(path.join(PUB, 'about/team/index.html'));
  await press(anna, 5);
  await waitForStatus(anna, 'A new document tree was genereated starting with the document ""');
  assert.ok(fs.existsSync(minutes));
  assert.match(await published('/news/meeting/minutes/'), /<h1>Minutes<\/h1>/);
  assert.match(await published('/about/team/'), /<h1>The team<\/h1>/);
  // The section page lists the document created in this run.
  assert.match(await published('/news/'), /Fresh document/);
});

step('the input items of the template are stored and published', async () => {
  await clickSubdoc(anna, 'news');
  await waitForDocument(anna, '/', 'news');
  const ws = frame(anna, 'WORKSPACE');
  assert.equal(await ws.locator('select[name="KIND"]').inputValue(), 'notice');
  assert.equal(await ws.locator('input[name="HIGHLIGHT"][value="yes"]').isChecked(), true);
  await ws.locator('select[name="KIND"]').selectOption('event');
  await ws.locator('input[name="HIGHLIGHT"][value="no"]').check();
  await ws.locator('input[name="KEYWORDS"]').fill('browser,test');
  await press(anna, 2);
  await waitForStatus(anna, 'Document "news" was saved.');
  const html = await published('/news/');
  assert.match(html, /<span class="kind">event<\/span>/);
  assert.match(html, /<body class="highlight-no">/);
  assert.match(html, /<span>browser<\/span><span>test<\/span>/);
  await reloadOf(anna, () => press(anna, 0));
  assert.equal(await frame(anna, 'WORKSPACE').locator('select[name="KIND"]').inputValue(), 'event');
});

step('the long head renames a document on Save', async () => {
  await clickSubdoc(anna, 'new');
  await waitForDocument(anna, '/news', 'new');
  await frame(anna, 'WORKSPACE').locator('input[name="NEW_ARTICLE_NAME"]').fill('fresh');
  await press(anna, 2);
  await waitForStatus(anna, 'Document was renamed and saved.');
  await waitForDocument(anna, '/news', 'fresh');
  assert.ok(fs.existsSync(path.join(PUB, 'news/fresh/content.od')));
  assert.ok(!fs.existsSync(path.join(PUB, 'news/new')));
  assert.match(await published('/news/fresh/'), /<h1>Fresh document<\/h1>/);
  await frame(anna, 'SUBDOC').locator('img[src$="docRoot.gif"]').click();
  await waitForDocument(anna, '/', '');
});

step('a second user sees the lock and disabled buttons while the first holds it', async () => {
  // anna holds the edit lock on /news/meeting (the lock is written by a tool
  // outside the programs: the login alone, no line end).
  const lock = path.join(PUB, 'news/meeting/content.lock');
  fs.writeFileSync(lock, 'anna');
  try {
    const petr = await openEditor('petr', '?ARTICLEPATH=/news&ARTICLENAME=meeting');
    const s = await waitForDocument(petr, '/news', 'meeting');
    assert.match(s.text, /Dokument je zamknut uzivatelem "anna"/);
    assert.equal(s.title, null, 'no TITLE field while locked');
    assert.equal(s.content, null, 'no CONTENT area while locked');
    assert.equal(await frame(petr, 'WORKSPACE').locator('input[name="TITLE_DISABLED"]').isDisabled(), true);
    const states = await buttonStates(petr);
    for (const n of [2, 3]) assert.deepEqual(states[n], { enabled: false, disabled: true }, `button ${n}`);
    // Preview and New do not test the lock; meeting has a subdocument.
    for (const n of [4, 6, 7, 8]) assert.equal(states[n].enabled, true, `button ${n}`);
    // A disabled button looks disabled and does nothing.
    const save = frame(petr, 'TOOLBAR').locator('#button2');
    assert.notEqual(await save.evaluate((el) => getComputedStyle(el).backgroundColor),
      await frame(petr, 'TOOLBAR').locator('#button4').evaluate((el) => getComputedStyle(el).backgroundColor));
    const before = await statusText(petr);
    await save.click({ force: true });
    await inFrame(petr, 'TOOLBAR', () => window.buttons[2].Press());
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await statusText(petr), before);
    assert.ok(!fs.readFileSync(path.join(STATE, 'httpd/logs/access.log'), 'utf8')
      .split('\n').some((l) => l.includes(' petr ') && l.includes('/save/')), 'no save request by petr');
    // The holder herself edits freely.
    await clickSubdoc(anna, 'news');
    await waitForDocument(anna, '/', 'news');
    await clickSubdoc(anna, 'meeting');
    const mine = await waitForDocument(anna, '/news', 'meeting');
    assert.doesNotMatch(mine.text, /zamknut/);
    assert.equal((await buttonStates(anna))[2].enabled, true);
    await petr.context.close();
  } finally {
    fs.rmSync(lock, { force: true });
  }
});

step('a grants-only user gets the buttons of the grants', async () => {
  const eva = await openEditor('eva', '?ARTICLEPATH=/&ARTICLENAME=about');
  const s = await waitForDocument(eva, '/', 'about');
  assert.match(s.text, /You are not authorised for this document/);
  assert.equal(s.title, 'About this publication');
  const states = await buttonStates(eva);
  // Title and content grants: save; the preview grant: preview; no new subdocument.
  assert.equal(states[2].enabled, true);
  assert.equal(states[4].enabled, true);
  assert.equal(states[6].enabled, false);
  await eva.context.close();
});

step('the Czech build opens the same publication with Czech texts', async () => {
  const jan = await openEditor('petr', '', 'cs');
  const s = await editState(jan);
  assert.match(s.text, /Nejste vlastnikem tohoto dokumentu/);
  assert.match(s.text, /Nadpis/);
  assert.equal(await frame(jan, 'WORKSPACE').locator('input[name="TITLE_DISABLED"]').inputValue(), 'Korvane demo');
  // Its toolbar is the Czech one.
  assert.match(frame(jan, 'TOOLBAR').url(), /\/KorvaneResource\/cs\/toolbar\.html/);
  assert.equal(await frame(jan, 'TOOLBAR').locator('#button2').innerText(), 'Ulo\u017eit');
  await jan.context.close();
});

step('an unknown publication shows the start page with every button off', async () => {
  const context = await browser.newContext({ httpCredentials: { username: 'anna', password: PASSWORDS.anna } });
  contexts.push(context);
  const page = await context.newPage();
  const win = { context, page, errors: [], login: 'anna' };
  await page.goto(`${BASE}/cgi-bin/en/run/nosuch`);
  await waitFor(async () => (await inFrame(win, 'WORKSPACE', () => document.body && document.body.textContent)
    || '').includes('You entered  invalid identifier'), 'the start page');
  await waitFor(async () => {
    const states = await inFrame(win, 'TOOLBAR', () => window.buttons && window.buttons.map((b) => b.enabled));
    return states && states.length === 12 && states.every((e) => e === false);
  }, 'all twelve buttons off');
  // The start form sends the whole window to run for the name typed.
  const field = frame(win, 'WORKSPACE').locator('input[name="NEWSNAME"]');
  assert.equal(await field.inputValue(), 'nosuch');
  await field.fill('demo');
  await field.press('Enter');
  await waitFor(() => page.url().endsWith('/cgi-bin/en/run/demo'), 'run for demo');
  const s = await waitForDocument(win, '/', '');
  assert.equal(s.title, 'Korvane demo');
  await context.close();
});

step('the resource pages take Czech labels under the resource URL /cs', async () => {
  const page = await contexts[0].newPage();
  await page.goto(`${BASE}/KorvaneResource/cs/toolbar.html?long`);
  await page.waitForFunction(() => window.buttons != null);
  assert.equal(await page.locator('#button2').innerText(), 'Ulo\u017eit');
  assert.equal(await page.locator('#button5').innerText(), 'Vygenerovat strom');
  await page.goto(`${BASE}/KorvaneResource/toolbar.html`);
  await page.waitForFunction(() => window.buttons != null);
  assert.equal(await page.locator('#button5').innerText(), 'Tree');
  // Standing alone, without a workspace, only Help works.
  assert.deepEqual(await page.evaluate(() => window.buttons.map((b) => b.enabled)),
    [false, false, false, false, false, false, false, false, false, false, true, false]);
  for (const icon of ['doc', 'docH', 'docUp', 'docRoot', 'docEmpty', 'badPictureURL', 'takeUp']) {
    const r = await fetch(`${BASE}/KorvaneResource/${icon}.gif`);
    assert.equal(r.status, 200, icon);
    assert.equal(r.headers.get('content-type'), 'image/gif');
    const size = await page.evaluate(async (src) => {
      const img = new Image();
      img.src = src;
      await img.decode();
      return [img.naturalWidth, img.naturalHeight];
    }, `${BASE}/KorvaneResource/${icon}.gif`);
    assert.ok(size[0] >= 16 && size[1] >= 16, `${icon} decodes`);
  }
  await page.close();
});

step('Help opens the help window, which the editor closes when it is left', async () => {
  const [help] = await Promise.all([anna.context.waitForEvent('page'), press(anna, 10)]);
  await help.waitForLoadState();
  await waitFor(() => help.frame('MENU') && help.frame('TEXT'), 'the help frames');
  assert.equal(await help.evaluate(() => window.name), 'HelpWindow');
  await waitFor(async () => (await help.frame('TEXT').locator('body').innerText()).includes('Save'), 'the help text');
  // run's UnloadFrame closes the window it was handed.
  await Promise.all([help.waitForEvent('close'), anna.page.goto('about:blank')]);
  assert.deepEqual(anna.errors, []);
});
