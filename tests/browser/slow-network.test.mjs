// The page on a Wi-Fi that answers slowly: every finger tap made while an answer is out is posted, in
// order, and counts once, even one that lands as an answer is swapped in; what the waiter types or picks
// meanwhile is what is stored; a slow answer shows, and one that never comes is asked for again; a session
// that ended with unsent work says so on the login page that follows, and one without says nothing.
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

// A finger's tap on the control as it is now: an answer swapped in while its place is read is read again.
async function tapOn(page, selector) {
  for (let i = 0; ; ++i) {
    const box = await page.locator(selector).boundingBox();
    if (box || i === 20) return fingerTap(page, box);
    await page.waitForTimeout(10);
  }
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

// Two finger taps on the control, 0.1 s apart, while every answer takes 0.5 s.
async function tapTwiceSlowly(page, selector) {
  await slowReplies(page, { ms: 500 });
  const box = await page.locator(selector).boundingBox();
  await fingerTap(page, box);
  await page.waitForTimeout(100);
  await fingerTap(page, box);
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
    {
      why: 'nothing unsent: the "Consumo" tile tapped twice while answers take 0.5 s',
      told: false,
      async prepare(page) { await tableOptions(page, '27'); },
      async tap(page) { await tapTwiceSlowly(page, tiles['Consumo'].label); },
    },
    {
      why: 'nothing unsent: "Entrar" tapped twice while answers take 0.5 s',
      told: false,
      async prepare(page) {
        await openPage(page, suite.server.url);
        await page.selectOption(ids.user, { label: 'Ana Souza' });
        await page.fill(ids.password, '1234');
      },
      async tap(page) { await tapTwiceSlowly(page, ids.enter); },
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

// ---- what the waiter types while answers are on their way ----

const minus = '#pBody-FrameLancarProduto-UnimBitBtnMenos';

// A small seeded pseudo-random generator (mulberry32): the same seed, the same taps and delays.
function seeded(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6D2B79F5) >>> 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Every answer to an event reaches the page after a delay that `delay()` draws for it.
async function randomReplies(page, delay) {
  await page.route('**/event', async (route) => {
    const response = await route.fetch();
    await new Promise((r) => setTimeout(r, delay()));
    await route.fulfill({ response });
  });
}

// The items of the table's order as stored: [{item, quantity, note, options}], the note's line breaks as
// "/", the options as their codes.
async function storedItems(table) {
  const join = "FROM PEDIDO_PRODUTO P JOIN MESA M ON M.CODIGO_EMPRESA = P.CODIGO_EMPRESA AND " +
    `M.CODIGO_PEDIDO = P.CODIGO_PEDIDO WHERE M.CODIGO_MESA = '${table}'`;
  const out = await runSql(suite.database,
    "SELECT 'ROW=' || P.PEDIDO_ITEM || '|' || P.QTDADE_PRODUTO || '|' || REPLACE(REPLACE(CAST(COALESCE(" +
    "P.OBS_PEDIDOPRODUTO, '') AS VARCHAR(1000)), ASCII_CHAR(13), ''), ASCII_CHAR(10), '/') || '|' " +
    `${join} ORDER BY P.PEDIDO_ITEM;\n` +
    "SELECT 'DET=' || D.PEDIDO_ITEM || '|' || D.CODIGO_DETALHE FROM PEDIDO_PRODUTODET D JOIN MESA M ON " +
    `M.CODIGO_EMPRESA = D.CODIGO_EMPRESA AND M.CODIGO_PEDIDO = D.CODIGO_PEDIDO WHERE M.CODIGO_MESA = '${table}';`);
  const items = [...out.matchAll(/ROW=(\d+)\|([\d.]+)\|(.*)\|/g)]
    .map((m) => ({ item: Number(m[1]), quantity: Number(m[2]), note: m[3], options: [] }));
  for (const m of out.matchAll(/DET=(\d+)\|(\d+)/g)) items.find((i) => i.item === Number(m[1]))?.options.push(Number(m[2]));
  return items;
}

// From the product-code screen with items confirmed: sends the order and waits for the table selection.
async function sendOrder(page) {
  await menuItem(page, 'Enviar Pedido');
  assert.equal(await messageText(page), 'Pedido Enviado com Sucesso!');
  await closeMessage(page);
  await page.waitForSelector(ids.tableCode);
}

// On item entry, answers as they come: confirms the item (back to the product code).
async function confirmItem(page) {
  await page.unroute('**/event');
  await page.click(ids.itemConfirm);
  await page.waitForSelector(ids.productCode);
}

// On the product-code screen: the product's item entry.
async function enterProduct(page, product) {
  await page.fill(ids.productCode, product);
  await page.click(ids.productCodeConfirm);
  await page.waitForSelector(plus);
}

// A finger on a field, then the keyboard: `select` replaces what it holds, else the text goes at its end.
async function typeInto(page, selector, text, { select = false, delay = 0 } = {}) {
  await tapOn(page, selector);
  await page.keyboard.press(select ? 'ControlOrMeta+A' : 'ControlOrMeta+End');
  await page.keyboard.type(text, { delay });
}

test('forty finger taps on "+" while answers take 40 to 240 ms each count: the item is stored with 41', async () => {
  const page = await suite.browser.newPage();
  await itemEntryOf(page, '28', '7');
  const random = seeded(25);
  await randomReplies(page, () => 40 + random() * 200);
  const box = await page.locator(plus).boundingBox();
  for (let i = 0; i < 40; ++i) {
    if (i) await page.waitForTimeout(60 + random() * 80);
    await fingerTap(page, box);
  }
  await page.waitForFunction((q) => document.querySelector(q).value === '41' &&
    !document.querySelector('#shell.htmx-request'), quantity, { timeout: 20000 }).catch(() => {});
  await answered(page);
  assert.equal(await page.locator(quantity).inputValue(), '41');
  await confirmItem(page);
  await sendOrder(page);
  assert.deepEqual((await storedItems('28')).map((i) => i.quantity), [41]);
  await page.close();
});

test('what is typed or picked while "+" waits for its answer is what the item stores', async () => {
  const page = await suite.browser.newPage();
  await itemEntryOf(page, '29', '7');
  const option = '#pBody-FrameLancarProduto-EditDetalhe';
  const cases = [
    {
      why: 'a note typed while "+" waits, "Confirma" after its answer',
      async act() {
        await tapOn(page, plus);
        await typeInto(page, ids.itemNote, 'sem gelo');
      },
      stored: { quantity: 2, note: 'sem gelo/', options: [] },
    },
    {
      why: 'a note typed across the answer',
      async act() {
        await tapOn(page, plus);
        await page.waitForTimeout(900);
        await typeInto(page, ids.itemNote, 'sem acucar', { delay: 70 });
      },
      stored: { quantity: 2, note: 'sem acucar/', options: [] },
    },
    {
      why: 'a quantity typed while "+" waits',
      async act() {
        await tapOn(page, plus);
        await typeInto(page, quantity, '3', { select: true });
      },
      stored: { quantity: 3, note: '', options: [] },
    },
    {
      why: 'an option picked while "+" waits, added after its answer',
      async act() {
        await tapOn(page, plus);
        await page.selectOption(option, { label: '2 - Com gelo' });
        await answered(page);
        await tapOn(page, ids.itemAddOption);
      },
      stored: { quantity: 2, note: '', options: [2] },
    },
  ];
  for (const [i, c] of cases.entries()) {
    if (i) await enterProduct(page, '7');
    await slowReplies(page, { ms: 1200 });
    await c.act();
    await answered(page);
    await confirmItem(page);
  }
  await sendOrder(page);
  const items = (await storedItems('29')).map(({ quantity: q, note, options }, i) => ({ why: cases[i]?.why, quantity: q, note, options }));
  assert.deepEqual(items, cases.map((c) => ({ why: c.why, ...c.stored })));
  await page.close();
});

test('a quantity typed back to what the screen showed is sent: "+" twice, then "1" typed, stores 1', async () => {
  const page = await suite.browser.newPage();
  await itemEntryOf(page, '30', '7');
  await slowReplies(page, { ms: 1000 });
  const box = await page.locator(plus).boundingBox();
  await fingerTap(page, box);
  await fingerTap(page, box);
  await typeInto(page, quantity, '1', { select: true });
  await tapOn(page, ids.itemConfirm);
  await page.waitForSelector(ids.productCode);
  await answered(page);
  await page.unroute('**/event');
  await sendOrder(page);
  assert.deepEqual((await storedItems('30')).map((i) => i.quantity), [1]);
  await page.close();
});

test('an answer that never comes: the banner shows within 12 s and the tap is sent again with its number, and runs once', async () => {
  const page = await suite.browser.newPage();
  await itemEntryOf(page, '101', '7');
  const posts = [];
  let release;
  const never = new Promise((r) => { release = r; });
  await page.route('**/event', async (route) => {
    const n = new URLSearchParams(route.request().postData() || '').get('_n');
    posts.push(n);
    const response = await route.fetch();   // the server runs the tap
    if (posts.length > 1) {                 // the repeat, on a new connection, answered in a second
      await new Promise((r) => setTimeout(r, 1000));
      return route.fulfill({ response });
    }
    await never;                            // the first answer is lost on a connection gone silent
    await route.abort().catch(() => {});
  });
  const start = Date.now();
  await tapOn(page, plus);
  await page.waitForSelector('#banner:not([hidden])', { timeout: 12000 });
  assert.match(await page.locator('#banner').textContent(), /Connection Error/);
  await page.waitForFunction((q) => document.querySelector(q).value === '2', quantity, { timeout: 15000 - (Date.now() - start) });
  await page.waitForSelector('#banner', { state: 'hidden' });
  assert.deepEqual(posts, [posts[0], posts[0]], 'sent again once, with its number');
  release();
  await confirmItem(page);
  await sendOrder(page);
  assert.deepEqual((await storedItems('101')).map((i) => i.quantity), [2], '"+" ran once');
  await page.close();
});

// A storm of a waiter's finger taps on "+", "-" and "Confirma" and typing into the quantity and the note,
// while each answer takes 0 to 400 ms: every item stores what a simple model of the waiter's actions says.
// The seed is fixed, so that every run of the suite takes the same path; STORM_SEED=<n> tries another one
// ("random" draws one), and the seed is printed.
test('a storm of taps and typing on item entry while answers are slow stores what the waiter did', async () => {
  const asked = process.env.STORM_SEED;
  const seed = asked === 'random' ? Math.floor(Math.random() * 2 ** 31) : Number(asked ?? 1853955454);
  console.log(`storm seed ${seed} (STORM_SEED=${seed} repeats this run)`);
  const random = seeded(seed);
  const pick = (list) => list[Math.floor(random() * list.length)];
  const page = await suite.browser.newPage();
  await itemEntryOf(page, '102', '7');
  await randomReplies(page, () => random() * 400);
  const deadline = Date.now() + 25000;
  const expected = [];
  const log = [];
  for (let round = 0; round < 3 && Date.now() < deadline - 8000; ++round) {
    if (round) await enterProduct(page, '7');
    let q = 1;
    let note = '';
    for (let step = 0; step < 12; ++step) {
      const r = random();
      if (r < 0.35) {
        await tapOn(page, plus);
        q = Math.min(q + 1, 300);
        log.push('+');
      } else if (r < 0.55) {
        await tapOn(page, minus);
        q = Math.max(q - 1, 1);
        log.push('-');
      } else if (r < 0.75) {
        const typed = String(1 + Math.floor(random() * 20));
        await typeInto(page, quantity, typed, { select: true, delay: 30 });
        q = Number(typed);
        log.push(`q=${typed}`);
      } else {
        const piece = pick(['sal', ' gelo', 'x', ' bem', 'ab']);
        await typeInto(page, ids.itemNote, piece, { delay: 30 });
        note += piece;
        log.push(`n+${piece}`);
      }
      await page.waitForTimeout(20 + random() * 150);
    }
    await tapOn(page, ids.itemConfirm);
    log.push('Confirma');
    expected.push({ quantity: q, note: note ? `${note}/` : '' });
    await page.waitForSelector(ids.productCode, { timeout: 10000 });
    await answered(page);
  }
  await page.unroute('**/event');
  await sendOrder(page);
  const stored = (await storedItems('102')).map(({ quantity: sq, note: sn }) => ({ quantity: sq, note: sn }));
  assert.deepEqual(stored, expected, `seed ${seed}: ${log.join(' ')}`);
  await page.close();
});
