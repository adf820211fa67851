// The dialog window in a real web server and browser: the toolbar's button
// 11 opens it for the document of the main window; upload, properties and
// preferences store what the user applies, and the main window follows.
// The files these steps change are put back afterwards, for the other
// walks on the same site.
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { makeEnv, PASSWORDS, waitFor, stepWithScreenshots } from './road.mjs';
import { launchChromium, inFrame, reads } from './chromium.mjs';

const env = makeEnv('tests/e2e/run-e2e');
const BASE = env('KW_BASE');
const STATE = env('KW_STATE');
const ARTIFACTS = env('KW_ARTIFACTS');
const PUB = path.join(STATE, 'publication');
const TEAM = path.join(PUB, 'about', 'team');

// Files the steps change, with their bytes before (null: absent).
const saved = new Map();
function keep(file) {
  if (!saved.has(file)) saved.set(file, fs.existsSync(file) ? fs.readFileSync(file) : null);
}

let browser;
let context;

before(async () => {
  for (const f of [path.join(TEAM, 'content.txt'), path.join(TEAM, 'content.od'), path.join(TEAM, 'notes.txt'),
    path.join(PUB, 'newsubdoc.od'), path.join(PUB, 'content.od')]) keep(f);
  browser = await launchChromium(env);
});

after(async () => {
  if (context) await context.close().catch(() => {});
  if (browser) await browser.close();
  // In place: the files keep their owner.
  for (const [file, bytes] of saved) {
    if (bytes === null) fs.rmSync(file, { force: true });
    else fs.writeFileSync(file, bytes);
  }
});

const { editState, waitForDocument, waitForStatus } = reads;
const step = stepWithScreenshots(ARTIFACTS, () => (context ? context.pages() : []));

let anna;    // the main window
let dialog;  // the dialog window

// Shows program in the dialog window and waits for its form.
async function show(program, field) {
  await waitFor(() => inFrame(dialog, 'DIALOG', () => { window.kwOldPage = true; return true; }), 'the dialog frame');
  await dialog.page.frame('CHOOSER').locator(`#dialog-${program}`).click();
  await waitFor(() => inFrame(dialog, 'DIALOG', ([p, f]) => !window.kwOldPage && location.pathname.includes(`/${p}/`)
    && document.FORM != null && document.FORM[f] != null, [program, field]), `the ${program} form`);
  await waitFor(() => inFrame(dialog, 'CHOOSER', () => button.enabled), 'the apply control');
}

async function apply() {
  await dialog.page.frame('CHOOSER').locator('#apply').click();
}

step('the toolbar opens the dialog window for the main window\'s document', async () => {
  context = await browser.newContext({
    httpCredentials: { username: 'anna', password: PASSWORDS.anna },
    viewport: { width: 1280, height: 800 },
  });
  const page = await context.newPage();
  anna = { page, errors: [] };
  page.on('pageerror', (e) => anna.errors.push(e.message));
  await page.goto(`${BASE}/cgi-bin/en/run/demo?ARTICLEPATH=/about&ARTICLENAME=team`);
  await waitForDocument(anna, '/about', 'team');
  await waitFor(() => inFrame(anna, 'TOOLBAR', () => window.buttons != null && window.buttons[11].enabled),
    'toolbar button 11');
  const [popup] = await Promise.all([
    context.waitForEvent('page'),
    page.frame('TOOLBAR').locator('#button11').click(),
  ]);
  dialog = { page: popup, errors: [] };
  popup.on('pageerror', (e) => dialog.errors.push(e.message));
  // Properties first; the window reads the main window's document.
  await waitFor(() => inFrame(dialog, 'DIALOG', () => document.FORM != null && document.FORM.IN_SUBDOC_LIST != null),
    'the properties form');
  assert.deepEqual(await popup.evaluate(() => [GetARTICLEPATH(), GetARTICLENAME()]), ['/about', 'team']);
  // team has no subdocument to select.
  assert.equal(await popup.evaluate(() => GetSUBDOCUMENTNAME()), null);
  // AddText inserts at the cursor of the main text field of form EDIT.
  await inFrame(anna, 'WORKSPACE', () => {
    const c = document.EDIT.CONTENT;
    c.value = 'ab';
    c.selectionStart = c.selectionEnd = 1;
  });
  await popup.evaluate(() => AddText('<A HREF="x"> ?????? </A>'));
  assert.equal(await inFrame(anna, 'WORKSPACE', () => document.EDIT.CONTENT.value), 'a<A HREF="x"> ?????? </A>b');
  // Both the main window and its toolbar know the dialog window.
  assert.equal(await page.evaluate(() => properties != null && properties.CHOOSER != null), true);
  assert.equal(await inFrame(anna, 'TOOLBAR', () => GetPropertiesWindowRef() != null), true);
  assert.deepEqual(dialog.errors, []);
});

step('the dialog window follows the main window to a subdocument it selects', async () => {
  // At /about: its subdocument team is the one selected.
  await anna.page.frame('TOOLBAR').locator('#button1').click();
  await waitForDocument(anna, '/', 'about');
  assert.equal(await dialog.page.evaluate(() => GetSUBDOCUMENTNAME()), 'team');
  // The toolbar's UpdateProperties() reloaded the dialog for /about.
  await waitFor(() => inFrame(dialog, 'DIALOG', () => /ARTICLENAME=about$/.test(location.search)),
    'the dialog page for about');
  await anna.page.frame('SUBDOC').getByRole('link', { name: 'team', exact: true }).click();
  await waitForDocument(anna, '/about', 'team');
  await waitFor(() => inFrame(dialog, 'DIALOG', () => /ARTICLENAME=team$/.test(location.search)),
    'the dialog page for team');
});

