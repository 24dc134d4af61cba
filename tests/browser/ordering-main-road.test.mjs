// The main road of a table, in a phone's browser on the demo data with the demo printers on a private
// spooler: pick the table, enter items from the menu and by code, send them to the kitchen, see them in
// the consumption list, send one more, close the account.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import {
  demoServerForFile, ids, openPage, messageText, closeMessage, login, titleText, chooseTable, tapTile, menuItem,
  tapLine, enterByCode, addDemoQueues, spooledJobs, newJobs, runSql,
} from './harness.mjs';

const suite = demoServerForFile('main-road');

before(async () => {
  await addDemoQueues();
});

test('a table from its first item to its closed account', async () => {
  const page = await suite.browser.newPage();
  await openPage(page, suite.server.url);
  await login(page, 'Ana Souza', '1234');
  await page.waitForSelector(ids.tableCode);
  await chooseTable(page, '12');
  await page.waitForSelector(ids.optionsFrame);
  assert.equal(await titleText(page), 'Mesa/Comanda: 12');

  // Two items from the menu, two levels deep; one by code with a size, an add-on and a note.
  await tapTile(page, 'Cardápio');
  await page.waitForSelector(ids.categoryLines);
  const categories = (await page.locator(ids.categoryLines).allTextContents()).map((t) => t.trim());
  const bebidas = categories.find((l) => / - Bebidas$/.test(l));
  const pratos = categories.find((l) => / - Pratos$/.test(l));
  assert.ok(bebidas && pratos, categories.join(' | '));
  await tapLine(page, ids.categoryLines, bebidas);
  await page.waitForFunction((s) => [...document.querySelectorAll(s)].some((e) => / - Sucos$/.test(e.textContent.trim())), ids.categoryLines);
  const sucos = (await page.locator(ids.categoryLines).allTextContents()).map((t) => t.trim()).find((l) => / - Sucos$/.test(l));
  await tapLine(page, ids.categoryLines, sucos);
  await page.waitForSelector(ids.productLines);
  const suco = (await page.locator(ids.productLines).allTextContents()).map((t) => t.trim()).find((l) => l.startsWith('7 - '));
  await tapLine(page, ids.productLines, suco);
  await page.waitForSelector(ids.itemConfirm);
  await page.click(ids.itemConfirm);
  await page.waitForSelector(ids.categoryLines);
  assert.ok(await page.locator(ids.categoryLines).filter({ hasText: / - Bebidas$/ }).count(), 'back at the root categories');

  await tapLine(page, ids.categoryLines, pratos);
  await page.waitForFunction((s) => [...document.querySelectorAll(s)].some((e) => / - Carnes$/.test(e.textContent.trim())), ids.categoryLines);
  const carnes = (await page.locator(ids.categoryLines).allTextContents()).map((t) => t.trim()).find((l) => / - Carnes$/.test(l));
  await tapLine(page, ids.categoryLines, carnes);
  await page.waitForSelector(ids.productLines);
  const file = (await page.locator(ids.productLines).allTextContents()).map((t) => t.trim()).find((l) => l.startsWith('18 - '));
  await tapLine(page, ids.productLines, file);
  await page.waitForSelector(ids.itemConfirm);
  await page.click(ids.itemConfirm);
  await page.waitForSelector(ids.categoryLines);

  await menuItem(page, 'Lançar por Código');
  await page.waitForSelector(ids.productCode);
  await enterByCode(page, '16', { options: ['2 - Vodka', '4 - Dose extra'], note: 'Pouco gelo' });

  // "Enviar": the kitchen and the bar get exactly these three items.
  let spooled = await spooledJobs();
  await menuItem(page, 'Menu de Opções');
  await page.waitForSelector(ids.optionsFrame);
  await tapTile(page, 'Enviar');
  assert.equal(await messageText(page), 'Pedido Enviado com Sucesso!');
  await closeMessage(page);
  await page.waitForSelector(ids.tableCode);
  assert.equal(await titleText(page), '');
  assert.equal(await page.locator(ids.tableCode).inputValue(), '');
  assert.ok(await page.locator(ids.tableCode).evaluate((e) => e === document.activeElement), 'code focused');
  let jobs = await newJobs(spooled);
  const kitchen = jobs.map((j) => j.text).join('\n');
  assert.ok(jobs.length >= 1, 'tickets printed');
  assert.ok(jobs.every((j) => j.queue === 'COZINHA' || j.queue === 'BAR'), jobs.map((j) => j.queue).join());
  for (const name of ['Suco de Laranja', 'Parmegiana', 'Caipirinha']) {
    assert.equal(kitchen.split(name).length - 1, 1, `${name} printed once:\n${kitchen}`);
  }
  for (const detail of ['Vodka', 'Dose extra', 'Pouco gelo']) assert.ok(kitchen.includes(detail), `${detail} on the ticket:\n${kitchen}`);
  assert.ok(jobs.filter((j) => j.text.includes('Caipirinha')).every((j) => j.queue === 'BAR'), 'the drink goes to the bar');
  assert.ok(jobs.filter((j) => j.text.includes('Parmegiana')).every((j) => j.queue === 'COZINHA'), 'the dish to the kitchen');

  // The same table again: the stored items in "Consumo".
  await chooseTable(page, '12');
  await page.waitForSelector(ids.optionsFrame);
  await tapTile(page, 'Consumo');
  await page.waitForSelector(ids.consumptionFrame);
  const lines = (await page.locator(ids.consumptionLines).allTextContents()).map((t) => t.trim());
  assert.equal(lines.length, 3, lines.join('\n'));
  assert.match(lines[0], /^7 - Suco de Laranja 400ml \[ QTD: 1,00 X R\$ \d+,\d\d = R\$ \d+,\d\d \]$/);
  assert.match(lines[1], /^18 - Filé à Parmegiana \[ QTD: 1,00 X R\$ [\d.]+,\d\d = R\$ [\d.]+,\d\d \]$/);
  assert.match(lines[2], /^16 - Caipirinha de Limão \[ QTD: 1,00 X R\$ 30,00 = R\$ 30,00 \]$/);
  const total = (await page.locator(ids.consumptionTotal).textContent()).trim();
  assert.match(total, /^R\$[\d.]+,\d\d$/);
  await page.click(ids.consumptionOk);
  await page.waitForSelector(ids.optionsFrame);

  // One more item, and "Enviar" prints only it.
  await tapTile(page, 'Lançar pelo Código');
  await page.waitForSelector(ids.productCode);
  await enterByCode(page, '19');
  spooled = await spooledJobs();
  await menuItem(page, 'Enviar Pedido');
  assert.equal(await messageText(page), 'Pedido Enviado com Sucesso!');
  await closeMessage(page);
  await page.waitForSelector(ids.tableCode);
  jobs = await newJobs(spooled);
  const second = jobs.map((j) => j.text).join('\n');
  assert.ok(second.includes('Frango Grelhado'), second);
  for (const name of ['Suco de Laranja', 'Parmegiana', 'Caipirinha']) assert.ok(!second.includes(name), `${name} not again`);
  assert.equal(await page.locator(ids.menu).count(), 0, 'the menu closed');

  // "Fechar Conta": the bill on the cash desk's printer with all four items.
  await chooseTable(page, '12');
  await page.waitForSelector(ids.optionsFrame);
  spooled = await spooledJobs();
  await tapTile(page, 'Fechar Conta');
  assert.equal(await messageText(page), 'Conta Fechada com Sucesso!');
  await closeMessage(page);
  assert.ok(await page.locator(ids.tableCode).isVisible());
  assert.equal(await titleText(page), 'Mesa/Comanda: 12');
  jobs = await newJobs(spooled);
  assert.equal(jobs.length, 1, jobs.map((j) => j.queue).join());
  assert.equal(jobs[0].queue, 'CAIXA_1');
  for (const name of ['Suco de Laranja', 'Parmegiana', 'Caipirinha', 'Frango Grelhado']) {
    assert.ok(jobs[0].text.includes(name), `${name} on the bill:\n${jobs[0].text}`);
  }
  const [row] = (await runSql(suite.database, "SELECT SITUACAO_MESA FROM MESA WHERE CODIGO_MESA = '12';")).match(/\bX\b/) ?? [];
  assert.equal(row, 'X');
  await page.close();
});

