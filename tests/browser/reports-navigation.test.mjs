// The reports server in a phone's browser on the demo database: login, the options screen's tiles, the
// menu, "Sair", one report of each kind and a failing report.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import path from 'node:path';
import { runSql, closeMessage, startServer } from './harness.mjs';
import {
  reportsServerForFile, openReports, reportsLogin, waitForScreen, openMenuItem, gridCells, rids, tiles, reportsBinary,
} from './reports-harness.mjs';

const suite = reportsServerForFile('reports-nav');

async function loggedInPage(viewport) {
  const page = await suite.browser.newPage(viewport);
  await openReports(page, suite.server.url);
  await reportsLogin(page, 'Ana Souza', '1234');
  await waitForScreen(page, 'FrameOpcoes');
  return page;
}

const isoDate = (d) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;

// Screenshots at 360x640 go to $SCREENSHOT_DIR when it is set (docs/ keeps the ones looked at).
async function screenshot(page, name) {
  const dir = process.env.SCREENSHOT_DIR;
  if (dir) await page.screenshot({ path: path.join(dir, name) });
}

test('login under the company name, wrong password refused, then the options screen', async () => {
  const page = await suite.browser.newPage();
  await openReports(page, suite.server.url);
  assert.equal((await page.locator(rids.company).textContent()).trim(), 'Restaurante Sabor da Terra');
  assert.equal(await page.locator(rids.menuIcon).count(), 0);
  await reportsLogin(page, 'Ana Souza', 'errada');
  assert.equal((await page.locator(rids.messageText).textContent()).trim(), 'Senha do Usuario não Confere!');
  await closeMessage(page);
  assert.equal(await page.locator(rids.password).inputValue(), '');
  await reportsLogin(page, 'Ana Souza', '1234');
  await waitForScreen(page, 'FrameOpcoes');
  assert.equal((await page.locator(rids.header).textContent()).trim(), 'Usuário: Ana Souza');
  assert.ok(await page.locator(rids.menuIcon).isVisible());
  await page.close();
});

test('each tile leads to its screen and the menu or OK leads back', async () => {
  const page = await loggedInPage();
  for (const [panel, image, target] of tiles) {
    await page.click(rids.tile(panel, image));
    await waitForScreen(page, target);
    if (target === 'FrameLogin') {
      // "Sair": the header and the menu stay; the menu leads back without a new login.
      assert.equal((await page.locator(rids.header).textContent()).trim(), 'Usuário: Ana Souza');
      assert.equal(await page.locator(rids.password).inputValue(), '1234');
    }
    await openMenuItem(page, 'Menu de Opções');
    await waitForScreen(page, 'FrameOpcoes');
    assert.equal(await page.locator(rids.menu).count(), 0, 'menu closed');
  }
  // A list's OK leads back too; "Fechar Menu" only closes the menu.
  await openMenuItem(page, 'Clientes');
  await waitForScreen(page, 'FrameListaClientes');
  assert.ok((await gridCells(page, 'UnimPanelPrincipal-FrameListaClientes-UnimDBGridListaClientes')).rows.length > 0);
  await openMenuItem(page, 'Fechar Menu');
  await page.locator(rids.menu).waitFor({ state: 'detached' });   // once the reply is in
  await waitForScreen(page, 'FrameListaClientes');
  await page.click('#UnimPanelPrincipal-FrameListaClientes-UnimPanel3-UnimButtonGravarPedido');
  await waitForScreen(page, 'FrameOpcoes');
  await page.close();
});

