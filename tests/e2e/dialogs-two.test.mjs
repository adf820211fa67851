// The pictures, duplicator, protect and components dialogs in the browser,
// through the dialog window that the toolbar opens. run-e2e serves the demo
// publication; these steps change it, so it is put back as it was at the end
// for the files that follow.
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { makeEnv, PASSWORDS, waitFor, publishedFrom, stepWithScreenshots } from './road.mjs';
import { launchChromium, inFrame, reads, openEditor as openEditorIn, press } from './chromium.mjs';

const env = makeEnv('tests/e2e/run-e2e');
const BASE = env('KW_BASE');
// The publication's URL: its pages have an origin of their own.
const PUBLISHED_URL = `${env('KW_PUBLISHED')}/demo`;
const STATE = env('KW_STATE');
const ARTIFACTS = env('KW_ARTIFACTS');
const RUNTIME_USER = env('KW_RUNTIME_USER');
const PUB = path.join(STATE, 'publication');
const SAVED = path.join(STATE, 'publication.before-dialogs-two');

let browser;
const contexts = [];

before(async () => {
  execFileSync('cp', ['-a', PUB, SAVED]);
  browser = await launchChromium(env);
});

after(async () => {
  for (const c of contexts) await c.close().catch(() => {});
  if (browser) await browser.close();
  // The publication as the steps found it.
  fs.rmSync(PUB, { recursive: true, force: true });
  fs.renameSync(SAVED, PUB);
});

// A file of a document, owned like the publication's own files.
function putFile(virtualPath, name, bytes) {
  const file = path.join(PUB, virtualPath, name);
  fs.writeFileSync(file, bytes);
  if (process.getuid && process.getuid() === 0) execFileSync('chown', [`${RUNTIME_USER}:`, file]);
  return file;
}
const inPub = (...parts) => path.join(PUB, ...parts);
const od = (virtualPath) => fs.readFileSync(inPub(virtualPath, 'content.od'), 'latin1');

const { editState, waitForDocument, waitForStatus, buttonStates } = reads;
const published = publishedFrom(BASE);

// A logged-in editor window at the document of query.
const openEditor = (login, query = '') => openEditorIn(browser, contexts, BASE, login, query);

// Moves the main window to a document, as the workspace's own links do
// (the SUBDOC frame's links are the editor walk's concern), and waits until
// the workspace stays there.
async function goTo(win, docPath, name) {
  const query = `?ARTICLEPATH=${encodeURIComponent(docPath)}&ARTICLENAME=${encodeURIComponent(name)}`;
  await waitFor(() => inFrame(win, 'WORKSPACE', (q) => {
    window.kwOldPage = true;
    location.href = location.pathname + q;
    return true;
  }, query), 'the workspace');
  await waitFor(async () => {
    const s = await inFrame(win, 'WORKSPACE', () => !window.kwOldPage && document.EDIT != null &&
      document.readyState === 'complete' && [document.EDIT.ARTICLEPATH.value, document.EDIT.ARTICLENAME.value]);
    return s && s[0] === docPath && s[1] === name;
  }, `the workspace at ${docPath} ${name}`);
}

// The dialog window (toolbar button 11): its page and its two frames.
async function openDialogs(win) {
  const [page] = await Promise.all([win.context.waitForEvent('page'), press(win, 11)]);
  await page.waitForLoadState();
  await waitFor(() => page.frame('CHOOSER') && page.frame('CHOOSER').evaluate(() => window.button != null)
    .catch(() => false), 'the dialog window');
  return { page, main: win };
}
const dialogFrame = (dw) => dw.page.frame('DIALOG');

async function inDialog(dw, fn, arg) {
  try {
    return await dialogFrame(dw).evaluate(fn, arg);
  } catch {
    return null;
  }
}

// Shows program in frame DIALOG and waits for its form.
async function showDialog(dw, program) {
  await dw.page.frame('CHOOSER').locator(`#dialog-${program}`).click();
  await waitFor(() => inDialog(dw, (p) => location.pathname.includes(`/${p}/`) && document.FORM != null &&
    document.readyState === 'complete', program), `the ${program} dialog`);
}