step('upload stores a component, then the main text, which the form shows', async () => {
  await show('upload', 'SOURCE');
  const form = dialog.page.frame('DIALOG');
  // Components are preselected.
  await form.setInputFiles('input[name="SOURCE"]',
    { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('component\r\nbytes\0end\r\n') });
  await apply();
  await waitForStatus(anna, 'File "notes.txt" was succesfully transfered.');
  assert.deepEqual(fs.readFileSync(path.join(TEAM, 'notes.txt')), Buffer.from('component\r\nbytes\0end\r\n'));

  await form.check('input[name="DESTINATION"][value="1"]');
  const text = 'The team, as uploaded.\nSecond line.';
  await form.setInputFiles('input[name="SOURCE"]',
    { name: 'team.txt', mimeType: 'text/plain', buffer: Buffer.from(text) });
  await apply();
  await waitForStatus(anna, 'Text was succesfully transfered to the document "team".');
  assert.equal(fs.readFileSync(path.join(TEAM, 'content.txt'), 'utf8'), text);
  await waitFor(async () => (await editState(anna))?.content === text, 'the new text in form EDIT');
});

step('properties: the new-documents list follows the flag', async () => {
  const list = () => fs.readFileSync(path.join(PUB, 'newsubdoc.od'), 'utf8');
  assert.equal(list().includes('/about/team\n'), false);
  await show('properties', 'IS_NEWDOCUMENT');
  const form = dialog.page.frame('DIALOG');
  await form.check('input[name="IS_NEWDOCUMENT"]');
  await apply();
  await waitForStatus(anna, 'Document settings were registered.');
  await waitFor(() => list().endsWith('/about/team\n'), 'the document in newsubdoc.od');

  // The page shows the stored flag; clearing it takes the line away.
  await show('properties', 'IS_NEWDOCUMENT');
  assert.equal(await form.isChecked('input[name="IS_NEWDOCUMENT"]'), true);
  await form.uncheck('input[name="IS_NEWDOCUMENT"]');
  await apply();
  await waitFor(() => !list().includes('/about/team\n'), 'the document out of newsubdoc.od');
});

step('preferences: the toolbar variant and the form sizes follow', async () => {
  await show('preferences', 'LONG_TOOLBAR');
  const form = dialog.page.frame('DIALOG');
  assert.match(anna.page.frame('TOOLBAR').url(), /toolbar\.html\?long$/);
  await form.uncheck('input[name="LONG_TOOLBAR"]');
  await form.fill('input[name="CONTENT_WIDTH"]', '55');
  await form.fill('input[name="CONTENT_HEIGHT"]', '7');
  await apply();
  await waitForStatus(anna, 'User settings were registered');
  await waitFor(() => /toolbar\.html$/.test(anna.page.frame('TOOLBAR')?.url() ?? ''), 'the short toolbar');
  await waitFor(() => inFrame(anna, 'WORKSPACE', () => {
    const c = document.EDIT && document.EDIT.CONTENT;
    return c != null && c.cols === 55 && c.rows === 7;
  }), 'the new text area size');
  // The new toolbar took the dialog window over and still opens it.
  await waitFor(() => inFrame(anna, 'TOOLBAR', () => GetPropertiesWindowRef() != null && buttons[11].enabled),
    'the dialog window known to the new toolbar');
  assert.deepEqual(dialog.errors, []);
  assert.deepEqual(anna.errors, []);
});

step('the CHOOSER frame holds every dialog button and the apply control on one row', async () => {
  // The width the toolbar opens the window with.
  const width = Number(fs.readFileSync(new URL('../../resources/toolbar.html', import.meta.url), 'utf8')
    .match(/"dialog\.html", "PropertiesWindow",\s*"width=(\d+),/)[1]);
  for (const [lang, applyLabel] of [['en', 'Apply'], ['cs', 'Prov\u00e9st']]) {
    // No viewport of the context's: the window takes the size it is opened with.
    const own = await browser.newContext({
      httpCredentials: { username: 'anna', password: PASSWORDS.anna }, viewport: null,
    });
    try {
      const page = await own.newPage();
      const main = { page };
      await page.goto(`${BASE}/cgi-bin/${lang}/run/demo?ARTICLEPATH=/about&ARTICLENAME=team`);
      await waitForDocument(main, '/about', 'team');
      await waitFor(() => inFrame(main, 'TOOLBAR', () => window.buttons != null && window.buttons[11].enabled),
        'toolbar button 11');
      const [popup] = await Promise.all([own.waitForEvent('page'), page.frame('TOOLBAR').locator('#button11').click()]);
      const win = { page: popup };
      await waitFor(() => inFrame(win, 'CHOOSER', () => button != null), 'the chooser');
      assert.equal(await popup.evaluate(() => innerWidth), width, `${lang}: the window's width`);
      const controls = await inFrame(win, 'CHOOSER', () => ({
        width: innerWidth, height: innerHeight,
        all: Array.from(document.querySelectorAll('button'), (b) => {
          const r = b.getBoundingClientRect();
          return { label: b.textContent, top: r.top, right: r.right, bottom: r.bottom };
        }),
      }));
      assert.equal(controls.all.length, 8, lang);
      assert.equal(controls.all[7].label, applyLabel);
      assert.deepEqual(controls.all.map((c) => c.top), controls.all.map(() => controls.all[0].top),
        `${lang}: ${JSON.stringify(controls.all)}`);
      // And each whole within the frame.
      for (const c of controls.all) {
        assert.ok(c.right <= controls.width && c.bottom <= controls.height, `${lang}: ${c.label} fits`);
      }
    } finally {
      await own.close();
    }
  }
});
