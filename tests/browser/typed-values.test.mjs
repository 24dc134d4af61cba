// What a phone types into the number and date fields, on both servers at once (one demo database): an item's
// quantity typed with a decimal comma in a Brazilian phone and in an English one, a text that is no number
// refused with a message; a report date cleared before "Consultar"; the sales result's look.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  createDemoDatabase, makeWorkingFolder, startServer, launchBrowser, ids, openPage, login, alertText, closeMessage,
  chooseTable, tapTile, consumptionLines,
} from './harness.mjs';
import { reportsBinary, openReports, reportsLogin, waitForScreen, openMenuItem, gridCells, rids } from './reports-harness.mjs';

const suite = { ordering: null, reports: null, browser: null };

before(async () => {
  const database = await createDemoDatabase('typed-values');
  const [orderingDir, reportsDir] = await Promise.all([makeWorkingFolder(database), makeWorkingFolder(database)]);
  [suite.ordering, suite.reports, suite.browser] = await Promise.all([
    startServer(orderingDir), startServer(reportsDir, { binary: reportsBinary() }), launchBrowser()]);
});

after(async () => {
  await suite.browser?.close();
  for (const server of [suite.ordering, suite.reports]) {
    const code = await server?.stop();
    assert.equal(code, 0, `server exit (sanitizers report here):\n${server?.output()}`);
  }
});

// A page of the phone's browser in the given language: its number formats and the language it asks for.
async function pageIn(locale) {
  const page = await suite.browser.newPage();
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Emulation.setLocaleOverride', { locale });
  await page.setExtraHTTPHeaders({ 'Accept-Language': locale });
  return page;
}

// Types into a field key by key, as a phone's keyboard does (not by setting its value).
async function typeInto(page, selector, text) {
  await page.fill(selector, '');
  await page.locator(selector).pressSequentially(text);
}

const quantity = '#pBody-FrameLancarProduto-EditQuantidade';
const money = (text) => Number(text.replace(/\./g, '').replace(',', '.'));

for (const [locale, table] of [['pt-BR', '14'], ['en-US', '15']]) {
  test(`a quantity typed "1,5" on a ${locale} phone is one and a half; a text that is no number is refused`, async () => {
    const page = await pageIn(locale);
    assert.equal(await page.evaluate(() => new Intl.NumberFormat().resolvedOptions().locale), locale);
    await openPage(page, suite.ordering.url);
    await login(page, 'Ana Souza', '1234');
    await page.waitForSelector(ids.tableCode);
    await chooseTable(page, table);
    await page.waitForSelector(ids.optionsFrame);
    await tapTile(page, 'Lançar pelo Código');
    await page.fill(ids.productCode, '7');
    await page.click(ids.productCodeConfirm);
    await page.waitForSelector(ids.itemConfirm);
    assert.equal(await page.locator(quantity).getAttribute('inputmode'), 'decimal');

    await typeInto(page, quantity, '1,5');
    await page.click(ids.itemConfirm);
    await page.waitForSelector(ids.productCode);

    const lines = await consumptionLines(page);
    assert.equal(lines.length, 1, lines.join(' | '));
    const m = /^7 - Suco de Laranja 400ml \[ QTD: 1,50 X R\$ ([\d.]+,\d\d) = R\$ ([\d.]+,\d\d) \]$/.exec(lines[0]);
    assert.ok(m, lines[0]);
    assert.equal(money(m[2]), Math.round(money(m[1]) * 150) / 100, lines[0]);

    // No number: a message names the field, and the item stays on the screen with what was typed.
    await page.click(ids.consumptionOk);
    await page.waitForSelector(ids.optionsFrame);
    await tapTile(page, 'Lançar pelo Código');
    await page.fill(ids.productCode, '7');
    await page.click(ids.productCodeConfirm);
    await page.waitForSelector(ids.itemConfirm);
    await typeInto(page, quantity, '1,5 kg');
    await page.click(ids.itemConfirm);
    assert.equal(await alertText(page), 'Quantidade: "1,5 kg" não é um número.');
    await closeMessage(page);
    assert.equal(await page.locator(quantity).inputValue(), '1,5 kg');
    assert.ok(await page.locator(ids.itemConfirm).isVisible(), 'still on the item');
    await page.close();
  });
}

