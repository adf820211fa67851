// The example toolbox tree beside the editor, behind the same login: the
// module page lists its members with forlist, and the server form, filled in
// and stored, is merged into the marked part of server.conf.
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { makeEnv, PASSWORDS, waitFor, stepWithScreenshots } from './road.mjs';
import { launchChromium } from './chromium.mjs';

const env = makeEnv('tests/e2e/run-e2e');
const BASE = env('KW_BASE');
const STATE = env('KW_STATE');
const ARTIFACTS = env('KW_ARTIFACTS');
const TREE = path.join(STATE, 'quorvandile');
const TOOLBOX = `${BASE}/cgi-bin/toolbox`;

let browser;
let context;
let page;

before(async () => {
  browser = await launchChromium(env);
  context = await browser.newContext({ httpCredentials: { username: 'anna', password: PASSWORDS.anna } });
  page = await context.newPage();
});

after(async () => {
  if (context) await context.close().catch(() => {});
  if (browser) await browser.close();
});

const step = stepWithScreenshots(ARTIFACTS, async () => (page ? [page] : []));

step('the toolbox asks for the editor login', async () => {
  const r = await fetch(`${TOOLBOX}/pagegen/site`);
  assert.equal(r.status, 401);
});

step('the server form is stored and merged into the marked part of server.conf', async () => {
  const conf = path.join(TREE, 'Content', 'server.conf');
  const before = fs.readFileSync(conf, 'utf8');

  // The module page shows the active members in their order.
  await page.goto(`${TOOLBOX}/pagegen/site`);
  const members = await page.locator('#members li').allInnerTexts();
  assert.deepEqual(members, ['Latest news', 'About this site', 'Links elsewhere']);

  await page.getByRole('link', { name: 'Server settings' }).click();
  await page.waitForURL(`${TOOLBOX}/confmake/server`);
  await page.fill('input[name=ServerName]', 'e2e.example.org');
  await page.fill('input[name=Port]', '8081');
  await page.fill('input[name=Contact]', 'admin@e2e.example.org');
  await page.click('input[type=submit]');
  await waitFor(() => page.locator('#stored').count(), 'the stored page');

  const part = '#[Quorvandile.server.main]\nServerName e2e.example.org\nPort 8081\n' +
    'ServerAdmin admin@e2e.example.org\n#[/Quorvandile.server.main]';
  const merged = fs.readFileSync(conf, 'utf8');
  const begin = before.indexOf('#[Quorvandile.server.main]');
  const end = before.indexOf('#[/Quorvandile.server.main]') + '#[/Quorvandile.server.main]'.length;
  assert.equal(merged, before.slice(0, begin) + part + before.slice(end));
  assert.equal((await page.locator('#merged').innerText()).trim(), merged.trim());
  const od = fs.readFileSync(path.join(TREE, 'Config', 'server.od'), 'utf8');
  assert.match(od, /^ServerName: ?e2e\.example\.org$/m);

  // A value the check script refuses is neither stored nor merged.
  await page.goto(`${TOOLBOX}/confmake/server`);
  await page.fill('input[name=ServerName]', 'bad"name');
  await page.click('input[type=submit]');
  await waitFor(() => page.locator('#refused').count(), 'the refusal page');
  assert.equal(fs.readFileSync(conf, 'utf8'), merged);
});
