// The table selection, the table options' tiles, the consumption list and the side menu in a phone's
// browser, on the demo data.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  demoServerForFile, ids, tiles, openPage, messageText, closeMessage, login, titleText, chooseTable, tapTile,
  menuItem, enterByCode,
} from './harness.mjs';

const suite = demoServerForFile('tables');
const shots = path.join(path.dirname(fileURLToPath(import.meta.url)), 'screenshots');

async function atTable(code, viewport) {
  const page = await suite.browser.newPage(viewport);
  await openPage(page, suite.server.url);
  await login(page, 'Ana Souza', '1234');
  await page.waitForSelector(ids.tableCode);
  await chooseTable(page, code);
  await page.waitForSelector(ids.optionsFrame);
  return page;
}

const box = (page, selector) => page.locator(selector).boundingBox();

test('the table code keeps a text keyboard and is named by its caption', async () => {
  const page = await suite.browser.newPage();
  await openPage(page, suite.server.url);
  await login(page, 'Ana Souza', '1234');
  await page.waitForSelector(ids.tableCode);
  assert.equal(await page.locator(ids.tableCode).getAttribute('aria-label'), 'Comanda/Mesa');
  assert.equal(await page.locator(ids.tableCode).getAttribute('inputmode'), null);
  assert.equal(await page.locator(ids.tableCode).getAttribute('type'), 'text');

  await page.fill(ids.tableCode, '15');
  await page.click(ids.tableClear);
  await page.waitForFunction((s) => document.querySelector(s).value === '', ids.tableCode);
  assert.equal(await titleText(page), 'Selecione a Mesa');
  await page.close();
});

test('an unknown table code is refused and changes nothing', async () => {
  const page = await atTable('3');
  await menuItem(page, 'Outra Mesa');
  await page.waitForSelector(ids.tableCode);
  await chooseTable(page, '999');
  assert.equal(await messageText(page), 'MESA/COMANDA Não cadastrada');
  await closeMessage(page);
  assert.equal(await page.locator(ids.tableCode).inputValue(), '999');
  assert.equal(await titleText(page), 'Mesa/Comanda: 3');
  assert.equal(await page.locator(ids.optionsFrame).count(), 0);
  // The table chosen before is still the session's: the menu reaches its options.
  await menuItem(page, 'Menu de Opções');
  await page.waitForSelector(ids.optionsFrame);
  await page.close();
});