test('a tap on "Enviar" that the phone sends twice records and prints once', async () => {
  const page = await suite.browser.newPage();
  await openPage(page, suite.server.url);
  await login(page, 'Bruno Lima', 'abc');
  await page.waitForSelector(ids.tableCode);
  await chooseTable(page, '13');
  await page.waitForSelector(ids.optionsFrame);
  await tapTile(page, 'Lançar pelo Código');
  await page.waitForSelector(ids.productCode);
  await enterByCode(page, '18');
  await menuItem(page, 'Menu de Opções');
  await page.waitForSelector(ids.optionsFrame);

  // The tap's request goes out twice with the same event number, as after a lost answer; the page
  // gets the second answer.
  const posts = [];
  await page.route('**/event', async (route) => {
    const body = route.request().postData() ?? '';
    if (!body.includes('UnimContainerPanel3')) return route.continue();
    posts.push(body);
    await route.fetch();
    posts.push(body);
    return route.fulfill({ response: await route.fetch() });
  });
  const spooled = await spooledJobs();
  await tapTile(page, 'Enviar');
  assert.equal(await messageText(page), 'Pedido Enviado com Sucesso!');
  await page.unroute('**/event');
  await closeMessage(page);
  await page.waitForSelector(ids.tableCode);
  assert.equal(posts.length, 2);

  const jobs = await newJobs(spooled);
  const text = jobs.map((j) => j.text).join('\n');
  assert.equal(text.split('Parmegiana').length - 1, 1, `printed once:\n${text}`);
  const out = await runSql(suite.database,
    "SELECT COUNT(*) AS N FROM PEDIDO_PRODUTO I JOIN PEDIDO P ON P.CODIGO_EMPRESA = I.CODIGO_EMPRESA " +
    "AND P.CODIGO_PEDIDO = I.CODIGO_PEDIDO WHERE P.CODIGO_MESA = '13';\n" +
    "SELECT COUNT(*) AS H FROM PEDIDO WHERE CODIGO_MESA = '13';");
  assert.match(out, /N\s*=*\s*1\b/, out);
  assert.match(out, /H\s*=*\s*1\b/, out);
  await page.close();
});
