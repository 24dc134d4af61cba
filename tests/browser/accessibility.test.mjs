// Every screen of both servers checked by axe-core at 390x844 against the WCAG 2.2 A and AA rules, plus
// landmarks and dialog names; the keyboard reaches and works what a tap works; Enter in an edit does what
// its confirm button does; a message box holds Tab and Escape closes the side menu.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import { createRequire } from 'node:module';
import {
  demoServerForFile, ids, openPage, login, chooseTable, tapTile, menuItem, tapLine, closeMessage, titleText, tiles,
  messageText,
} from './harness.mjs';
import {
  reportsServerForFile, openReports, reportsLogin, waitForScreen, openMenuItem, rids, tiles as reportTiles,
  gridCells,
} from './reports-harness.mjs';

const ordering = demoServerForFile('a11y-ordering');
const reports = reportsServerForFile('a11y-reports');

const axeSource = await fs.readFile(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// Colours that the screens' design gives, kept although their text falls below the contrast ratio:
// background -> the text colours it carries. Nothing else may fail the contrast check.
const designColours = new Map([
  // the table options' tiles, white captions (the other tiles' colours pass)
  ...['#009eea', '#ff6a6a', '#7171ff', '#808080', '#ff8951', '#f06ab4'].map((c) => [c, ['#ffffff']]),
  // the reports options' tiles, white captions (the other tiles' colours pass)
  ...['#00aced', '#ff5454', '#8080ff', '#fabb3d', '#79c447', '#808080', '#ff8000'].map((c) => [c, ['#ffffff']]),
  // the login button's orange class, white caption
  ['#f0ad4e', ['#ffffff']],
]);

function designContrast(node) {
  const data = node.any.find((c) => c.id === 'color-contrast')?.data;
  return !!data && (designColours.get(data.bgColor) || []).includes(data.fgColor);
}

// The violations on the page as it stands: "rule: target (detail)" lines.
async function violations(page) {
  if (!(await page.evaluate(() => !!window.axe))) await page.evaluate(axeSource);
  const result = await page.evaluate(() => window.axe.run(document, {
    runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'] },
    rules: { region: { enabled: true }, 'landmark-one-main': { enabled: true }, 'aria-dialog-name': { enabled: true } },
    resultTypes: ['violations'],
  }));
  const lines = [];
  for (const v of result.violations) {
    for (const node of v.nodes) {
      if (v.id === 'color-contrast' && designContrast(node)) continue;
      const data = node.any.find((c) => c.data)?.data;
      const detail = data && data.contrastRatio ? ` (${data.fgColor} on ${data.bgColor}: ${data.contrastRatio})` : '';
      lines.push(`${v.id}: ${node.target.join(' ')}${detail}`);
    }
  }
  return lines;
}

// What acts on a tap but is no button that Tab reaches: every element that posts an event is a native
// button or has the button role and a place in the tab order, unless it only repeats a neighbour's tap and
// is hidden from screen readers.
async function unreachable(page) {
  return page.evaluate(() => [...document.querySelectorAll('#root [hx-post]')]
    .filter((el) => el.tagName !== 'BUTTON' && el.getAttribute('aria-hidden') !== 'true')
    .filter((el) => el.getAttribute('role') !== 'button' || el.tabIndex < 0)
    .map((el) => `keyboard: ${el.id || el.textContent.trim()}`));
}

// Runs axe on the screen as it stands and adds what it finds under the screen's name.
function checker(page) {
  const found = [];
  return {
    found,
    async check(screen) {
      // Colours are read once the fonts are in and the boxes and menus have ended their entrance.
      await page.evaluate(() => document.fonts.ready);
      await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
      for (const line of [...await violations(page), ...await unreachable(page)]) found.push(`${screen}: ${line}`);
    },
  };
}

// The ids (or texts) of the elements that Tab walks through, from the top of the page, once round.
async function tabWalk(page, presses = 40) {
  await page.evaluate(() => document.activeElement?.blur());
  const seen = [];
  for (let i = 0; i < presses; i++) {
    await page.keyboard.press('Tab');
    seen.push(await page.evaluate(() => {
      const el = document.activeElement;
      return el && el !== document.body ? el.id || el.textContent.trim() : '';
    }));
  }
  return seen;
}

// Keys go to a new screen once htmx has settled it (until then its controls answer neither taps nor keys).
async function focusSettled(page, locator) {
  await page.waitForFunction(() => !document.querySelector('.htmx-request, .htmx-settling, .htmx-added'));
  await (typeof locator === 'string' ? page.locator(locator) : locator).focus();
}

// Posts of events, each as the server sees it: control, event, argument and the posted values.
function recordPosts(page) {
  const posts = [];
  page.on('request', (req) => {
    if (!req.url().endsWith('/event')) return;
    const p = new URLSearchParams(req.postData() || '');
    p.delete('_n');
    posts.push(Object.fromEntries(p));
  });
  return posts;
}

test('every screen of the ordering server passes axe', async () => {
  const page = await ordering.browser.newPage();
  const { found, check } = checker(page);
  await openPage(page, ordering.server.url);
  await check('login');
  await login(page, 'Ana Souza', 'errada');
  await page.waitForSelector(ids.ok);
  await check('login, message');
  // An error's box differs from a message's in its colours alone.
  await page.evaluate(() => document.querySelector('.w-modal').classList.add('w-alert'));
  await check('login, error box');
  await page.evaluate(() => document.querySelector('.w-modal').classList.remove('w-alert'));
  await closeMessage(page);
  await login(page, 'Ana Souza', '1234');
  await page.waitForSelector(ids.tableCode);
  await check('table selection');
  await chooseTable(page, '5');
  await check('table options');
  await page.click(ids.menuIcon);
  await page.waitForSelector(ids.menu);
  await check('side menu');
  await page.click(ids.menuIcon);
  await page.locator(ids.menu).waitFor({ state: 'detached' });
  await tapTile(page, 'Cardápio');
  await page.waitForSelector(ids.categoryLines);
  await check('categories');
  await tapLine(page, ids.categoryLines, (await page.locator(ids.categoryLines).allTextContents()).map((t) => t.trim()).find((l) => / - Bebidas$/.test(l)));
  await page.waitForFunction((s) => [...document.querySelectorAll(s)].some((e) => / - Sucos$/.test(e.textContent.trim())), ids.categoryLines);
  await tapLine(page, ids.categoryLines, (await page.locator(ids.categoryLines).allTextContents()).map((t) => t.trim()).find((l) => / - Sucos$/.test(l)));
  await page.waitForSelector(ids.productLines);
  await check('products');
  await menuItem(page, 'Lançar por Código');
  await page.waitForSelector(ids.productCode);
  await check('product by code');
  await page.fill(ids.productCode, '16');
  await page.click(ids.productCodeConfirm);
  await page.waitForSelector(ids.itemConfirm);
  await page.selectOption(ids.itemOption, { label: '2 - Vodka' });
  await page.click(ids.itemAddOption);
  await page.waitForFunction(() => document.querySelectorAll('#pBody-FrameLancarProduto-pHeader-UnimDBGrid1 tbody tr').length > 0);
  await check('item entry');
  await menuItem(page, 'Consultar Consumo');
  await page.waitForSelector(ids.consumptionFrame);
  await check('consumption');
  await page.close();
  assert.deepEqual(found, []);
});

test('every screen of the reports server passes axe', async () => {
  const page = await reports.browser.newPage();
  const { found, check } = checker(page);
  await openReports(page, reports.server.url);
  await check('login');
  await reportsLogin(page, 'Ana Souza', 'errada');
  await page.waitForSelector(rids.ok);
  await check('login, message');
  await closeMessage(page);
  await reportsLogin(page, 'Ana Souza', '1234');
  await waitForScreen(page, 'FrameOpcoes');
  await check('options');
  await page.click(rids.menuIcon);
  await page.waitForSelector(rids.menu);
  await check('menu');
  await openMenuItem(page, 'Fechar Menu');
  await page.locator(rids.menu).waitFor({ state: 'detached' });
  const results = {
    FrameVendaPorPeriodo: 'FrameResultadoVendaPorPeriodo',
    FrameMovimentacaoCaixa: 'FrameResultadoMovimentacaoCaixa',
    FrameResumoCaixa: 'FrameResultadoResumoCaixa',
    FrameNFe: 'FrameResultadoNFe',
    FrameContasReceber: 'FrameResultadoContasReceber',
  };
  for (const [panel, image, target] of reportTiles) {
    if (target === 'FrameLogin') continue;
    await page.click(rids.tile(panel, image));
    await waitForScreen(page, target);
    await check(target);
    if (results[target]) {
      await page.click(`${rids.screen(target)}-UnimBitBtnConsultarVendas`);
      await waitForScreen(page, results[target]);
      await check(results[target]);
    }
    await openMenuItem(page, 'Menu de Opções');
    await waitForScreen(page, 'FrameOpcoes');
  }
  await page.close();
  assert.deepEqual(found, []);
});

test('the keyboard reaches and works the tiles, list lines, menu entries and menu icon', async () => {
  const page = await ordering.browser.newPage();
  await openPage(page, ordering.server.url);
  await login(page, 'Ana Souza', '1234');
  await page.waitForSelector(ids.tableCode);
  await chooseTable(page, '6');
  const walk = await tabWalk(page);
  for (const tile of Object.values(tiles)) {
    assert.ok(walk.includes(tile.label.slice(1)), `Tab reaches ${tile.label}`);
    assert.ok(!walk.includes(tile.image.slice(1)), `the icon ${tile.image} repeats its caption and is passed over`);
  }
  assert.ok(walk.includes(ids.menuIcon.slice(1)), 'Tab reaches the menu icon');

  await focusSettled(page, tiles['Cardápio'].label);
  await page.keyboard.press('Enter');
  await page.waitForSelector(ids.categoryLines);
  await focusSettled(page, page.locator(`${ids.categoryLines} [role=button]`, { hasText: / - Bebidas$/ }));
  await page.keyboard.press(' ');
  await page.waitForSelector(`${ids.categoryLines}:has-text(" - Sucos")`);

  await focusSettled(page, ids.menuIcon);
  await page.keyboard.press('Enter');
  await page.waitForSelector(ids.menu);
  await focusSettled(page, page.locator(`${ids.menuItems} [role=button]`, { hasText: 'Consultar Consumo' }));
  await page.keyboard.press(' ');
  await page.waitForSelector(ids.consumptionFrame);
  await page.close();
});

test('the keyboard works the reports tiles and scrolls a grid', async () => {
  const page = await reports.browser.newPage();
  await openReports(page, reports.server.url);
  await reportsLogin(page, 'Ana Souza', '1234');
  await waitForScreen(page, 'FrameOpcoes');
  const walk = await tabWalk(page, 12);
  for (const [panel, image] of reportTiles) assert.ok(walk.includes(rids.tile(panel, image).slice(1)), `Tab reaches ${image}`);

  await focusSettled(page, rids.tile('UnimPanelProdutos', 'UnimImageProdutos'));
  await page.keyboard.press('Enter');
  await waitForScreen(page, 'FrameListaProdutos');
  const grid = `${rids.screen('FrameListaProdutos')}-UnimDBGridListaProdutos`;
  await focusSettled(page, grid);
  await page.keyboard.press('PageDown');
  await page.waitForFunction((g) => document.querySelector(g).scrollTop > 0, grid);
  await page.close();
});

test('Enter in the password, table, product code, quantity and search fields posts what their button posts', async () => {
  const page = await ordering.browser.newPage();
  const posts = recordPosts(page);
  await openPage(page, ordering.server.url);

  // The password: Enter and a tap on "Entrar" post the same event.
  await page.selectOption(ids.user, { label: 'Ana Souza' });
  await page.fill(ids.password, '4321');
  await page.press(ids.password, 'Enter');
  assert.equal(await messageText(page), 'Senha do Usuario não Confere!');
  await closeMessage(page);
  await page.fill(ids.password, '4321');
  await page.click(ids.enter);
  assert.equal(await messageText(page), 'Senha do Usuario não Confere!');
  await closeMessage(page);
  const [byEnter, byTap] = posts.filter((p) => p._c === ids.enter.slice(1));
  // The same event with the password typed; the user chosen goes with the first only (the server holds it since).
  const event = (p) => ({ _s: p._s, _c: p._c, _e: p._e, password: p[ids.password.slice(1)] });
  assert.deepEqual(event(byEnter), event(byTap));
  assert.equal(byEnter[ids.user.slice(1)], '1');
  assert.equal(await page.getAttribute(ids.password, 'enterkeyhint'), 'go');

  await page.fill(ids.password, '1234');
  await page.press(ids.password, 'Enter');
  await page.waitForSelector(ids.tableCode);
  await page.fill(ids.tableCode, '9');
  await page.press(ids.tableCode, 'Enter');
  await page.waitForSelector(ids.optionsFrame);
  assert.equal(await titleText(page), 'Mesa/Comanda: 9');
  await tapTile(page, 'Lançar pelo Código');
  await page.waitForSelector(ids.productCode);
  await page.fill(ids.productCode, '16');
  await page.press(ids.productCode, 'Enter');
  await page.waitForSelector(ids.itemConfirm);
  // The quantity: Enter confirms the item as "Confirma" does, with the quantity typed.
  const quantity = '#pBody-FrameLancarProduto-EditQuantidade';
  assert.equal(await page.getAttribute(quantity, 'enterkeyhint'), 'go');
  await page.fill(quantity, '2');
  await page.press(quantity, 'Enter');
  await page.waitForSelector(ids.productCode, { timeout: 5000 });
  const confirm = posts.filter((p) => p._c === ids.itemConfirm.slice(1));
  assert.equal(confirm.length, 1);
  assert.equal(confirm[0][quantity.slice(1)], '2');
  await page.close();

  const reportsPage = await reports.browser.newPage();
  await openReports(reportsPage, reports.server.url);
  await reportsPage.selectOption(rids.user, { label: 'Ana Souza' });
  await reportsPage.fill(rids.password, '1234');
  await reportsPage.press(rids.password, 'Enter');
  await waitForScreen(reportsPage, 'FrameOpcoes');
  await openMenuItem(reportsPage, 'Produtos');
  await waitForScreen(reportsPage, 'FrameListaProdutos');
  const search = `${rids.screen('FrameListaProdutos')}-UnimPanel1-UnimEditPesquisa`;
  const gridId = rids.screen('FrameListaProdutos').slice(1) + '-UnimDBGridListaProdutos';
  const all = (await gridCells(reportsPage, gridId)).rows.length;
  await reportsPage.fill(search, 'Suco');
  await reportsPage.press(search, 'Enter');
  await reportsPage.waitForFunction(([id, n]) => document.querySelectorAll(`#${id} tbody tr`).length < n, [gridId, all]);
  const names = (await gridCells(reportsPage, gridId)).rows.map((r) => r.join(' '));
  assert.ok(names.length > 0 && names.every((n) => /Suco/.test(n)), names.join(' | '));
  await reportsPage.close();
});

// Where the keyboard's focus is: the id of the focused element, or '' when it is the page's body.
const focusedId = (page) => page.evaluate(() => {
  const el = document.activeElement;
  return el && el !== document.body ? el.id || el.tagName : '';
});

test('a message box keeps Tab inside it and gives the focus back after OK; Escape closes the side menu', async () => {
  const page = await ordering.browser.newPage();
  const posts = recordPosts(page);
  await openPage(page, ordering.server.url);
  await login(page, 'Ana Souza', '1234');
  await page.waitForSelector(ids.tableCode);
  await chooseTable(page, '7');

  const favourites = tiles['Favoritos'].label;
  await focusSettled(page, favourites);
  await page.keyboard.press('Enter');
  assert.equal(await messageText(page), 'Favoritos não Disponível');
  await page.waitForFunction(() => document.activeElement?.classList.contains('w-box-ok'));
  for (const key of ['Tab', 'Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab']) {
    await page.keyboard.press(key);
    assert.ok(await page.evaluate(() => !!document.activeElement?.closest('.w-box')), `${key} stays in the box`);
  }
  await page.keyboard.press('Enter');
  await page.locator('.w-modal').waitFor({ state: 'detached' });
  await page.waitForFunction(() => !document.querySelector('.htmx-request, .htmx-settling, .htmx-added'));
  assert.equal(await focusedId(page), favourites.slice(1), 'the focus is back on the tile that opened the box');

  await focusSettled(page, ids.menuIcon);
  await page.keyboard.press('Enter');
  await page.waitForSelector(ids.menu);
  await focusSettled(page, page.locator(`${ids.menuItems} [role=button]`).first());
  await page.keyboard.press('Escape');
  await page.locator(ids.menu).waitFor({ state: 'detached', timeout: 5000 });
  const event = ({ _c, _e, _a }) => ({ _c, _e, _a });
  const [open, close] = posts.filter((p) => p._c === ids.menuIcon.slice(1)).map(event);
  assert.deepEqual(close, open, 'Escape posts what a tap on the menu icon posts');
  await page.waitForFunction(() => !document.querySelector('.htmx-request, .htmx-settling, .htmx-added'));
  assert.equal(await focusedId(page), ids.menuIcon.slice(1));
  // The server closed it: its next answer leaves it closed.
  await tapTile(page, 'Consumo');
  await page.waitForSelector(ids.consumptionFrame);
  assert.equal(await page.locator(ids.menu).count(), 0);
  await page.close();
});

// A new page of the ordering server, logged in, at the options of the table.
async function atTable(table) {
  const page = await ordering.browser.newPage();
  await openPage(page, ordering.server.url);
  await login(page, 'Ana Souza', '1234');
  await page.waitForSelector(ids.tableCode);
  await chooseTable(page, table);
  return page;
}

test('after Enter confirms an item the focus is on the new screen\'s first control, whichever screen follows', async () => {
  const quantity = '#pBody-FrameLancarProduto-EditQuantidade';
  // Whether the focus is on the first control that Tab reaches in the screen's frame; else what has it.
  const onFirstControl = (page) => page.evaluate(() => {
    const first = [...document.querySelectorAll('#root .w-frame button, #root .w-frame input, #root .w-frame select, ' +
      '#root .w-frame textarea, #root .w-frame [tabindex]')]
      .find((el) => !el.disabled && el.tabIndex >= 0 && el.offsetParent !== null);
    const el = document.activeElement;
    return !!first && el === first ? true : (el && el !== document.body ? el.id || el.textContent.trim() : 'the body');
  });
  const cases = [
    {
      why: 'entered from the menu: the categories follow',
      async reach(page) {
        await tapTile(page, 'Cardápio');
        await page.waitForSelector(ids.categoryLines);
        await tapLine(page, ids.categoryLines, (await page.locator(ids.categoryLines).allTextContents()).map((t) => t.trim()).find((l) => / - Bebidas$/.test(l)));
        await page.waitForFunction((s) => [...document.querySelectorAll(s)].some((e) => / - Sucos$/.test(e.textContent.trim())), ids.categoryLines);
        await tapLine(page, ids.categoryLines, (await page.locator(ids.categoryLines).allTextContents()).map((t) => t.trim()).find((l) => / - Sucos$/.test(l)));
        await page.waitForSelector(ids.productLines);
        await page.locator(ids.productLines).first().click();
      },
      next: ids.categoryLines,
    },
    {
      why: 'entered by code: the product code follows',
      async reach(page) {
        await tapTile(page, 'Lançar pelo Código');
        await page.fill(ids.productCode, '7');
        await page.click(ids.productCodeConfirm);
      },
      next: ids.productCode,
    },
  ];
  for (const c of cases) {
    const page = await atTable('8');
    await c.reach(page);
    await page.waitForSelector(quantity);
    await page.fill(quantity, '2');
    await page.press(quantity, 'Enter');
    await page.waitForSelector(c.next);
    await page.waitForFunction(() => !document.querySelector('.htmx-request, .htmx-settling, .htmx-added'));
    assert.equal(await onFirstControl(page), true, c.why);
    await page.close();
  }
});

test('Escape pressed as the side menu appears closes it', async () => {
  const page = await atTable('10');
  for (let i = 0; i < 3; ++i) {
    await focusSettled(page, ids.menuIcon);
    await page.keyboard.press('Enter');
    await page.waitForSelector(ids.menu);
    await page.keyboard.press('Escape');
    await page.locator(ids.menu).waitFor({ state: 'detached', timeout: 5000 });
  }
  await page.close();
});
