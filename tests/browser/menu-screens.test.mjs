// The menu's screens in a phone's browser, on the demo data: the category and product lists (a long one
// scrolls and every line can be tapped), product by code on the number pad, and item entry, whose
// controls are all big enough to tap and fit the screen at both phone sizes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  demoServerForFile, ids, openPage, messageText, closeMessage, login, chooseTable, tapTile, tapLine, runSql, answered,
} from './harness.mjs';

const suite = demoServerForFile('menu');
const many = 300;

// A category of many products, at the root of the menu: added once, before the first table is chosen.
let added;
function addManyProducts() {
  added ??= insertManyProducts();
  return added;
}

async function insertManyProducts() {
  const rows = [`INSERT INTO CATEGORIA (CODIGO_CATEGORIA, NOME_CATEGORIA) VALUES (90, 'Adega Completa');`,
    'INSERT INTO CATEGORIA_REF (CODIGO_CATEG_PAI, CODIGO_CATEG_FILHO) VALUES (0, 90);'];
  for (let i = 1; i <= many; i++) {
    rows.push(`INSERT INTO PRODUTO (CODIGO_PRODUTO, NOME_PRODUTO, CODIGO_CATEGORIA, ATIVO_PRODUTO) VALUES (${1000 + i}, 'Vinho ${i}', 90, 'S');`);
    rows.push(`INSERT INTO PRODUTO_EMPRESA (CODIGO_EMPRESA, CODIGO_PRODUTO, VALORVENDA_PRODUTO) VALUES (1, ${1000 + i}, ${50 + i});`);
  }
  await runSql(suite.database, rows.join('\n'));
}

// A new phone at table 12's options.
async function atTable(viewport) {
  await addManyProducts();
  const page = await suite.browser.newPage(viewport);
  await openPage(page, suite.server.url);
  await login(page, 'Ana Souza', '1234');
  await page.waitForSelector(ids.tableCode);
  await chooseTable(page, '12');
  await page.waitForSelector(ids.optionsFrame);
  return page;
}

// Every tappable control and input of a screen: at least 44 px each way and inside the screen's width.
async function assertTapTargets(page, frame, width) {
  const boxes = await page.$$eval(`${frame} :is(button, input, select, textarea, li [role=button])`, (els) =>
    els.map((e) => { const r = e.getBoundingClientRect(); return { id: e.id || e.textContent.trim(), x: r.x, w: r.width, h: r.height }; }));
  assert.ok(boxes.length > 0, `${frame} has controls`);
  for (const b of boxes) {
    assert.ok(b.h >= 44 && b.w >= 44, `${b.id} is ${b.w}x${b.h}`);
    assert.ok(b.x >= 0 && b.x + b.w <= width, `${b.id} inside the screen`);
  }
  const sideways = await page.$eval(frame, (e) => e.scrollWidth - e.clientWidth);
  assert.ok(sideways <= 0, `${frame} does not scroll sideways (${sideways} px)`);
}