test('the options screen and two result grids at 360x640', async () => {
  const page = await loggedInPage({ width: 360, height: 640 });
  await screenshot(page, 'reports-options.png');
  // Every tile is on the screen, none cut at the right edge.
  for (const [panel] of tiles) {
    const box = await page.locator(`#UnimPanelPrincipal-FrameOpcoes-${panel}`).boundingBox();
    assert.ok(box.x >= 0 && box.x + box.width <= 360, `${panel} inside the screen`);
  }

  await openMenuItem(page, 'Movimentação de Caixa');
  await waitForScreen(page, 'FrameMovimentacaoCaixa');
  const week = new Date(Date.now() - 7 * 86400000);
  await page.fill('#UnimPanelPrincipal-FrameMovimentacaoCaixa-EditDataInicial', isoDate(week));
  await page.click('#UnimPanelPrincipal-FrameMovimentacaoCaixa-UnimBitBtnConsultarVendas');
  await waitForScreen(page, 'FrameResultadoMovimentacaoCaixa');
  const grid = '#UnimPanelPrincipal-FrameResultadoMovimentacaoCaixa-UnimDBGridVendaPorPeriodo';
  const cells = await gridCells(page, grid.slice(1));
  assert.deepEqual(cells.header, ['Data', 'Num', 'Histórico', 'T', 'Valor']);
  assert.ok(cells.rows.length > 0, 'movements of the demo week');
  for (const row of cells.rows) assert.match(row[4], /^-?\d+,\d\d$/);
  assert.equal(await page.locator(`${grid} td:nth-child(5)`).first().evaluate((td) => getComputedStyle(td).textAlign), 'right');
  // Wider than the phone: the grid scrolls sideways, the total stays in view.
  assert.ok(await page.locator(grid).evaluate((g) => g.scrollWidth > g.clientWidth), 'grid scrolls horizontally');
  const total = page.locator('#UnimPanelPrincipal-FrameResultadoMovimentacaoCaixa-UnimPanel3-UnimLabelTotal_MovtoCaixa');
  assert.match((await total.textContent()).trim(), /^-?\d+,\d\d$/);
  const box = await total.boundingBox();
  assert.ok(box.y + box.height <= 640 && box.x + box.width <= 360, 'total visible');
  await screenshot(page, 'reports-movimento-caixa.png');

  await page.click('#UnimPanelPrincipal-FrameResultadoMovimentacaoCaixa-UnimPanel3-UnimButtonGravarPedido');
  await waitForScreen(page, 'FrameOpcoes');
  await page.click('#UnimPanelPrincipal-FrameOpcoes-UnimPanelVendas-UnimImageVendasPorPeriodo');
  await waitForScreen(page, 'FrameVendaPorPeriodo');
  await page.fill('#UnimPanelPrincipal-FrameVendaPorPeriodo-EditDataInicial', isoDate(week));
  await screenshot(page, 'reports-vendas-parametros.png');
  await page.click('#UnimPanelPrincipal-FrameVendaPorPeriodo-UnimBitBtnConsultarVendas');
  await waitForScreen(page, 'FrameResultadoVendaPorPeriodo');
  const sales = await gridCells(page, 'UnimPanelPrincipal-FrameResultadoVendaPorPeriodo-UnimDBGridVendaPorPeriodo');
  assert.deepEqual(sales.header, ['Pedido', 'Data', 'Cli', 'Nome', 'Valor']);
  assert.ok(sales.rows.length > 0);
  await screenshot(page, 'reports-vendas.png');
  await page.close();
});