for (const viewport of [{ width: 360, height: 640 }, { width: 390, height: 844 }]) {
const size = `${viewport.width}x${viewport.height}`;
test(`the tiles at ${size}: colours, sizes, captions that fit, whole tiles to tap`, async () => {
  const page = await atTable('12', viewport);
  await page.evaluate(() => document.fonts.ready);
  await fs.mkdir(shots, { recursive: true });
  await page.screenshot({ path: path.join(shots, `ordering-table-options-${size}.png`) });
  assert.equal(await titleText(page), 'Mesa/Comanda: 12');

  const colours = {
    'Cardápio': 'rgb(0, 158, 234)', 'Lançar pelo Código': 'rgb(55, 162, 128)', 'Favoritos': 'rgb(255, 106, 106)',
    'Enviar': 'rgb(113, 113, 255)', 'Consumo': 'rgb(128, 128, 128)', 'Fechar Conta': 'rgb(255, 137, 81)',
    'Trocar Mesa': 'rgb(240, 106, 180)', 'Sair': 'rgb(0, 128, 128)',
  };
  const boxes = {};
  for (const [caption, tile] of Object.entries(tiles)) {
    const b = await box(page, tile.panel);
    boxes[caption] = b;
    assert.equal(b.height, 86, caption);
    assert.ok(b.x >= 8 && b.x + b.width <= viewport.width - 6, `${caption} inside the screen`);
    assert.equal(await page.locator(tile.panel).evaluate((e) => getComputedStyle(e).backgroundColor), colours[caption]);
    assert.equal((await page.locator(tile.label).textContent()).trim(), caption);
    const fits = await page.locator(tile.label).evaluate((e) => e.scrollWidth <= e.clientWidth);
    assert.ok(fits, `${caption}'s caption is not cut`);
    // Every point of the tile is the icon's or the caption's: the whole tile is one target.
    const covered = await page.evaluate(({ panel, image, label, b }) => {
      for (const fx of [0.05, 0.5, 0.95]) {
        for (const fy of [0.05, 0.5, 0.7, 0.95]) {
          const el = document.elementFromPoint(b.x + b.width * fx, b.y + b.height * fy);
          const hit = el && el.closest(`${image}, ${label}`);
          if (!hit || !hit.closest(panel)) return false;
        }
      }
      return true;
    }, { ...tile, b });
    assert.ok(covered, `${caption}: a tap anywhere on the tile reaches its icon or caption`);
  }
  // Two tiles a row, narrow and wide alternating, rows apart.
  const rows = [['Cardápio', 'Lançar pelo Código'], ['Favoritos', 'Enviar'], ['Consumo', 'Fechar Conta'], ['Trocar Mesa', 'Sair']];
  rows.forEach(([a, b], i) => {
    assert.equal(Math.round(boxes[a].y), Math.round(boxes[b].y), `row ${i + 1}`);
    assert.ok(boxes[a].x + boxes[a].width <= boxes[b].x, `row ${i + 1} side by side`);
    if (i > 0) assert.ok(boxes[a].y >= boxes[rows[i - 1][0]].y + 86, `row ${i + 1} below`);
  });
  assert.ok(boxes['Cardápio'].width < boxes['Lançar pelo Código'].width);
  assert.ok(boxes['Favoritos'].width > boxes['Enviar'].width);
  // Everything fits above the fold.
  assert.ok(boxes['Sair'].y + 86 <= viewport.height);
  await page.close();
});
}

test('icon and caption of a tile do the same', async () => {
  for (const part of ['image', 'label']) {
    const page = await atTable('7');
    await tapTile(page, 'Favoritos', part);
    assert.equal(await messageText(page), 'Favoritos não Disponível');
    await closeMessage(page);
    assert.ok(await page.locator(ids.optionsFrame).isVisible());

    await tapTile(page, 'Consumo', part);
    await page.waitForSelector(ids.consumptionFrame);
    assert.equal(await page.locator(ids.consumptionLines).count(), 0);
    assert.equal((await page.locator(ids.consumptionTotal).textContent()).trim(), 'R$0,00');
    await page.click(ids.consumptionOk);
    await page.waitForSelector(ids.optionsFrame);

    await tapTile(page, 'Trocar Mesa', part);
    await page.waitForSelector(ids.tableCode);
    assert.equal(await page.locator(ids.tableCode).inputValue(), '');
    assert.equal(await titleText(page), 'Mesa/Comanda: 7');
    await page.close();
  }
});

