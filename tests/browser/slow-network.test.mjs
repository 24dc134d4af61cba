// The page on a Wi-Fi that answers slowly: every finger tap made while an answer is out is posted, in
// order, and counts once; a slow answer shows; a session that ended with unsent work says so on the login
// page that follows.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import {
  demoServerForFile, startServer, ids, openPage, messageText, closeMessage, login, chooseTable, tapTile, menuItem,
  enterByCode, addDemoQueues, spooledJobs, newJobs, runSql, tiles, answered, consumptionLines,
} from './harness.mjs';

const suite = demoServerForFile('slow-network');

before(async () => {
  await addDemoQueues();
});

const plus = '#pBody-FrameLancarProduto-UnimBitBtnMais';
const quantity = '#pBody-FrameLancarProduto-EditQuantidade';

// Every answer to an event reaches the page `ms` after the server gave it; `gate`, when given, is awaited
// instead (the test lets the answer through).
async function slowReplies(page, { ms = 0, gate } = {}) {
  await page.route('**/event', async (route) => {
    const response = await route.fetch();
    await (gate ? gate() : new Promise((r) => setTimeout(r, ms)));
    await route.fulfill({ response });
  });
}

// The number of events whose answers have reached the page.
function countAnswers(page) {
  const count = { answered: 0 };
  page.on('requestfinished', (req) => { if (req.url().endsWith('/event')) count.answered += 1; });
  return count;
}

async function waitFor(condition, ms = 10000) {
  for (const deadline = Date.now() + ms; !condition();) {
    if (Date.now() > deadline) return false;
    await new Promise((r) => setTimeout(r, 50));
  }
  return true;
}

// A finger's tap at the centre of the control's place, whether or not the page is ready for it.
async function fingerTap(page, box) {
  await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
}

async function tableOptions(page, table) {
  await openPage(page, suite.server.url);
  await login(page, 'Ana Souza', '1234');
  await page.waitForSelector(ids.tableCode);
  await chooseTable(page, table);
  await page.waitForSelector(ids.optionsFrame);
}

async function itemEntryOf(page, table, product) {
  await tableOptions(page, table);
  await tapTile(page, 'Lançar pelo Código');
  await page.fill(ids.productCode, product);
  await page.click(ids.productCodeConfirm);
  await page.waitForSelector(plus);
}

// The table's options with product 7 entered and not sent.
async function unsentItemAt(page, table) {
  await tableOptions(page, table);
  await tapTile(page, 'Lançar pelo Código');
  await page.waitForSelector(ids.productCode);
  await enterByCode(page, '7');
  await menuItem(page, 'Menu de Opções');
  await page.waitForSelector(ids.optionsFrame);
}

