// Test harness for the reports server: the built CaldrinWebMobile started on a free port in a working
// folder on a fresh demo database, and the same headless Chromium at a phone viewport (harness.mjs).
import path from 'node:path';
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { buildDir, createDemoDatabase, makeWorkingFolder, startServer, launchBrowser } from './harness.mjs';

export const reportsBinary = () => path.join(buildDir(), 'reports', 'CaldrinWebMobile');

const body = '#UnimPanelPrincipal';
export const rids = {
  header: '#UnimPanel1-UnimLabelUsuario',
  menuIcon: '#UnimPanel1-UnimImageMenu',
  menu: '#UnimMenu1',
  body,
  user: `${body}-FrameLogin-EditNome_Usuario`,
  password: `${body}-FrameLogin-EditSenha_Usuario`,
  enter: `${body}-FrameLogin-UnimButtonEntrar`,
  company: `${body}-FrameLogin-UnimLabelNomeEmpresa`,
  screen: (name) => `${body}-${name}`,
  tile: (panel, image) => `${body}-FrameOpcoes-${panel}-${image}`,
  alertText: '.w-modal.w-alert .w-box-text',
  messageText: '.w-modal:not(.w-alert) .w-box-text',
  ok: '.w-box-ok',
};

// The eight tiles of the options screen: panel, picture and the screen that a tap on the picture shows.
export const tiles = [
  ['UnimPanelClientes', 'UnimImageClientes', 'FrameListaClientes'],
  ['UnimPanelVendas', 'UnimImageVendasPorPeriodo', 'FrameVendaPorPeriodo'],
  ['UnimPanelMovimento', 'UnimImageMovimentoCaixa', 'FrameMovimentacaoCaixa'],
  ['UnimPanelProdutos', 'UnimImageProdutos', 'FrameListaProdutos'],
  ['UnimPanelNFe', 'UnimImageConsultaNFe', 'FrameNFe'],
  ['UnimPanelResumo', 'UnimImageResumoCaixa', 'FrameResumoCaixa'],
  ['UnimPanelReceber', 'UnimImageContasReceber', 'FrameContasReceber'],
  ['UnimPanelSair', 'UnimImageSair', 'FrameLogin'],
];

// One reports server on a fresh demo database and one browser for a whole test file (see
// demoServerForFile in harness.mjs).
export function reportsServerForFile(stem) {
  const suite = { database: null, dir: null, server: null, browser: null };
  before(async () => {
    suite.database = await createDemoDatabase(stem);
    suite.dir = await makeWorkingFolder(suite.database);
    suite.server = await startServer(suite.dir, { binary: reportsBinary() });
    suite.browser = await launchBrowser();
  });
  after(async () => {
    await suite.browser?.close();
    const code = await suite.server?.stop();
    assert.equal(code, 0, `server exit (sanitizers report here):\n${suite.server?.output()}`);
  });
  return suite;
}

export async function openReports(page, url) {
  await page.goto(url);
  await page.waitForSelector(rids.enter);
}

export async function reportsLogin(page, name, password) {
  await page.selectOption(rids.user, { label: name });
  await page.fill(rids.password, password);
  await page.click(rids.enter);
}

// Waits until name is the only screen of the body.
export async function waitForScreen(page, name) {
  await page.waitForFunction((id) => {
    const frames = [...document.querySelectorAll('#UnimPanelPrincipal > .w-frame')];
    return frames.length === 1 && frames[0].id === id;
  }, `UnimPanelPrincipal-${name}`, { timeout: 10000 });
}

export async function openMenuItem(page, caption) {
  if (await page.locator(rids.menu).count() === 0) await page.click(rids.menuIcon);
  await page.locator(`${rids.menu} li`, { hasText: caption }).first().click();
}

// The header cells and the body cells of a grid.
export async function gridCells(page, gridId) {
  const grid = page.locator(`#${gridId}`);
  const header = (await grid.locator('th').allTextContents()).map((t) => t.trim());
  const rows = [];
  for (const row of await grid.locator('tbody tr').all()) rows.push((await row.locator('td').allTextContents()).map((t) => t.trim()));
  return { header, rows };
}
