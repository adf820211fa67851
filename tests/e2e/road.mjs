// What both browser walks of the editor share: the settings the runner
// passes, the demo logins, polling, and the reads of the editor's frames.
// Each walk supplies inFrame(win, frameName, fn, arg) for its own driver.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

// A KW_* setting of the runner; runner names the script that sets them.
export function makeEnv(runner) {
  return (name) => {
    const v = process.env[name];
    if (!v) throw new Error(`${name} is not set: run this through ${runner}`);
    return v;
  };
}

// The demo logins: login -> password.
export const PASSWORDS = Object.fromEntries(
  fs.readFileSync(new URL('../../examples/users', import.meta.url), 'utf8')
    .split('\n').filter(Boolean).map((line) => line.split(':')));

export const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls until check() is truthy; a step waits for the browser this way.
export async function waitFor(check, what, timeout = 15000) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await check();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`waited in vain for ${what} (last: ${last})`);
    await pause(100);
  }
}

// The published page of a virtual path, from the server.
export function publishedFrom(base) {
  return async (virtualPath) => {
    const r = await fetch(`${base}/demo${virtualPath}`);
    assert.equal(r.status, 200, `GET /demo${virtualPath}`);
    return r.text();
  };
}

// A test that leaves a screenshot of every page that pages() returns when it fails.
export function stepWithScreenshots(artifacts, pages) {
  return (name, fn) => test(name, async () => {
    try {
      await fn();
    } catch (e) {
      const slug = name.replace(/[^a-z0-9]+/gi, '-').toLowerCase();
      let i = 0;
      for (const p of await pages()) {
        await p.screenshot({ path: path.join(artifacts, `${slug}-${i++}.png`) }).catch(() => {});
      }
      throw e;
    }
  });
}

// Reads of the editor's frames through inFrame.
export function frameReads(inFrame) {
  // The document form EDIT is showing, or null.
  const editState = (win) => inFrame(win, 'WORKSPACE', () => {
    const f = document.EDIT;
    if (!f) return null;
    return {
      path: f.ARTICLEPATH.value, name: f.ARTICLENAME.value,
      subdoc: f.SUBDOCUMENTNAME.value,
      title: f.TITLE ? f.TITLE.value : null,
      content: f.CONTENT ? f.CONTENT.value : null,
      text: document.body.innerText,
    };
  });

  const waitForDocument = (win, docPath, name) => waitFor(async () => {
    const s = await editState(win);
    return s && s.path === docPath && s.name === name ? s : null;
  }, `the workspace to show ${docPath} ${name}`);

  // Runs action and waits until the WORKSPACE frame holds a new form EDIT.
  async function reloadOf(win, action) {
    await waitFor(() => inFrame(win, 'WORKSPACE', () => { window.kwOldPage = true; return true; }), 'the workspace');
    await action();
    await waitFor(() => inFrame(win, 'WORKSPACE', () => !window.kwOldPage && document.EDIT != null),
      'a new workspace page');
  }

  const statusText = (win) => inFrame(win, 'STATUS', () => document.body ? document.body.innerText : '');

  const waitForStatus = (win, text) => waitFor(async () => {
    const t = await statusText(win);
    return t && t.includes(text) ? t : null;
  }, `the status line "${text}"`);

  const buttonStates = (win) => inFrame(win, 'TOOLBAR',
    () => window.buttons.map((b) => ({ enabled: b.enabled, disabled: b.element.disabled })));

  return { editState, waitForDocument, reloadOf, statusText, waitForStatus, buttonStates };
}