// The window's apply control, once the dialog page has enabled it.
async function apply(dw) {
  const button = dw.page.frame('CHOOSER').locator('#apply');
  await waitFor(() => button.isEnabled(), 'the apply control');
  await button.click();
}

const step = stepWithScreenshots(ARTIFACTS, () => contexts.flatMap((c) => c.pages()));

let anna;
let dialogs;

step('pictures: a component chosen in the list is previewed, stored and shown on the page', async () => {
  putFile('news/release', 'photo.gif', fs.readFileSync(new URL('../../resources/doc.gif', import.meta.url)));
  anna = await openEditor('anna', '?ARTICLEPATH=/news&ARTICLENAME=release');
  await waitForDocument(anna, '/news', 'release');
  dialogs = await openDialogs(anna);
  await showDialog(dialogs, 'pictures');
  // Nothing stored yet: the document's components are the source.
  assert.deepEqual(await inDialog(dialogs, () => ({
    source: document.FORM.CLIPARTDIR[1].checked,
    base: document.FORM.PICTURESURL.value,
    list: Array.from(document.FORM.PICTURENAME.options, (o) => o.text),
  })), { source: true, base: `${PUBLISHED_URL}/news/release`, list: ['photo.gif'] });

  await dialogFrame(dialogs).locator('select[name="PICTURENAME"]').selectOption({ label: 'photo.gif' });
  const chosen = await inDialog(dialogs, () => ({
    url: document.FORM.PICTUREURL.value,
    align: document.FORM.PICTUREALIGN.value,
    preview: document.images[0].getAttribute('src'),
  }));
  // Choosing with no picture set also aligns it left.
  assert.deepEqual(chosen, { url: 'photo.gif', align: 'LEFT', preview: `${PUBLISHED_URL}/news/release/photo.gif` });
  await waitFor(() => inDialog(dialogs, () => document.images[0].complete && document.images[0].naturalWidth > 0),
    'the preview to load');
  await dialogFrame(dialogs).locator('input[name="pictureLabel"]').fill('The release photo');
  await apply(dialogs);
  await waitForStatus(anna, 'Zmena doprovodneho obrazku byla provedena.');
  const stored = od('news/release');
  assert.match(stored, /^PictureURL:photo\.gif$/m);
  assert.match(stored, /^PictureAlign:LEFT$/m);
  assert.match(stored, /^PictureLabel:The release photo$/m);

  // Save and generate: the template shows the stored picture.
  await press(anna, 2);
  await waitForStatus(anna, 'Document "release" was saved.');
  assert.match(await published('/news/release/'),
    /<p class="picture"><img src="photo\.gif" align="LEFT" alt="The release photo"><\/p>/);
});

step('duplicator: a taken-up document is copied into another, with and without subdocuments', async () => {
  await goTo(anna, '/news', 'meeting');
  await showDialog(dialogs, 'duplicator');
  await dialogFrame(dialogs).locator('a[href^="javascript:GetDocumentValues"]').click();
  // A javascript: link runs after the click returns.
  await waitFor(() => inDialog(dialogs, () => document.FORM.SOURCE_ARTICLENAME.value !== ''), 'the take-up');
  assert.deepEqual(await inDialog(dialogs, () => ({
    path: document.FORM.SOURCE_ARTICLEPATH.value,
    name: document.FORM.SOURCE_ARTICLENAME.value,
    dest: document.FORM.DESTINATION_ARTICLENAME.value,
    withSubdocs: document.FORM.COPY_TYPE[0].checked,
  })), { path: '/news', name: 'meeting', dest: 'meeting', withSubdocs: true });

  // The destination is the document the main window shows when applying.
  await goTo(anna, '/', 'about');
  await dialogFrame(dialogs).locator('input[name="DESTINATION_ARTICLENAME"]').fill('meeting-copy');
  await apply(dialogs);
  await waitForStatus(anna, 'Document "meeting" was copied.');
  // The workspace shows the destination with the copy preselected.
  await waitFor(async () => {
    const s = await editState(anna);
    return s && s.path === '/' && s.name === 'about' && s.subdoc === 'meeting-copy';
  }, 'the copy preselected');
  assert.ok(fs.existsSync(inPub('about/meeting-copy/agenda.txt')));
  assert.equal(fs.readFileSync(inPub('about/meeting-copy/minutes/content.txt'), 'latin1'),
    fs.readFileSync(inPub('news/meeting/minutes/content.txt'), 'latin1'));

  await dialogFrame(dialogs).locator('input[name="COPY_TYPE"][value="1"]').check();
  await dialogFrame(dialogs).locator('input[name="DESTINATION_ARTICLENAME"]').fill('meeting-alone');
  await apply(dialogs);
  await waitForStatus(anna, 'Document "meeting" was copied without its subdocuments.');
  await waitFor(async () => (await editState(anna)).subdoc === 'meeting-alone', 'the second copy preselected');
  assert.ok(fs.existsSync(inPub('about/meeting-alone/content.od')));
  assert.equal(fs.existsSync(inPub('about/meeting-alone/minutes')), false);
});

