// The page against a lost connection: a tap whose request or answer is lost is sent again with its
// number, under the banner, and runs once; a page whose session has gone starts a new one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  demoServerForFile, startServer, ids, openPage, messageText, closeMessage, login, titleText,
} from './harness.mjs';

const suite = demoServerForFile('connection');

// Records the number and session of every event the page posts.
function recordEvents(page) {
  const posts = [];
  page.on('request', (req) => {
    if (!req.url().endsWith('/event')) return;
    const p = new URLSearchParams(req.postData() || '');
    posts.push({ n: p.get('_n'), s: p.get('_s'), c: p.get('_c') });
  });
  return posts;
}

test('a tap whose request is lost is sent again with its number under the banner', async () => {
  const page = await suite.browser.newPage();
  await openPage(page, suite.server.url);
  const posts = recordEvents(page);
  let dropped = 0;
  await page.route('**/event', async (route) => {
    if (dropped++ === 0) return route.abort('connectionfailed');
    return route.continue();
  });
  await login(page, 'Ana Souza', '4321');
  await page.waitForSelector('#banner:not([hidden])');
  assert.match(await page.locator('#banner').textContent(), /Connection Error/);
  assert.equal(await messageText(page), 'Senha do Usuario não Confere!');
  await page.waitForSelector('#banner', { state: 'hidden' });
  assert.ok(posts.length >= 2, JSON.stringify(posts));
  assert.equal(posts[1].n, posts[0].n, 'the retry repeats the number');
  assert.equal(posts[1].c, posts[0].c);
  await closeMessage(page);
  assert.equal(await page.locator(ids.password).inputValue(), '');
  await page.close();
});

test('a tap whose answer is lost gets the first answer and runs once', async () => {
  const page = await suite.browser.newPage();
  await openPage(page, suite.server.url);
  const posts = recordEvents(page);
  let lost = 0;
  await page.route('**/event', async (route) => {
    if (lost++ === 0) {
      await route.fetch();            // the server runs the tap; its answer never reaches the phone
      return route.abort('connectionreset');
    }
    return route.continue();
  });
  await login(page, 'Ana Souza', '4321');
  assert.equal(await messageText(page), 'Senha do Usuario não Confere!');
  assert.equal(posts[1].n, posts[0].n);
  await closeMessage(page);
  // Had the retry run the login again, it would have waited at a second box.
  assert.equal(await page.locator(ids.ok).count(), 0);
  await login(page, null, '1234');
  await page.waitForSelector(ids.tableCode);
  assert.equal(await titleText(page), 'Selecione a Mesa');
  await page.close();
});

test('a page whose session has gone starts a new session at the login', async () => {
  const page = await suite.browser.newPage();
  await openPage(page, suite.server.url);
  const first = await page.locator('#shell').getAttribute('data-session');

  // The server restarts: every session it had is gone.
  await suite.server.stop();
  suite.server = await startServer(suite.dir, { port: suite.server.port });
  await login(page, 'Ana Souza', '1234');
  await page.waitForFunction((old) => {
    const s = document.getElementById('shell');
    return s && s.dataset.session && s.dataset.session !== old;
  }, first);
  await page.waitForSelector(ids.loginFrame);
  assert.equal(await titleText(page), 'Login - Mesquor');
  assert.equal(await page.locator(ids.user).inputValue(), '', 'a new session: nothing chosen');
  await page.close();
});

test('a tap that succeeds while a retry waits leaves nothing to retry', async () => {
  const page = await suite.browser.newPage();
  await openPage(page, suite.server.url);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const posts = recordEvents(page);
  let dropped = 0;
  await page.route('**/event', async (route) => {
    if (dropped++ === 0) return route.abort('connectionfailed');
    return route.continue();
  });
  await login(page, 'Ana Souza', '4321');
  await page.waitForSelector('#banner:not([hidden])');
  // The connection is back and the waiter taps again before the retry is due.
  await page.click(ids.enter);
  assert.equal(await messageText(page), 'Senha do Usuario não Confere!');
  await page.waitForTimeout(2500);   // past the retry's delay
  assert.deepEqual(errors, []);
  assert.ok(await page.locator('#banner').isHidden());
  assert.equal(posts.length, 2, JSON.stringify(posts));
  await page.close();
});
