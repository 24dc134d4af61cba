// Leaving the page: a page left for good ends its session at once, and with it the session's database
// attachment; a page kept in the back-forward cache keeps its session; a page whose table holds items not
// yet sent asks before it is left.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  demoServerForFile, runSql, openPage, login, messageText, closeMessage, ids, chooseTable, tapTile, enterByCode,
  menuItem,
} from './harness.mjs';

const suite = demoServerForFile('leaving');

// Each session of the server is one attachment; this query's own is left out, and so are the server's
// attachments shared by the sessions' reads (each holds its read-only transaction open).
async function attachments() {
  const out = await runSql(suite.database, "SELECT 'ATTACHMENTS=' || COUNT(*) FROM MON$ATTACHMENTS A " +
    'WHERE MON$SYSTEM_FLAG = 0 AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND NOT EXISTS (SELECT 1 FROM ' +
    'MON$TRANSACTIONS T WHERE T.MON$ATTACHMENT_ID = A.MON$ATTACHMENT_ID AND T.MON$READ_ONLY = 1);');
  return Number(/ATTACHMENTS=(\d+)/.exec(out)[1]);
}

// The count once it has settled at `expected`, or the last one seen after a few seconds.
async function attachmentsSettledAt(expected) {
  let n;
  for (let i = 0; i < 40; i++) {
    n = await attachments();
    if (n === expected) return n;
    await new Promise((r) => setTimeout(r, 250));
  }
  return n;
}

const sessionOf = (page) => page.locator('#shell').getAttribute('data-session');

test('a reload or another address ends the session of the page that was left', async () => {
  const page = await suite.browser.newPage();
  await openPage(page, suite.server.url);
  const first = await sessionOf(page);
  assert.equal(await attachmentsSettledAt(1), 1);

  await page.reload();
  await page.waitForSelector('#root .w-form');
  assert.notEqual(await sessionOf(page), first);
  assert.equal(await attachmentsSettledAt(1), 1, 'the reloaded page has one session, the previous one ended');

  await page.goto('about:blank');
  assert.equal(await attachmentsSettledAt(0), 0, 'nothing is left once the page has gone');
  await page.close();
});

test('a page kept in the back-forward cache keeps its session', async () => {
  const page = await suite.browser.newPage();
  await openPage(page, suite.server.url);
  const id = await sessionOf(page);
  assert.equal(await attachmentsSettledAt(1), 1);

  await page.evaluate(() => window.dispatchEvent(new PageTransitionEvent('pagehide', { persisted: true })));
  await login(page, 'Ana Souza', '4321');
  assert.equal(await messageText(page), 'Senha do Usuario não Confere!', 'the session goes on');
  await closeMessage(page);
  assert.equal(await sessionOf(page), id);
  assert.equal(await attachments(), 1);

  await page.goto('about:blank');
  assert.equal(await attachmentsSettledAt(0), 0);
  await page.close();
});

test('leaving a page with unsent items asks first; with nothing unsent it asks nothing', async () => {
  const page = await suite.browser.newPage();
  const questions = [];
  page.on('dialog', async (dialog) => {
    questions.push(dialog.type());
    await dialog.dismiss();                      // the waiter stays
  });
  await openPage(page, suite.server.url);
  await login(page, 'Ana Souza', '1234');
  await page.waitForSelector(ids.tableCode);
  await chooseTable(page, '8');
  await tapTile(page, 'Lançar pelo Código');
  await page.waitForSelector(ids.productCode);
  await enterByCode(page, '1');

  await page.close({ runBeforeUnload: true });
  for (let i = 0; i < 100 && questions.length === 0; i++) await new Promise((r) => setTimeout(r, 50));
  assert.deepEqual(questions, ['beforeunload']);
  assert.ok(!page.isClosed(), 'the page stays');
  await menuItem(page, 'Enviar Pedido');         // and its session with it
  assert.equal(await messageText(page), 'Pedido Enviado com Sucesso!');
  await closeMessage(page);

  // The table again: its items are stored, nothing is unsent.
  await chooseTable(page, '8');
  const closed = page.waitForEvent('close', { timeout: 10000 });
  await page.close({ runBeforeUnload: true });
  await closed;
  assert.deepEqual(questions, ['beforeunload'], 'nothing asked the second time');
  assert.equal(await attachmentsSettledAt(0), 0, 'the session of the page left has ended');
});
