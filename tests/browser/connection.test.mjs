// The page against a lost connection: a tap whose request or answer is lost is sent again with its
// number, under the banner, and runs once; taps made meanwhile wait behind it and go after it, in order;
// a page whose session has gone starts a new one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  demoServerForFile, startServer, ids, openPage, messageText, closeMessage, login, titleText, chooseTable, tapTile,
  enterByCode, menuItem, runSql, tiles,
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

test('a tap made while a retry waits goes after the owed one, and nothing is left to retry', async () => {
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
  // The connection is back and the waiter taps again before the retry is due: the owed tap goes first.
  await page.click(ids.enter);
  assert.equal(await messageText(page), 'Senha do Usuario não Confere!');
  await page.waitForTimeout(2500);   // past the retry's delay
  assert.deepEqual(errors, []);
  assert.ok(await page.locator('#banner').isHidden());
  assert.equal(posts.length, 3, JSON.stringify(posts));
  assert.equal(posts[1].n, posts[0].n, 'the owed tap is sent again with its number');
  assert.ok(Number(posts[2].n) > Number(posts[1].n), 'the later tap goes after it');
  assert.equal(await page.locator(ids.ok).count(), 1, 'the login ran once: one box');
  await page.close();
});

// Every post of an event with its number, control and whether an answer came back.
function recordOutcomes(page) {
  const log = [];
  const add = (req, answered) => {
    if (!req.url().endsWith('/event')) return;
    const p = new URLSearchParams(req.postData() || '');
    log.push({ n: Number(p.get('_n')), c: p.get('_c'), answered });
  };
  page.on('requestfinished', (req) => add(req, true));
  page.on('requestfailed', (req) => add(req, false));
  return log;
}

async function until(condition, what, ms = 8000) {
  for (const deadline = Date.now() + ms; !condition();) {
    if (Date.now() > deadline) throw new Error(`waited in vain for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

test('taps made offline go in the order they were made once the connection is back: "Enviar" before "Consumo"', async () => {
  const page = await suite.browser.newPage();
  await openPage(page, suite.server.url);
  await login(page, 'Ana Souza', '1234');
  await page.waitForSelector(ids.tableCode);
  await chooseTable(page, '7');
  await tapTile(page, 'Lançar pelo Código');
  await page.waitForSelector(ids.productCode);
  await enterByCode(page, '1');
  await menuItem(page, 'Menu de Opções');
  await page.waitForSelector(ids.optionsFrame);

  const log = recordOutcomes(page);
  const context = suite.browser.context;
  await context.setOffline(true);
  try {
    await tapTile(page, 'Enviar');
    await page.waitForSelector('#banner:not([hidden])');
    await page.waitForTimeout(400);
    await tapTile(page, 'Consumo');
    await page.waitForTimeout(200);
  } finally {
    await context.setOffline(false);
  }
  assert.equal(await messageText(page), 'Pedido Enviado com Sucesso!');
  await closeMessage(page);
  await page.waitForSelector(ids.tableCode);
  assert.equal(await titleText(page), '');

  const enviar = tiles['Enviar'].label.slice(1);
  const consumo = tiles['Consumo'].label.slice(1);
  await until(() => log.some((r) => r.answered && r.c === consumo), 'the "Consumo" tap to be answered');
  const answered = log.filter((r) => r.answered);
  const first = answered.findIndex((r) => r.c === enviar);
  const later = answered.findIndex((r) => r.c === consumo);
  assert.ok(first >= 0 && first < later, JSON.stringify(log));
  assert.ok(answered[first].n < answered[later].n, 'numbered in the order they were made');
  const out = await runSql(suite.database, "SELECT 'ITEMS=' || COUNT(*) FROM PEDIDO_PRODUTO P JOIN MESA M ON " +
    "M.CODIGO_EMPRESA = P.CODIGO_EMPRESA AND M.CODIGO_PEDIDO = P.CODIGO_PEDIDO WHERE M.CODIGO_MESA = '7';");
  assert.match(out, /ITEMS=1\b/, 'the order is stored once, with its one item');
  await page.close();
});

test('a retry that fails again raises no page error', async () => {
  const page = await suite.browser.newPage();
  await openPage(page, suite.server.url);
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e.message)));
  const log = recordOutcomes(page);
  const context = suite.browser.context;
  await context.setOffline(true);
  try {
    await login(page, 'Ana Souza', '4321');
    await until(() => log.filter((r) => !r.answered).length >= 2, 'the tap and its retry to fail');
  } finally {
    await context.setOffline(false);
  }
  assert.equal(await messageText(page), 'Senha do Usuario não Confere!');
  assert.deepEqual(errors, []);
  await page.close();
});