step('protect: new authors and grants; a grants-only user then sees exactly the granted fields', async () => {
  await goTo(anna, '/news', 'release');
  await showDialog(dialogs, 'protect');
  const d = dialogFrame(dialogs);
  assert.equal(await d.locator('input[name="AUTHOR"]').inputValue(), 'petr');
  await d.locator('input[name="AUTHOR"]').fill('petr, jan');
  for (const field of ['PREVIEW', 'CONTENT', 'FORM', 'ABSTRACT', 'TEMPLATE', 'TITLE', 'PICTURE',
    'SHOWSUBDOC_LIST', 'INSUBDOC_LIST', 'NEWSUBDOC', 'ISNEWDOC']) {
    await d.locator(`input[name="${field}"]`).setChecked(field === 'TITLE' || field === 'CONTENT');
  }
  await apply(dialogs);
  await waitForStatus(anna, 'Access right for this document were registered.');
  const stored = od('news/release');
  assert.match(stored, /^Author:petr, jan$/m);
  assert.match(stored, /^Title:CHECKED$/m);
  assert.match(stored, /^Content:CHECKED$/m);
  assert.match(stored, /^Preview:$/m);

  const eva = await openEditor('eva', '?ARTICLEPATH=/news&ARTICLENAME=release');
  await waitForDocument(eva, '/news', 'release');
  const fields = await inFrame(eva, 'WORKSPACE', () => Array.from(document.EDIT.elements)
    .filter((e) => e.type !== 'hidden' && !e.disabled).map((e) => e.name));
  assert.deepEqual(fields, ['TITLE', 'CONTENT']);
  const states = await buttonStates(eva);
  assert.equal(states[2].enabled, true, 'save');
  assert.equal(states[4].enabled, false, 'preview');
  assert.equal(states[6].enabled, false, 'new subdocument');
  await eva.context.close();
});

