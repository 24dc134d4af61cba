// Test harness for the ordering server: a fresh demo database on the test Firebird server, a working
// folder holding the connection file and the pictures, the built server started on a free port in it,
// and headless Chromium at a phone viewport.
import { spawn, execFile } from 'node:child_process';
import { promisify } from 'node:util';
import fs from 'node:fs/promises';
import net from 'node:net';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';

const run = promisify(execFile);

function env(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the browser tests through scripts/test.sh`);
  return value;
}

export const projectDir = () => env('PROJECT_DIR');
export const buildDir = () => env('PROJECT_BUILD_DIR');
export const serverBinary = () => path.join(buildDir(), 'ordering', 'MesquorMobileWeb');

let counter = 0;
const uniqueName = (stem) => `${stem}-${process.pid}-${Date.now()}-${counter++}`;

// A new database with the schema and the demo data on $FB_TEST_SERVER; returns its location
// ("host/port:path"), the form the connection file holds.
export async function createDemoDatabase(stem = 'browser') {
  const dir = env('FB_TEST_DIR');
  const location = `${env('FB_TEST_SERVER')}:${path.join(dir, uniqueName(stem) + '.fdb')}`;
  await run('bash', [path.join(projectDir(), 'db', 'create-db.sh'), '--demo', location]);
  return location;
}

// Runs SQL on a database through isql-fb (no connection character set, as the programs use it). The
// text goes in as a Windows-1252 file, as the database stores it (piped input would lose the accents).
export async function runSql(location, sql) {
  const dir = await fs.mkdtemp(path.join(env('FB_TEST_DIR'), 'sql-'));
  try {
    const file = path.join(dir, 'script.sql');
    await fs.writeFile(file, `SET BAIL ON;\n${sql}\ncommit;\n`);
    await run('iconv', ['-f', 'UTF-8', '-t', 'WINDOWS-1252', '-o', `${file}.1252`, file]);
    const { stdout, stderr } = await run('isql-fb',
      ['-q', '-b', '-m', '-user', 'SYSDBA', '-password', process.env.FB_PASSWORD || 'quillfern', '-i', `${file}.1252`, location]);
    const out = stdout + stderr;
    if (/Statement failed|SQLSTATE|error/i.test(out)) throw new Error(`isql-fb failed: ${out}`);
    return out;
  } finally {
    await fs.rm(dir, { recursive: true, force: true });
  }
}

// A working folder as the program expects it: the connection file (first line = database location)
// and the background pictures of the demo.
export async function makeWorkingFolder(connectionLine) {
  const dir = await fs.mkdtemp(path.join(env('FB_TEST_DIR'), 'work-'));
  await fs.chmod(dir, 0o755);
  const pictures = path.join(projectDir(), 'demo', 'ordering');
  for (const file of await fs.readdir(pictures)) {
    if (file.endsWith('.jpg')) await fs.copyFile(path.join(pictures, file), path.join(dir, file));
  }
  await setConnectionLine(dir, connectionLine);
  return dir;
}

export async function setConnectionLine(dir, line) {
  await fs.writeFile(path.join(dir, 'ConexaoFirebird.ini'), line === '' ? '' : `${line}\r\n`);
}

// A port below the kernel's range of outgoing ports (32768 and up), so that no client connection of the run
// (Firebird, Chromium) takes it between this check and the server's start; free when nothing listens on it.
export async function freePort() {
  for (;;) {
    const port = 20000 + Math.floor(Math.random() * 12000);
    const free = await new Promise((resolve) => {
      const server = net.createServer();
      server.unref();
      server.on('error', () => resolve(false));
      server.listen(port, '0.0.0.0', () => server.close(() => resolve(true)));
    });
    if (free) return port;
  }
}

async function answers(url) {
  try {
    const res = await fetch(url, { method: 'HEAD', signal: AbortSignal.timeout(1000) });  // begins no session
    await res.arrayBuffer();
    return true;
  } catch {
    return false;
  }
}

// Starts the built server in `dir` with the given arguments; `port` is where it is expected to listen.
// Resolves once it answers HTTP. The returned object's stop() ends it with SIGTERM and resolves to its
// exit code (the sanitizer build exits non-zero on a leak or an error).
// `binary` and `env` replace the built program and the environment it runs with.
export async function startServer(dir, options = {}) {
  // A port of our own choosing that another process took meanwhile: choose again.
  for (let attempt = 1; ; ++attempt) {
    try {
      return await startServerOnce(dir, options);
    } catch (e) {
      if (options.port !== undefined || attempt === 3 || !/Cannot listen|in use/.test(e.message)) throw e;
    }
  }
}

async function startServerOnce(dir, { port, args, binary, env: environment } = {}) {
  port ??= await freePort();
  args ??= [`/port=${port}`];
  const child = spawn(binary ?? serverBinary(), args, { cwd: dir, env: environment ?? process.env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve(code ?? signal)));
  const url = `http://127.0.0.1:${port}/`;
  const deadline = Date.now() + 20000;
  let done = false;
  exited.then(() => { done = true; });
  while (!(await answers(url))) {
    if (done) throw new Error(`server exited before answering:\n${output}`);
    if (Date.now() > deadline) {
      child.kill('SIGKILL');
      throw new Error(`server did not answer on ${url}:\n${output}`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  return {
    url,
    port,
    output: () => output,
    async stop() {
      if (!done) child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 15000);
      const code = await exited;
      clearTimeout(timer);
      return code;
    },
  };
}

// What the server's content security policy refused on any page of any browser of this file: each test
// fails when something was refused during it (an inline script, a style or picture from elsewhere, a framing,
// an eval), so every browser test also checks that the policy lets the pages work.
const policyViolations = [];

afterEach(() => {
  const found = policyViolations.splice(0);
  assert.deepEqual(found, [], 'the content security policy refused part of a page');
});

function watchPolicy(page) {
  page.on('console', (msg) => {
    const text = msg.text();
    if (/Content Security Policy|Refused to/i.test(text)) policyViolations.push(`${page.url()}: ${text}`);
  });
}

export async function launchBrowser() {
  const profile = await fs.mkdtemp(path.join(env('FB_TEST_DIR'), 'chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 390, height: 844 },
    deviceScaleFactor: 2,
    isMobile: true,
    hasTouch: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  context.on('page', watchPolicy);
  context.pages().forEach(watchPolicy);
  // The browser also writes most refusals to the console itself; the event names every one.
  await context.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (e) => {
      console.error(`Content Security Policy violation: ${e.effectiveDirective} refused ${e.blockedURI || 'inline'} ` +
        `(${e.sourceFile}:${e.lineNumber})`);
    });
  });
  return {
    context,
    async newPage(viewport) {
      const page = await context.newPage();
      if (viewport) await page.setViewportSize(viewport);
      return page;
    },
    async close() {
      await context.close();
      await fs.rm(profile, { recursive: true, force: true });
      const found = policyViolations.splice(0);
      assert.deepEqual(found, [], 'the content security policy refused part of a page');
    },
  };
}

// ---- the ordering server's screens ----

export const ids = {
  title: '#pHeader-UnimLabelMesa',
  menuIcon: '#pHeader-UnimImageMenu',
  user: '#pBody-FrameLogin-EditNome_Usuario',
  password: '#pBody-FrameLogin-EditSenha_Usuario',
  enter: '#pBody-FrameLogin-UnimButtonEntrar',
  loginFrame: '#pBody-FrameLogin',
  tableFrame: '#pBody-FrameSelecionaMesa',
  tableCode: '#pBody-FrameSelecionaMesa-EditCodigo_Mesa',
  messageText: '.w-modal:not(.w-alert) .w-box-text',
  alertText: '.w-modal.w-alert .w-box-text',
  ok: '.w-box-ok',
};

// Opens the server's page (a new session) and waits for its first screen.
export async function openPage(page, url) {
  await page.goto(url);
  await page.waitForSelector('#root .w-form');
}

// Waits until the page owes no tap an answer (the page's request for the last one is done).
export async function answered(page) {
  await page.waitForFunction(() => !document.querySelector('#shell.htmx-request'));
}

export async function messageText(page) {
  return (await page.locator(ids.messageText).textContent({ timeout: 10000 })).trim();
}

export async function alertText(page) {
  return (await page.locator(ids.alertText).textContent({ timeout: 10000 })).trim();
}

// Taps OK on the open message box and waits until it has gone.
export async function closeMessage(page) {
  const before = await page.locator(ids.ok).getAttribute('id');
  await page.click(ids.ok);
  await page.waitForFunction((id) => !document.getElementById(id), before);
}

export async function login(page, name, password) {
  if (name !== null) await page.selectOption(ids.user, { label: name });
  await page.fill(ids.password, password);
  await page.click(ids.enter);
}

export async function titleText(page) {
  return (await page.locator(ids.title).textContent()).trim();
}

// One server on a fresh demo database and one browser for a whole test file: the hooks start them before
// the first test and stop them after the last, failing the file when the server exits with an error (the
// sanitizers report there). The returned object's fields are set once the hooks have run.
export function demoServerForFile(stem) {
  const suite = { database: null, dir: null, server: null, browser: null };
  before(async () => {
    suite.database = await createDemoDatabase(stem);
    suite.dir = await makeWorkingFolder(suite.database);
    suite.server = await startServer(suite.dir);
    suite.browser = await launchBrowser();
  });
  after(async () => {
    await suite.browser?.close();
    const code = await suite.server?.stop();
    assert.equal(code, 0, `server exit (sanitizers report here):\n${suite.server?.output()}`);
  });
  return suite;
}

// ---- table selection, table options, consumption and the side menu ----

Object.assign(ids, {
  tableClear: '#pBody-FrameSelecionaMesa-UnimBitBtnLimpar',
  tableConfirm: '#pBody-FrameSelecionaMesa-UnimBitBtnConfirmaMesa',
  optionsFrame: '#pBody-FrameOpcoesMesa',
  consumptionFrame: '#pBody-FrameConsultaConsumo',
  consumptionLines: '#pBody-FrameConsultaConsumo-UnimListProdutos li',
  consumptionTotal: '#pBody-FrameConsultaConsumo-UnimPanel3-UnimLabelTotal_Pedido',
  consumptionOk: '#pBody-FrameConsultaConsumo-UnimPanel3-UnimButtonGravarPedido',
  menu: '#UnimMenu1',
  menuItems: '#UnimMenu1 li',
});

// The tiles of the table options: caption -> the ids of the tile's panel, icon and caption.
export const tiles = Object.fromEntries([
  ['Cardápio', 'pHeader', 'UnimImage1', 'UnimLabelCardapio'],
  ['Lançar pelo Código', 'UnimContainerPanel1', 'UnimImageCodigoProduto', 'UnimLabel3'],
  ['Favoritos', 'UnimContainerPanel2', 'UnimImage2', 'UnimLabel1'],
  ['Enviar', 'UnimContainerPanel3', 'UnimImage3', 'UnimLabel2'],
  ['Consumo', 'UnimContainerPanel5', 'UnimImage5', 'UnimLabel5'],
  ['Fechar Conta', 'UnimContainerPanel4', 'UnimImage4', 'UnimLabel4'],
  ['Trocar Mesa', 'UnimContainerPanel6', 'UnimImage6', 'UnimLabel6'],
  ['Sair', 'UnimContainerPanel7', 'UnimImage7', 'UnimLabel7'],
].map(([caption, panel, image, label]) => {
  const base = `#pBody-FrameOpcoesMesa-${panel}`;
  return [caption, { panel: base, image: `${base}-${image}`, label: `${base}-${label}` }];
}));

// Types the table code and taps "Confirmar"; resolves once the options or a message show.
export async function chooseTable(page, code) {
  await page.fill(ids.tableCode, code);
  await page.click(ids.tableConfirm);
  await page.waitForSelector(`${ids.optionsFrame}, ${ids.messageText}`);
}

// Taps a tile of the table options by its caption (on its caption, or on its icon).
export async function tapTile(page, caption, part = 'label') {
  await page.click(tiles[caption][part]);
}

// From any screen with the side menu: the table options, then "Consumo"; resolves to the texts of its lines.
export async function consumptionLines(page) {
  await menuItem(page, 'Menu de Opções');
  await page.waitForSelector(ids.optionsFrame);
  await tapTile(page, 'Consumo');
  await page.waitForSelector(ids.consumptionLines);
  return (await page.locator(ids.consumptionLines).allTextContents()).map((t) => t.trim());
}

// Opens the side menu (when closed) and taps the item with this caption.
export async function menuItem(page, caption) {
  if (await page.locator(ids.menu).count() === 0) {
    await page.click(ids.menuIcon);
    await page.waitForSelector(ids.menu);
  }
  await page.locator(ids.menuItems, { hasText: caption }).first().click();
}

// ---- the menu's screens and the printers ----

Object.assign(ids, {
  categoryLines: '#pBody-FrameListaCategorias-UnimListCategorias li',
  productLines: '#pBody-FrameListaProdutos-UnimListProdutos li',
  productCode: '#pBody-FrameCodigoProduto-EditCodigo_Produto',
  productCodeConfirm: '#pBody-FrameCodigoProduto-UnimBitBtnConfirmaMesa',
  itemFrame: '#pBody-FrameLancarProduto',
  itemOption: '#pBody-FrameLancarProduto-EditDetalhe',
  itemAddOption: '#pBody-FrameLancarProduto-UnimBitBtn1',
  itemNote: '#pBody-FrameLancarProduto-EditObservacaoPedido',
  itemConfirm: '#pBody-FrameLancarProduto-UnimButtonConfirma',
});

// Taps the line of a list whose text is exactly `text`, then waits for the page's next swap.
export async function tapLine(page, selector, text) {
  const line = page.locator(selector).filter({ hasText: new RegExp(`^\\s*${text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}\\s*$`) });
  await line.first().click();
}

// The demo database's printer queues on the test run's cupsd (CUPS_SERVER, CUPS_DIR): "COZINHA", "BAR"
// and the cash desk's "CAIXA 1", which writes the bills. The spooler's default destination is left alone.
export async function addDemoQueues() {
  const cups = path.join(projectDir(), 'scripts', 'lib', 'cups.sh');
  await run('bash', ['-c', `source "${cups}" && add_pdf_queue COZINHA COZINHA && add_pdf_queue BAR BAR && add_pdf_queue CAIXA_1 "CAIXA 1"`]);
}

// Every job the spooler has taken so far, by job id: its queue and its document's file.
export async function spooledJobs() {
  const { stdout } = await run('lpstat', ['-W', 'all', '-o']);
  const jobs = new Map();
  for (const line of stdout.split('\n')) {
    const m = /^(\S+)-(\d+)\s/.exec(line);
    if (!m) continue;
    const file = path.join(env('CUPS_DIR'), 'spool', `d${m[2].padStart(5, '0')}-001`);
    jobs.set(Number(m[2]), { queue: m[1], file });
  }
  return jobs;
}

// The jobs taken since `before` (a result of spooledJobs), each with its text, in job order.
export async function newJobs(before) {
  const after = await spooledJobs();
  const jobs = [];
  for (const [id, job] of [...after].sort((a, b) => a[0] - b[0])) {
    if (before.has(id)) continue;
    const { stdout } = await run('pdftotext', ['-raw', job.file, '-']);
    jobs.push({ id, queue: job.queue, text: stdout });
  }
  return jobs;
}

// On the product-code screen: types the code, picks the options by their lines, writes the note and
// confirms the item; resolves once the product-code screen is back.
export async function enterByCode(page, code, { options = [], note, quantity } = {}) {
  await page.fill(ids.productCode, code);
  await page.click(ids.productCodeConfirm);
  await page.waitForSelector(ids.itemConfirm);
  const rows = '#pBody-FrameLancarProduto-pHeader-UnimDBGrid1 tbody tr';
  for (const option of options) {
    const before = await page.locator(rows).count();
    await page.selectOption(ids.itemOption, { label: option });
    await page.click(ids.itemAddOption);
    await page.waitForFunction(([s, n]) => document.querySelectorAll(s).length > n, [rows, before]);
  }
  if (quantity) await page.fill('#pBody-FrameLancarProduto-EditQuantidade', quantity);
  if (note) await page.fill(ids.itemNote, note);
  await page.click(ids.itemConfirm);
  await page.waitForSelector(ids.productCode);
}
