// Cross-site actions in a real browser: the published pages, whose HTML is
// the authors', live on an origin of their own, and neither they nor a
// preview can make a logged-in editor's browser change a file. run-e2e
// starts the site and sets the KW_* variables; editor.test.mjs has walked
// the editor's own road on it before.
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { makeEnv, PASSWORDS, waitFor, stepWithScreenshots } from './road.mjs';
import { launchChromium } from './chromium.mjs';

const env = makeEnv('tests/e2e/run-e2e');
const BASE = env('KW_BASE');
const PUBLISHED = env('KW_PUBLISHED');
const PUB = path.join(env('KW_STATE'), 'publication');
const INTERNAL_ERROR = 'A bug in application!';
const ACCESS_LOG = path.join(env('KW_STATE'), 'httpd/logs/access.log');

let browser;
let context;  // anna, the editor, logged in

before(async () => {
  browser = await launchChromium(env);
  context = await browser.newContext({ httpCredentials: { username: 'anna', password: PASSWORDS.anna } });
});

after(async () => {
  if (context) await context.close().catch(() => {});
  if (browser) await browser.close();
});

const step = stepWithScreenshots(env('KW_ARTIFACTS'), () => (context ? context.pages() : []));

// A form POST to an editor program as a script sends it: no browser, so no
// Origin and no Sec-Fetch-Site. Returns the response text.
async function post(login, program, fields) {
  const r = await fetch(`${BASE}/cgi-bin/en/${program}/demo`, {
    method: 'POST',
    headers: {
      Authorization: `Basic ${Buffer.from(`${login}:${PASSWORDS[login]}`).toString('base64')}`,
      'Content-Type': 'application/x-www-form-urlencoded',
    },
    body: new URLSearchParams(fields).toString(),
  });
  assert.equal(r.status, 200, `POST ${program}`);
  return r.text();
}

// eva holds only the grants of /about (title, content, preview): she stores
// and publishes its content, HTML and all.
async function evaPublishesAbout(content) {
  const out = await post('eva', 'save', {
    EVENT: '105', ARTICLEPATH: '/', ARTICLENAME: 'about',
    TITLE: 'About this publication', TEMPLATENAME: 'uroven-1', CONTENT: content,
  });
  assert.match(out, /Document "about" was saved\./);
}

// Posts a form with fields from page, as a page of the editor's own origin
// does (the toolbar submitting form EDIT).
const submitForm = (page, action, fields) => page.evaluate(([a, entries]) => {
  const f = document.createElement('form');
  f.method = 'POST';
  f.action = a;
  for (const [name, value] of entries) {
    const i = document.createElement('input');
    i.type = 'hidden';
    i.name = name;
    i.value = value;
    f.appendChild(i);
  }
  document.body.appendChild(f);
  f.submit();
}, [action, Object.entries(fields)]);

const snapshot = (dir) => Object.fromEntries(fs.readdirSync(dir, { recursive: true }).sort()
  .map((f) => [f, fs.statSync(path.join(dir, f)).isDirectory() ? '<dir>' : fs.readFileSync(path.join(dir, f), 'latin1')]));

step('the editor and the published pages answer on two origins', async () => {
  assert.notEqual(new URL(BASE).origin, new URL(PUBLISHED).origin);
  // The editor's port serves no published page, only a way to them.
  for (const p of ['/demo/', '/demo/about/', '/demo/about/index.html']) {
    const r = await fetch(`${BASE}${p}`, { redirect: 'manual' });
    assert.equal(r.status, 302, p);
    assert.equal(r.headers.get('location'), `${PUBLISHED}${p}`);
  }
  const page = await fetch(`${PUBLISHED}/demo/about/`);
  assert.equal(page.status, 200);
  assert.match(await page.text(), /About this publication/);
  // The published origin runs no program: its links to the editor lead there.
  const run = await fetch(`${PUBLISHED}/cgi-bin/en/run/demo`, { redirect: 'manual' });
  assert.equal(run.status, 302);
  assert.equal(run.headers.get('location'), `${BASE}/cgi-bin/en/run/demo`);
  // The pages link to the publication by its own URL.
  assert.match(fs.readFileSync(path.join(PUB, 'content.od'), 'latin1'), new RegExp(`^URL:${PUBLISHED}/demo$`, 'm'));
});