test('one report of each kind runs: summary, invoices, receivables for one customer', async () => {
  const page = await loggedInPage();
  const month = isoDate(new Date(Date.now() - 30 * 86400000));
  const next = isoDate(new Date(Date.now() + 31 * 86400000));

  await openMenuItem(page, 'Resumo por Caixa');
  await waitForScreen(page, 'FrameResumoCaixa');
  await page.fill('#UnimPanelPrincipal-FrameResumoCaixa-EditDataInicial', month);
  await page.click('#UnimPanelPrincipal-FrameResumoCaixa-UnimBitBtnConsultarVendas');
  await waitForScreen(page, 'FrameResultadoResumoCaixa');
  const summary = await gridCells(page, 'UnimPanelPrincipal-FrameResultadoResumoCaixa-UnimDBGridVendaPorPeriodo');
  assert.deepEqual(summary.header, ['Cód.', 'Forma Pagam.', 'Total']);
  assert.ok(summary.rows.length > 0);

  await openMenuItem(page, 'Menu de Opções');
  await page.click('#UnimPanelPrincipal-FrameOpcoes-UnimPanelNFe-UnimImageConsultaNFe');
  await waitForScreen(page, 'FrameNFe');
  await page.fill('#UnimPanelPrincipal-FrameNFe-EditDataInicial', month);
  await page.click('#UnimPanelPrincipal-FrameNFe-UnimBitBtnConsultarVendas');
  await waitForScreen(page, 'FrameResultadoNFe');
  assert.deepEqual((await gridCells(page, 'UnimPanelPrincipal-FrameResultadoNFe-UnimDBGridListaNFe')).header,
    ['NFe', 'Cliente', 'CPF/CNPJ', 'Valor Nota']);

  await openMenuItem(page, 'Contas a Receber');
  await waitForScreen(page, 'FrameContasReceber');
  const select = '#UnimPanelPrincipal-FrameContasReceber-EditCodigo_Cliente';
  const options = await page.locator(`${select} option:not([disabled])`).allTextContents();
  assert.equal(options[0], '--TODOS--');
  await page.fill('#UnimPanelPrincipal-FrameContasReceber-EditDataInicial', month);
  await page.fill('#UnimPanelPrincipal-FrameContasReceber-EditDataFinal', next);
  await page.click('#UnimPanelPrincipal-FrameContasReceber-UnimBitBtnConsultarVendas');
  await waitForScreen(page, 'FrameResultadoContasReceber');
  const all = await gridCells(page, 'UnimPanelPrincipal-FrameResultadoContasReceber-UnimDBGridContasReceber');
  assert.ok(all.rows.length > 0, 'instalments of the demo');
  const customer = all.rows[0][1];
  await openMenuItem(page, 'Contas a Receber');
  await waitForScreen(page, 'FrameContasReceber');
  await page.selectOption(select, { label: options.find((o) => o.endsWith(` - ${customer}`)) });
  await page.click('#UnimPanelPrincipal-FrameContasReceber-UnimBitBtnConsultarVendas');
  await waitForScreen(page, 'FrameResultadoContasReceber');
  const one = await gridCells(page, 'UnimPanelPrincipal-FrameResultadoContasReceber-UnimDBGridContasReceber');
  assert.ok(one.rows.length > 0 && one.rows.every((r) => r[1] === customer), 'only that customer');

  // The product filter.
  await openMenuItem(page, 'Produtos');
  await waitForScreen(page, 'FrameListaProdutos');
  await page.fill('#UnimPanelPrincipal-FrameListaProdutos-UnimPanel1-UnimEditPesquisa', 'Suco');
  await page.click('#UnimPanelPrincipal-FrameListaProdutos-UnimPanel1-UnimButtonFiltrar');
  await page.waitForFunction(() => [...document.querySelectorAll('#UnimPanelPrincipal-FrameListaProdutos-UnimDBGridListaProdutos tbody tr')]
    .every((tr) => tr.children[1].textContent.includes('Suco')));
  await page.close();
});

test('a failing report leaves an empty body from which the menu recovers', async () => {
  await runSql(suite.database, 'DROP TABLE NFE;');
  const page = await loggedInPage();
  await page.click('#UnimPanelPrincipal-FrameOpcoes-UnimPanelNFe-UnimImageConsultaNFe');
  await waitForScreen(page, 'FrameNFe');
  await page.click('#UnimPanelPrincipal-FrameNFe-UnimBitBtnConsultarVendas');
  const alert = (await page.locator(rids.alertText).textContent({ timeout: 10000 })).trim();
  assert.match(alert, /NFE/);
  await closeMessage(page);
  assert.equal(await page.locator('#UnimPanelPrincipal > .w-frame').count(), 0, 'no screen shown');
  await openMenuItem(page, 'Menu de Opções');
  await waitForScreen(page, 'FrameOpcoes');
  await page.close();
});

test('a page whose session ended says so and stays, its busy bar gone (the server restarts)', async () => {
  const page = await loggedInPage();
  const session = await page.locator('#shell').getAttribute('data-session');
  await suite.server.stop();
  suite.server = await startServer(suite.dir, { port: suite.server.port, binary: reportsBinary() });
  await page.click(rids.tile(tiles[0][0], tiles[0][1]));
  await page.waitForSelector('#banner:not([hidden])');
  assert.equal((await page.locator('#banner').textContent()).trim(), 'Sessão encerrada. Recarregue a página.');
  assert.equal(await page.locator('#shell').getAttribute('data-session'), session, 'the page stays');
  assert.ok(await page.locator('#busy').isHidden());
  assert.equal(await page.locator('#shell').getAttribute('aria-busy'), null);
  await page.close();
});