step('components: links inserted through AddText, a component renamed and deleted', async () => {
  putFile('news/meeting', 'my notes.txt', 'notes');
  await goTo(anna, '/news', 'meeting');
  await showDialog(dialogs, 'components');
  const d = dialogFrame(dialogs);
  assert.deepEqual(await inDialog(dialogs, () => Array.from(document.FORM.COMPONENTNAME.options, (o) => o.text)),
    ['agenda.txt', 'my notes.txt']);
  // The cursor of the content field, after its text.
  await inFrame(anna, 'WORKSPACE', () => {
    const area = document.EDIT.CONTENT;
    area.value = 'See ';
    area.selectionStart = area.selectionEnd = 4;
  });
  const status = await inFrame(anna, 'STATUS', () => document.body.innerText);
  await d.locator('select[name="COMPONENTNAME"]').selectOption({ label: 'my notes.txt' });
  assert.equal(await d.locator('input[name="NEWNAME"]').inputValue(), 'my notes.txt');
  await apply(dialogs);
  await waitFor(async () => (await editState(anna)).content === 'See <A HREF="my%20notes.txt"> ?????? </A>',
    'the link in the content field');
  await d.locator('input[name="ACTION"][value="1"]').check();
  await d.locator('select[name="COMPONENTNAME"]').selectOption({ label: 'agenda.txt' });
  await apply(dialogs);
  await waitFor(async () => (await editState(anna)).content ===
    'See <A HREF="my%20notes.txt"> ?????? </A><IMG SRC="agenda.txt"> ', 'the picture tag after the link');
  // Inserting posts nothing.
  assert.equal(await inFrame(anna, 'STATUS', () => document.body.innerText), status);

  await d.locator('input[name="ACTION"][value="3"]').check();
  await d.locator('select[name="COMPONENTNAME"]').selectOption({ label: 'agenda.txt' });
  await d.locator('input[name="NEWNAME"]').fill('plan.txt');
  await apply(dialogs);
  await waitForStatus(anna, 'Doplnkova komponenta prejmenovana na "plan.txt".');
  assert.ok(fs.existsSync(inPub('news/meeting/plan.txt')));
  assert.equal(fs.existsSync(inPub('news/meeting/agenda.txt')), false);
  // The dialog follows (the toolbar's UpdateProperties reloads it).
  await waitFor(async () => {
    const names = await inDialog(dialogs, () => document.FORM && document.FORM.COMPONENTNAME &&
      Array.from(document.FORM.COMPONENTNAME.options, (o) => o.text));
    return names && names.join() === 'my notes.txt,plan.txt';
  }, 'the renamed component in the list');

  const again = dialogFrame(dialogs);
  await again.locator('input[name="ACTION"][value="2"]').check();
  await again.locator('select[name="COMPONENTNAME"]').selectOption({ label: 'plan.txt' });
  await apply(dialogs);
  await waitForStatus(anna, 'Doplnkova komponenta "plan.txt" vymazana.');
  assert.equal(fs.existsSync(inPub('news/meeting/plan.txt')), false);
  assert.deepEqual(anna.errors, []);
});

step('pictures: the source radios show the dialog again, a URL that is no picture shows the bad-picture image', async () => {
  await goTo(anna, '/news', 'release');
  await showDialog(dialogs, 'pictures');
  const status = await inFrame(anna, 'STATUS', () => document.body.innerText);
  // The general database: the dialog itself answers (no database in the demo, so no list).
  await inDialog(dialogs, () => { window.kwOldPage = true; });
  await dialogFrame(dialogs).locator('input[name="CLIPARTDIR"][value="0"]').click();
  await waitFor(() => inDialog(dialogs, () => !window.kwOldPage && document.readyState === 'complete' &&
    document.FORM != null), 'the dialog for the database');
  assert.equal(await inDialog(dialogs, () => document.FORM.CLIPARTDIR[0].checked), true);
  assert.deepEqual(await inDialog(dialogs, () => ({
    base: document.FORM.PICTURESURL.value,
    list: document.FORM.PICTURENAME != null,
    url: document.FORM.PICTUREURL.value,
  })), { base: '', list: false, url: 'photo.gif' });
  // A switch stores nothing and says nothing.
  assert.match(od('news/release'), /^PictureURL:photo\.gif$/m);
  assert.equal(await inFrame(anna, 'STATUS', () => document.body.innerText), status);

  const url = dialogFrame(dialogs).locator('input[name="PICTUREURL"]');
  await url.fill('missing.gif');
  await url.blur();
  await waitFor(() => inDialog(dialogs, () => /\/badPictureURL\.gif$/.test(document.images[0].src)),
    'the bad-picture image');
  assert.deepEqual(anna.errors, []);
});