test('the side menu: its icon, its ten items, and closing', async () => {
  const page = await atTable('4');
  const icon = await box(page, ids.menuIcon);
  assert.ok(icon.width >= 44 && icon.height >= 44, 'icon big enough to tap');
  assert.equal(await page.locator(ids.menu).count(), 0);
  await page.click(ids.menuIcon);
  await page.waitForSelector(ids.menu);
  await page.waitForTimeout(300);   // the slide-in
  await page.screenshot({ path: path.join(shots, 'ordering-menu-390x844.png') });
  const items = (await page.locator(ids.menuItems).allTextContents()).map((t) => t.trim());
  assert.deepEqual(items, ['Menu de Opções', 'Cardápio', 'Lançar por Código', 'Favoritos', 'Enviar Pedido',
    'Consultar Consumo', 'Fechar Conta', 'Outra Mesa', 'Cancelar Item', 'Fechar Menu']);
  for (const li of await page.locator(ids.menuItems).all()) assert.ok((await li.boundingBox()).height >= 44);

  await menuItem(page, 'Cancelar Item');
  await page.waitForTimeout(200);
  assert.equal(await page.locator(ids.menu).count(), 1, '"Cancelar Item" leaves it open');
  await menuItem(page, 'Fechar Menu');
  await page.waitForSelector(ids.menu, { state: 'detached' });
  // The icon opens and closes it.
  await page.click(ids.menuIcon);
  await page.waitForSelector(ids.menu);
  await page.click(ids.menuIcon);
  await page.waitForSelector(ids.menu, { state: 'detached' });

  await menuItem(page, 'Consultar Consumo');
  await page.waitForSelector(ids.consumptionFrame);
  assert.equal(await page.locator(ids.menu).count(), 0);
  await menuItem(page, 'Outra Mesa');
  await page.waitForSelector(ids.tableCode);
  assert.ok(await page.locator(ids.tableCode).evaluate((e) => e === document.activeElement), 'code focused');
  await page.close();
});

test('"Sair" keeps the menu icon, and the menu reaches the table without a new login', async () => {
  const page = await atTable('6');
  await tapTile(page, 'Sair');
  await page.waitForSelector(ids.enter);
  assert.equal(await titleText(page), 'Mesa/Comanda: 6');
  assert.ok(await page.locator(ids.menuIcon).isVisible());
  await menuItem(page, 'Menu de Opções');
  await page.waitForSelector(ids.optionsFrame);
  assert.equal(await titleText(page), 'Mesa/Comanda: 6');
  await page.close();
});

test('the consumption list at 360x640: lines wrap whole, the total and "OK" stay in view', async () => {
  const viewport = { width: 360, height: 640 };
  const page = await atTable('10', viewport);
  await tapTile(page, 'Lançar pelo Código');
  await page.waitForSelector(ids.productCode);
  await enterByCode(page, '7', { quantity: '2' });
  await enterByCode(page, '18');
  await enterByCode(page, '16', { options: ['2 - Vodka', '4 - Dose extra'] });
  await enterByCode(page, '4', { quantity: '3' });
  await enterByCode(page, '12');
  await enterByCode(page, '24');
  await menuItem(page, 'Consultar Consumo');
  await page.waitForSelector(ids.consumptionFrame);
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: path.join(shots, 'ordering-consumption-360x640.png') });

  const lines = (await page.locator(ids.consumptionLines).allTextContents()).map((t) => t.trim());
  assert.equal(lines.length, 6);
  assert.match(lines[0], /^7 - Suco de Laranja 400ml \[ QTD: 2,00 X R\$ [\d.]+,\d\d = R\$ [\d.]+,\d\d \]$/);
  assert.match(lines[2], /^16 - Caipirinha de Limão \[ QTD: 1,00 X R\$ 30,00 = R\$ 30,00 \]$/);
  assert.match((await page.locator(ids.consumptionTotal).textContent()).trim(), /^R\$[\d.]+,\d\d$/);
  for (const li of await page.locator(ids.consumptionLines).all()) {
    assert.ok(await li.evaluate((e) => e.scrollWidth <= e.clientWidth), 'a line wraps instead of being cut');
  }
  const ok = await box(page, ids.consumptionOk);
  assert.ok(ok.height >= 44 && ok.y + ok.height <= viewport.height, '"OK" whole on a small phone');
  const total = await box(page, ids.consumptionTotal);
  assert.ok(total.x + total.width <= viewport.width && total.y >= 45);
  // The list scrolls under the header and above the total.
  const list = await box(page, '#pBody-FrameConsultaConsumo-UnimListProdutos');
  assert.ok(list.y >= 45 && list.y + list.height <= total.y);
  await page.click(ids.consumptionOk);
  await page.waitForSelector(ids.optionsFrame);
  await page.close();
});