for (const [ms, table] of [[1000, '21'], [300, '22']]) {
  test(`three "+" taps 250 ms apart while each answer takes ${ms} ms give 4, and the item is stored with 4`, async () => {
    const page = await suite.browser.newPage();
    await itemEntryOf(page, table, '7');
    assert.equal(await page.locator(quantity).inputValue(), '1');
    const count = countAnswers(page);
    await slowReplies(page, { ms });
    const box = await page.locator(plus).boundingBox();
    for (let i = 0; i < 3; ++i) {
      if (i) await page.waitForTimeout(250);
      await fingerTap(page, box);
    }
    await waitFor(() => count.answered >= 3);
    await answered(page);
    assert.equal(await page.locator(quantity).inputValue(), '4');
    assert.equal(count.answered, 3, 'each tap posted once');
    await page.unroute('**/event');

    await page.click(ids.itemConfirm);
    await page.waitForSelector(ids.productCode);
    const lines = await consumptionLines(page);
    assert.equal(lines.length, 1, lines.join(' | '));
    assert.match(lines[0], /^7 - Suco de Laranja 400ml \[ QTD: 4,00 X /);
    await page.close();
  });
}

test('"Enviar" tapped three times while each answer takes 1 s records one order and prints it once', async () => {
  const page = await suite.browser.newPage();
  await unsentItemAt(page, '23');
  const orders = async () => /ORDERS=(\d+)/.exec(await runSql(suite.database, "SELECT 'ORDERS=' || COUNT(*) FROM PEDIDO;"))[1];
  const ordersBefore = Number(await orders());
  const spooled = await spooledJobs();

  const count = countAnswers(page);
  await slowReplies(page, { ms: 1000 });
  const box = await page.locator(tiles['Enviar'].label).boundingBox();
  for (let i = 0; i < 3; ++i) {
    if (i) await page.waitForTimeout(250);
    await fingerTap(page, box);
  }
  assert.ok(await waitFor(() => count.answered >= 3), `3 taps answered, not ${count.answered}`);
  assert.equal(await messageText(page), 'Pedido Enviado com Sucesso!');
  assert.equal(await page.locator(ids.ok).count(), 1, 'one box: the later taps ran nothing');
  await page.unroute('**/event');
  await closeMessage(page);
  await page.waitForSelector(ids.tableCode);

  assert.equal(Number(await orders()), ordersBefore + 1, 'one order recorded');
  const out = await runSql(suite.database, "SELECT 'ITEMS=' || COUNT(*) FROM PEDIDO_PRODUTO P JOIN MESA M ON " +
    "M.CODIGO_EMPRESA = P.CODIGO_EMPRESA AND M.CODIGO_PEDIDO = P.CODIGO_PEDIDO WHERE M.CODIGO_MESA = '23';");
  assert.match(out, /ITEMS=1\b/, 'the item stored once');
  const jobs = await newJobs(spooled);
  const printed = jobs.map((j) => j.text).join('\n');
  assert.equal(printed.split('Suco de Laranja').length - 1, 1, `printed once:\n${printed}`);
  await page.close();
});

test('a second tap on a category line that the first answer replaced opens nothing', async () => {
  const page = await suite.browser.newPage();
  await tableOptions(page, '26');
  await tapTile(page, 'Cardápio');
  await page.waitForSelector(ids.categoryLines);
  const count = countAnswers(page);
  await slowReplies(page, { ms: 1000 });
  const box = await page.locator(ids.categoryLines).filter({ hasText: / - Bebidas$/ }).first().boundingBox();
  await fingerTap(page, box);
  await page.waitForTimeout(250);
  await fingerTap(page, box);   // where the first line of Bebidas's own categories will show
  assert.ok(await waitFor(() => count.answered >= 2), `2 taps answered, not ${count.answered}`);
  await answered(page);
  const lines = (await page.locator(ids.categoryLines).allTextContents()).map((t) => t.trim());
  assert.ok(lines.some((l) => / - Refrigerantes$/.test(l)) && lines.some((l) => / - Sucos$/.test(l)), lines.join(' | '));
  assert.equal(await page.locator(ids.productLines).count(), 0);
  await page.unroute('**/event');
  await page.close();
});

test('a tap waiting for a slow answer shows the busy bar and marks the page busy, without blocking taps', async () => {
  const page = await suite.browser.newPage();
  await itemEntryOf(page, '24', '7');
  let release;
  const held = new Promise((r) => { release = r; });
  await slowReplies(page, { gate: () => held });
  const box = await page.locator(plus).boundingBox();
  assert.equal(await page.locator('#shell').getAttribute('aria-busy'), null);
  assert.ok(await page.locator('#busy').isHidden());

  await fingerTap(page, box);
  await page.waitForSelector('#busy:not([hidden])');
  assert.equal(await page.locator('main#shell').getAttribute('aria-busy'), 'true');
  const bar = await page.locator('#busy').boundingBox();
  assert.ok(bar && bar.width >= 300 && bar.height > 0 && bar.height <= 8, JSON.stringify(bar));
  // Nothing covers the screen: the control under the finger is still the one tapped.
  const under = await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.closest('button')?.id,
    [box.x + box.width / 2, box.y + box.height / 2]);
  assert.equal(under, plus.slice(1));
  assert.equal(await page.locator(quantity).inputValue(), '1', 'the answer is still held');

  release();
  await page.waitForSelector('#busy', { state: 'hidden' });
  assert.equal(await page.locator('#shell').getAttribute('aria-busy'), null);
  assert.equal(await page.locator(quantity).inputValue(), '2');
  assert.ok(await page.locator('#banner').isHidden(), 'a slow answer is no connection error');
  await page.unroute('**/event');
  await page.close();
});

// The server restarts: every session it had ends, and the page's next tap meets the ended session.
async function restartServer() {
  await suite.server.stop();
  suite.server = await startServer(suite.dir, { port: suite.server.port });
}

test('a session that ended with unsent work says on the next login page that it was lost; with none it stays silent', async () => {
  const lostText = 'A sessão anterior terminou e o que não tinha sido enviado se perdeu. Lance de novo o que faltou enviar.';
  const cases = [
    {
      why: 'an item entered and not sent, then "Enviar"',
      told: true,
      async prepare(page) { await unsentItemAt(page, '14'); },
      async tap(page) { await fingerTap(page, await page.locator(tiles['Enviar'].label).boundingBox()); },
    },
    {
      why: 'a tap waiting behind the one that met the end',
      told: true,
      async prepare(page) { await itemEntryOf(page, '25', '7'); },
      async tap(page) {
        let release;
        const held = new Promise((r) => { release = r; });
        await slowReplies(page, { gate: () => held });
        const box = await page.locator(plus).boundingBox();
        await fingerTap(page, box);
        await fingerTap(page, box);
        release();
      },
    },
    {
      why: 'nothing unsent: the login tapped again',
      told: false,
      async prepare(page) { await openPage(page, suite.server.url); },
      async tap(page) { await login(page, 'Ana Souza', '1234'); },
    },
  ];
  for (const c of cases) {
    const page = await suite.browser.newPage();
    await c.prepare(page);
    const first = await page.locator('#shell').getAttribute('data-session');
    await restartServer();
    await c.tap(page);
    await page.waitForFunction((old) => {
      const s = document.getElementById('shell');
      return s && s.dataset.session && s.dataset.session !== old;
    }, first);
    await page.waitForSelector(ids.loginFrame);
    if (c.told) {
      await page.waitForSelector('#banner:not([hidden])');
      assert.equal((await page.locator('#banner').textContent()).trim(), lostText, c.why);
    } else {
      await page.waitForTimeout(300);
      assert.ok(await page.locator('#banner').isHidden(), c.why);
    }
    // Told once: a later page of the same tab says nothing.
    await page.reload();
    await page.waitForSelector(ids.loginFrame);
    assert.ok(await page.locator('#banner').isHidden(), `${c.why}: told once`);
    await page.close();
  }
});