step('components: a name is taken from the list exactly as it is, blanks included', async () => {
  // The list shows "a  b.txt" as "a b.txt"; the other file has that name.
  putFile('news/meeting', 'a  b.txt', 'two blanks');
  putFile('news/meeting', 'a b.txt', 'one blank');
  await goTo(anna, '/news', 'meeting');
  await showDialog(dialogs, 'components');
  const d = dialogFrame(dialogs);
  const index = await inDialog(dialogs, () =>
    Array.from(document.FORM.COMPONENTNAME.options, (o) => o.textContent).indexOf(' a  b.txt\n'));
  await d.locator('select[name="COMPONENTNAME"]').selectOption({ index });
  assert.equal(await d.locator('input[name="NEWNAME"]').inputValue(), 'a  b.txt');
  await inFrame(anna, 'WORKSPACE', () => { document.EDIT.CONTENT.value = ''; });
  await apply(dialogs);
  await waitFor(async () => (await editState(anna)).content === '<A HREF="a%20%20b.txt"> ?????? </A>',
    'the link to the component with two blanks');
  await d.locator('input[name="ACTION"][value="2"]').check();
  await apply(dialogs);
  await waitFor(() => !fs.existsSync(inPub('news/meeting/a  b.txt')), 'the component with two blanks removed');
  assert.equal(fs.readFileSync(inPub('news/meeting/a b.txt'), 'latin1'), 'one blank');

  // The same for a picture chosen from the document's own.
  putFile('news/release', 'x  y.gif', fs.readFileSync(new URL('../../resources/doc.gif', import.meta.url)));
  await goTo(anna, '/news', 'release');
  await showDialog(dialogs, 'pictures');
  const picture = await inDialog(dialogs, () =>
    Array.from(document.FORM.PICTURENAME.options, (o) => o.textContent).indexOf(' x  y.gif\n'));
  await dialogFrame(dialogs).locator('select[name="PICTURENAME"]').selectOption({ index: picture });
  assert.equal(await dialogFrame(dialogs).locator('input[name="PICTUREURL"]').inputValue(), 'x  y.gif');
  assert.deepEqual(anna.errors, []);
});

step('components: Enter in the name field inserts the link and posts nothing', async () => {
  await goTo(anna, '/news', 'meeting');
  await showDialog(dialogs, 'components');
  const d = dialogFrame(dialogs);
  await inFrame(anna, 'WORKSPACE', () => { document.EDIT.CONTENT.value = ''; });
  const posts = [];
  const seen = (r) => { if (r.method() === 'POST') posts.push(r.url()); };
  // The answer would go to the main window's STATUS frame.
  for (const page of [dialogs.page, anna.page]) page.on('request', seen);
  await d.locator('select[name="COMPONENTNAME"]').selectOption({ label: 'my notes.txt' });
  await d.locator('input[name="NEWNAME"]').press('Enter');
  await waitFor(async () => (await editState(anna)).content === '<A HREF="my%20notes.txt"> ?????? </A>',
    'the link in the content field');
  // A submission would have been sent by now.
  await new Promise((resolve) => setTimeout(resolve, 1000));
  for (const page of [dialogs.page, anna.page]) page.off('request', seen);
  assert.deepEqual(posts, []);
  assert.deepEqual(anna.errors, []);
});

step('the dialogs keep the bytes of names and values beyond ASCII', async () => {
  // A component whose name holds a byte beyond ASCII, as the system's texts
  // do (a single byte, not UTF-8), is deleted by its name.
  const file = Buffer.concat([Buffer.from(inPub('news/meeting') + '/'), Buffer.from('pl\xE1n.txt', 'latin1')]);
  fs.writeFileSync(file, 'plan');
  const owner = fs.statSync(inPub('news/meeting'));
  fs.chownSync(file, owner.uid, owner.gid);
  await goTo(anna, '/news', 'meeting');
  await showDialog(dialogs, 'components');
  const d = dialogFrame(dialogs);
  await d.locator('input[name="ACTION"][value="2"]').check();
  const index = await inDialog(dialogs, () =>
    Array.from(document.FORM.COMPONENTNAME.options, (o) => o.text).findIndex((t) => t.startsWith('pl')));
  await d.locator('select[name="COMPONENTNAME"]').selectOption({ index });
  await apply(dialogs);
  await waitFor(() => !fs.existsSync(file), 'the component removed');

  // A stored caption beyond ASCII goes back as it was when only the
  // alignment changes.
  const props = inPub('news/release', 'content.od');
  fs.writeFileSync(props, od('news/release').replace(/^PictureLabel:.*$/m, 'PictureLabel:Fotka z vyd\xE1n\xED'),
    'latin1');
  await goTo(anna, '/news', 'release');
  await showDialog(dialogs, 'pictures');
  await dialogFrame(dialogs).locator('select[name="PICTUREALIGN"]').selectOption('RIGHT');
  await apply(dialogs);
  await waitFor(() => /^PictureAlign:RIGHT$/m.test(od('news/release')), 'the new alignment stored');
  assert.match(od('news/release'), /^PictureLabel:Fotka z vyd\xE1n\xED$/m);
  assert.deepEqual(anna.errors, []);
});
