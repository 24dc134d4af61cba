// Session start: the connection file, failures that end one session's start, and the port argument; one
// server to a working folder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import path from 'node:path';
import {
  createDemoDatabase, makeWorkingFolder, setConnectionLine, startServer, launchBrowser, freePort, serverBinary,
  ids, openPage, messageText, alertText, titleText,
} from './harness.mjs';

let database;
let browser;

before(async () => {
  database = await createDemoDatabase('start');
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

// A process that has ended (a zombie left to whoever adopted it counts as ended).
async function alive(pid) {
  const stat = await fs.readFile(`/proc/${pid}/stat`, 'utf8').catch(() => '');
  return stat !== '' && stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
}

async function stopCleanly(server) {
  const code = await server.stop();
  assert.equal(code, 0, `server exit (sanitizers report here):\n${server.output()}`);
}

test('a session that cannot connect ends its start; other sessions of the server work', async () => {
  const dir = await makeWorkingFolder('');
  const server = await startServer(dir);
  try {
    const cases = [
      ['an empty file', ''],
      ['an unreachable server', '127.0.0.1/1:/nowhere/none.fdb'],
    ];
    for (const [what, line] of cases) {
      await setConnectionLine(dir, line);
      const page = await browser.newPage();
      await openPage(page, server.url);
      assert.equal(await messageText(page), 'Erro ao Tentar Conectar!', what);
      assert.equal(await titleText(page), 'Login - Mesquor', what);
      assert.equal(await page.locator('#pBody .w-frame').count(), 0, `${what}: no screen`);
      await page.close();
    }

    // Without the file at all the start stops with the file error.
    await fs.rm(path.join(dir, 'ConexaoFirebird.ini'));
    const missing = await browser.newPage();
    await openPage(missing, server.url);
    assert.equal(await alertText(missing), 'File not found');
    assert.equal(await missing.locator('#pBody .w-frame').count(), 0);

    // The file is put right: a new session of the same server reaches the login.
    await setConnectionLine(dir, database);
    const good = await browser.newPage();
    await openPage(good, server.url);
    await good.waitForSelector(ids.user);
    assert.equal(await titleText(good), 'Login - Mesquor');
    await missing.close();
    await good.close();
  } finally {
    await stopCleanly(server);
  }
});

test('a missing background picture stops the start with the loader error', async () => {
  const dir = await makeWorkingFolder(database);
  await fs.rm(path.join(dir, 'fundo_brivantomobile.jpg'));
  const server = await startServer(dir);
  try {
    const page = await browser.newPage();
    await openPage(page, server.url);
    assert.match(await alertText(page), /Cannot open file "fundo_brivantomobile\.jpg"/);
    // The login was created before the failing screen; a login then asks for a reload.
    await page.locator(ids.ok).click();
    await page.selectOption(ids.user, { label: 'Ana Souza' });
    await page.fill(ids.password, '1234');
    await page.click(ids.enter);
    assert.match(await alertText(page), /Recarregue a página/);
    await page.close();
  } finally {
    await stopCleanly(server);
  }
});

test('the port argument moves the port, in either case; a bad value keeps 8077', async () => {
  const dir = await makeWorkingFolder(database);
  for (const spelling of ['/port', '/PORT']) {
    const port = await freePort();
    const server = await startServer(dir, { port, args: [`${spelling}=${port}`] });
    const res = await fetch(server.url);
    assert.equal(res.status, 200);
    assert.match(await res.text(), /<title>Mesquor<\/title>/);
    await stopCleanly(server);
  }
  // The default port can be checked only where nothing else holds it.
  const busy = await new Promise((resolve) => {
    fetch('http://127.0.0.1:8077/', { signal: AbortSignal.timeout(500) }).then(() => resolve(true), () => resolve(false));
  });
  if (!busy) {
    const server = await startServer(dir, { port: 8077, args: ['/port=abc', 'port=9'] });
    assert.equal((await fetch(server.url)).status, 200);
    await stopCleanly(server);
  }
});

test('a program file named .exe opens the browser once the server answers, without waiting for it', async () => {
  const dir = await makeWorkingFolder(database);
  const bin = await fs.mkdtemp(path.join(dir, 'bin-'));
  const program = path.join(bin, 'MesquorMobileWeb.exe');
  await fs.copyFile(serverBinary(), program);
  await fs.chmod(program, 0o755);
  // A browser opener that notes its address and whether the server answered by then, then stays
  // open like a browser run in the foreground.
  const port = await freePort();
  const note = path.join(dir, 'opened.txt');
  await fs.writeFile(path.join(bin, 'xdg-open'), `#!/bin/bash
code=$(curl -s -o /dev/null -w '%{http_code}' --max-time 2 http://127.0.0.1:${port}/)
echo "$1 $code $$" > ${note}.part && mv ${note}.part ${note}
exec sleep 30
`);
  await fs.chmod(path.join(bin, 'xdg-open'), 0o755);

  const started = Date.now();
  const server = await startServer(dir, { port, binary: program, env: { ...process.env, PATH: `${bin}:${process.env.PATH}` } });
  let opened = '';
  for (let i = 0; i < 200 && !opened; i++) {
    opened = await fs.readFile(note, 'utf8').catch(() => '');
    if (!opened) await new Promise((r) => setTimeout(r, 50));
  }
  const [url, code, pid] = opened.trim().split(' ');
  if (pid) process.kill(Number(pid));   // the opener runs with the default signal mask
  assert.equal(url, 'http://127.0.0.1:8077');
  assert.equal(code, '200', 'the server answers before the browser is opened');
  assert.ok(Date.now() - started < 15000, 'the server does not wait for the browser');
  for (let i = 0; i < 100 && await alive(Number(pid)); i++) await new Promise((r) => setTimeout(r, 20));
  assert.ok(!(await alive(Number(pid))), 'the opener ends on SIGTERM');
  await stopCleanly(server);
});

test('a second server in the same working folder refuses to start, naming the print journal; the first goes on', async () => {
  const dir = await makeWorkingFolder(database);
  const server = await startServer(dir);
  try {
    await assert.rejects(startServer(dir, { port: await freePort() }),
      /MesquorMobileWeb: the print journal "producao\.journal" is in use by another server process/);
    assert.equal((await fetch(server.url)).status, 200);
  } finally {
    await stopCleanly(server);
  }
});