step('an image on a published page cannot make the editor remove a document', async () => {
  const out = await post('anna', 'copy', { EVENT: '104', ARTICLEPATH: '/', ARTICLENAME: 'news', SUBDOCUMENTNAME: 'release' });
  assert.match(out, /Document "release" was copied!/);
  const victim = path.join(PUB, 'news/copy--release');
  assert.ok(fs.existsSync(victim));
  const query = 'EVENT=104&ARTICLEPATH=/news&ARTICLENAME=copy--release';
  // The attack of the report, with a path on the page's own server and with
  // the editor's full address.
  await evaPublishesAbout(`<img src="/cgi-bin/en/remove/demo?${query}">` +
    `<img src="${BASE}/cgi-bin/en/remove/demo?${query}">`);

  // The browser's image requests, as the server logged them: let in with
  // anna's login and answered by remove.
  const removals = () => fs.readFileSync(ACCESS_LOG, 'utf8').split('\n')
    .filter((l) => l.includes(' anna ') && l.includes(`"GET /cgi-bin/en/remove/demo?${query} `) && / 200 /.test(l)).length;
  const earlier = removals();
  const page = await context.newPage();
  await page.goto(`${PUBLISHED}/demo/about/`);
  await waitFor(() => removals() >= earlier + 2, 'both image requests to reach remove');
  assert.ok(fs.existsSync(path.join(victim, 'content.od')), 'the document stays');
  await page.close();
});

// A form that posts itself to save as soon as the page loads.
const attackForm = (action) => `<form name="attack" method="POST" action="${action}">` +
  '<input type="hidden" name="EVENT" value="105"><input type="hidden" name="ARTICLEPATH" value="/news">' +
  '<input type="hidden" name="ARTICLENAME" value="release"><input type="hidden" name="TITLE" value="Taken over">' +
  '<input type="hidden" name="TEMPLATENAME" value="default"><input type="hidden" name="CONTENT" value="Taken over">' +
  '</form><script>document.forms.attack.submit();</script>';

// Waits for the attack form's POST to save and returns its answer.
const attackAnswer = (page) => page.waitForResponse((r) => r.url() === `${BASE}/cgi-bin/en/save/demo` &&
  (r.request().postData() || '').startsWith('EVENT=105&ARTICLEPATH=%2Fnews&ARTICLENAME=release'));

step('a page on the published origin that posts a form to save changes nothing', async () => {
  await evaPublishesAbout(attackForm(`${BASE}/cgi-bin/en/save/demo`));
  const before = snapshot(path.join(PUB, 'news'));
  const page = await context.newPage();
  const answer = attackAnswer(page);
  await page.goto(`${PUBLISHED}/demo/about/`);
  const r = await answer;
  assert.equal(r.status(), 200);
  assert.match(await r.text(), new RegExp(INTERNAL_ERROR));
  assert.deepEqual(snapshot(path.join(PUB, 'news')), before);
  await page.close();
});

step('a preview runs sandboxed: its scripts cannot save either', async () => {
  const before = snapshot(path.join(PUB, 'news'));
  const page = await context.newPage();
  // A same-origin page of the editor previews /about holding the form.
  await page.goto(`${BASE}/KorvaneResource/blank.html`);
  const preview = page.waitForResponse((r) => r.url() === `${BASE}/cgi-bin/en/save/demo` &&
    (r.request().postData() || '').startsWith('EVENT=106'));
  const answer = attackAnswer(page);
  await submitForm(page, '/cgi-bin/en/save/demo', {
    EVENT: '106', ARTICLEPATH: '/', ARTICLENAME: 'about', TITLE: 'About this publication',
    TEMPLATENAME: 'uroven-1', CONTENT: attackForm('/cgi-bin/en/save/demo'),
  });
  const shown = await preview;
  assert.equal(shown.headers()['content-security-policy'], 'sandbox allow-scripts allow-popups allow-forms');
  // The page's script ran and posted from an opaque origin: refused.
  const r = await answer;
  assert.match(await r.text(), new RegExp(INTERNAL_ERROR));
  assert.deepEqual(snapshot(path.join(PUB, 'news')), before);
  await page.close();
});

step("the editor's own pages still act: a same-origin POST removes the document", async () => {
  const page = await context.newPage();
  await page.goto(`${BASE}/KorvaneResource/blank.html`);
  const answer = page.waitForResponse((r) => r.url() === `${BASE}/cgi-bin/en/remove/demo`);
  await submitForm(page, '/cgi-bin/en/remove/demo', { EVENT: '104', ARTICLEPATH: '/news', ARTICLENAME: 'copy--release' });
  assert.match(await (await answer).text(), /Document "copy--release" was deleted!/);
  assert.ok(!fs.existsSync(path.join(PUB, 'news/copy--release')));
  await page.close();
});