for (const viewport of [{ width: 360, height: 640 }, { width: 390, height: 844 }]) {
  const size = `${viewport.width}x${viewport.height}`;

  test(`categories, an empty category, a long product list and item entry at ${size}`, async () => {
    const page = await atTable(viewport);
    await tapTile(page, 'Cardápio');
    await page.waitForSelector(ids.categoryLines);
    await assertTapTargets(page, '#pBody-FrameListaCategorias', viewport.width);

    await tapLine(page, ids.categoryLines, '1 - Bebidas');
    await page.waitForSelector(`${ids.categoryLines}:has-text("14 - Vinhos")`);
    await tapLine(page, ids.categoryLines, '14 - Vinhos');
    assert.equal(await messageText(page), 'Categoria não possui Produtos');
    await closeMessage(page);
    await page.waitForSelector(`${ids.categoryLines}:has-text("90 - Adega Completa")`);
    assert.equal(await page.locator(ids.categoryLines).count(), 5, 'the root categories again');

    // Many products: the list scrolls inside the screen, and its last line opens item entry.
    await tapLine(page, ids.categoryLines, '90 - Adega Completa');
    await page.waitForSelector(ids.productLines);
    assert.equal(await page.locator(ids.productLines).count(), many);
    const list = '#pBody-FrameListaProdutos-UnimListProdutos';
    const { scroll, client, bottom } = await page.$eval(list, (e) => ({
      scroll: e.scrollHeight, client: e.clientHeight, bottom: e.getBoundingClientRect().bottom }));
    assert.ok(scroll > client * 10, 'the lines scroll within the list');
    assert.ok(bottom <= viewport.height + 1, 'the list ends at the bottom of the screen');
    await assertTapTargets(page, '#pBody-FrameListaProdutos', viewport.width);
    const last = page.locator(ids.productLines).last();
    await last.scrollIntoViewIfNeeded();
    assert.equal((await last.textContent()).trim(), `${1000 + many} - Vinho ${many} - VALOR: ${50 + many},00`);
    await last.click();
    await page.waitForSelector(ids.itemConfirm);
    assert.equal((await page.locator('#pBody-FrameLancarProduto-UnimLabelNome_Produto').textContent()).trim(), `Vinho ${many}`);
    await assertTapTargets(page, ids.itemFrame, viewport.width);
    await page.close();
  });

  test(`product by code on the number pad, and item entry with options at ${size}`, async () => {
    const page = await atTable(viewport);
    await tapTile(page, 'Lançar pelo Código');
    await page.waitForSelector(ids.productCode);
    assert.equal(await page.locator(ids.productCode).getAttribute('inputmode'), 'numeric');
    assert.equal(await page.locator(ids.productCode).getAttribute('aria-label'), 'Código Produto');
    await assertTapTargets(page, '#pBody-FrameCodigoProduto', viewport.width);

    await page.fill(ids.productCode, '16a');
    await page.click(ids.productCodeConfirm);
    assert.equal(await messageText(page), 'Produto Não Encontrado');
    await closeMessage(page);
    await page.fill(ids.productCode, '016');
    await page.click(ids.productCodeConfirm);
    await page.waitForSelector(ids.itemConfirm);

    for (const [selector, name] of [[ids.itemNote, 'Observações'], [ids.itemOption, 'Opcionais'],
      ['#pBody-FrameLancarProduto-EditQuantidade', 'Quantidade']])
      assert.equal(await page.locator(selector).getAttribute('aria-label'), name);
    for (const option of ['2 - Vodka', '4 - Dose extra']) {
      await page.selectOption(ids.itemOption, { label: option });
      await page.click(ids.itemAddOption);
      await page.waitForFunction((o) => document.querySelector('#pBody-FrameLancarProduto-pHeader-UnimDBGrid1').textContent.includes(o),
        option.replace(/^\d+ - /, ''));
    }
    // The grid of options sits below the inputs and shows both rows whole.
    const grid = await page.locator('#pBody-FrameLancarProduto-pHeader').boundingBox();
    const add = await page.locator(ids.itemAddOption).boundingBox();
    assert.ok(grid.y >= add.y + add.height, 'the option grid does not cover the inputs');
    assert.equal(await page.locator('#pBody-FrameLancarProduto-pHeader-UnimDBGrid1 tbody tr').count(), 2);
    await assertTapTargets(page, ids.itemFrame, viewport.width);

    // Minus and plus at their bounds.
    const quantity = '#pBody-FrameLancarProduto-EditQuantidade';
    await page.click('#pBody-FrameLancarProduto-UnimBitBtnMenos');
    await answered(page);
    assert.equal(await page.locator(quantity).inputValue(), '1');
    await page.fill(quantity, '299.5');
    await page.click('#pBody-FrameLancarProduto-UnimBitBtnMais');
    await page.waitForFunction((s) => document.querySelector(s).value === '300', quantity);
    await page.click('#pBody-FrameLancarProduto-UnimBitBtnMais');
    await answered(page);
    assert.equal(await page.locator(quantity).inputValue(), '300');

    await page.fill(quantity, '2');
    await page.fill(ids.itemNote, 'Pouco gelo');
    await page.click(ids.itemConfirm);
    await page.waitForSelector(ids.productCode);
    assert.equal(await page.locator(ids.productCode).inputValue(), '');
    // The field takes the focus once the page has settled.
    await page.waitForFunction((id) => document.activeElement?.id === id, ids.productCode.slice(1), { timeout: 5000 });
    await page.close();
  });
}