const sales = '#UnimPanelPrincipal-FrameVendaPorPeriodo-';
const isoToday = () => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};

async function reportsPage() {
  const page = await pageIn('pt-BR');
  await openReports(page, suite.reports.url);
  await reportsLogin(page, 'Ana Souza', '1234');
  await waitForScreen(page, 'FrameOpcoes');
  return page;
}

test('a report date cleared before "Consultar" runs no report and says which date to give', async () => {
  const page = await reportsPage();
  for (const [menu, screen, picker, message] of [
    ['Vendas por Periodo', 'FrameVendaPorPeriodo', 'EditDataFinal', 'Informe uma Data Final válida!'],
    ['Movimentação de Caixa', 'FrameMovimentacaoCaixa', 'EditDataInicial', 'Informe uma Data Inicial válida!'],
  ]) {
    await openMenuItem(page, menu);
    await waitForScreen(page, screen);
    const field = `#UnimPanelPrincipal-${screen}-${picker}`;
    await page.fill(field, '');
    await page.click(`#UnimPanelPrincipal-${screen}-UnimBitBtnConsultarVendas`);
    assert.equal((await page.locator(rids.messageText).textContent({ timeout: 10000 })).trim(), message);
    await closeMessage(page);
    await waitForScreen(page, screen);
    assert.equal(await page.locator(field).inputValue(), '', 'the picker stays empty');
  }
  await page.close();
});

test('sales of one customer on a grey screen, a 16 px grid and the result caption at 20 px beside the total', async () => {
  const page = await reportsPage();
  await openMenuItem(page, 'Vendas por Periodo');
  await waitForScreen(page, 'FrameVendaPorPeriodo');
  await page.fill(`${sales}EditDataInicial`, isoToday().replace(/-\d\d$/, '-01'));
  await page.selectOption(`${sales}EditCodigo_Cliente`, { label: '1 - CONSUMIDOR FINAL' });
  await page.click(`${sales}UnimBitBtnConsultarVendas`);
  await waitForScreen(page, 'FrameResultadoVendaPorPeriodo');
  const grid = await gridCells(page, 'UnimPanelPrincipal-FrameResultadoVendaPorPeriodo-UnimDBGridVendaPorPeriodo');
  assert.ok(grid.rows.every((r) => r[2] === '1'), 'only customer 1');
  // The result's own look: a grey screen and a 16-pixel grid.
  const screen = page.locator('#UnimPanelPrincipal-FrameResultadoVendaPorPeriodo');
  assert.equal(await screen.evaluate((e) => getComputedStyle(e).backgroundColor), 'rgb(160, 160, 160)');
  const cells = page.locator('#UnimPanelPrincipal-FrameResultadoVendaPorPeriodo-UnimDBGridVendaPorPeriodo :is(th, td)');
  assert.deepEqual([...new Set(await cells.evaluateAll((all) => all.map((e) => getComputedStyle(e).fontSize)))], ['16px']);
  const shots = path.join(path.dirname(fileURLToPath(import.meta.url)), 'screenshots');
  await fs.mkdir(shots, { recursive: true });
  for (const viewport of [{ width: 360, height: 640 }, { width: 390, height: 844 }]) {
    await page.setViewportSize(viewport);
    await page.screenshot({ path: path.join(shots, `sales-result-${viewport.width}x${viewport.height}.png`) });
  }

  const panel = '#UnimPanelPrincipal-FrameResultadoVendaPorPeriodo-UnimPanel3-';
  const caption = page.locator(`${panel}UnimLabel1`);
  assert.equal((await caption.textContent()).trim(), 'Total das Vendas:');
  assert.equal(await caption.evaluate((e) => getComputedStyle(e).fontSize), '20px');
  // The caption is read whole beside the total.
  assert.ok(await caption.evaluate((e) => e.scrollWidth <= e.clientWidth), 'caption not cut');
  const [c, t] = [await caption.boundingBox(), await page.locator(`${panel}UnimLabelTotal_Pedido`).boundingBox()];
  assert.ok(c.x + c.width <= t.x + 1, 'caption and total side by side');
  await page.close();
});
