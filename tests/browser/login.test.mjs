// Login against a running server on the demo database.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  demoServerForFile, launchBrowser, runSql, ids, openPage, messageText, closeMessage, login, titleText,
} from './harness.mjs';

const suite = demoServerForFile('login');

async function freshPage() {
  const page = await suite.browser.newPage();
  await openPage(page, suite.server.url);
  return page;
}

test('the login screen lists the users by name with none chosen', async () => {
  const page = await freshPage();
  assert.equal(await titleText(page), 'Login - Mesquor');
  assert.equal(await page.locator(ids.menuIcon).count(), 0, 'menu icon hidden');
  const names = await page.locator(`${ids.user} option:not([disabled])`).allTextContents();
  assert.deepEqual(names, ['Administrador', 'Ana Souza', 'Bruno Lima', 'Carla Mendes', 'Diego Rocha', "João D'Ávila"]);
  assert.equal(await page.locator(ids.user).inputValue(), '');
  await page.close();
});

test('a wrong password is refused, the password emptied and the name kept', async () => {
  const page = await freshPage();
  await login(page, 'Ana Souza', '4321');
  assert.equal(await messageText(page), 'Senha do Usuario não Confere!');
  await closeMessage(page);
  assert.equal(await page.locator(ids.password).inputValue(), '');
  assert.equal(await page.locator(`${ids.user} option:checked`).textContent(), 'Ana Souza');
  assert.equal(await titleText(page), 'Login - Mesquor');
  assert.ok(await page.locator(ids.loginFrame).isVisible());

  // The same session then logs in with the right one: case matters, blanks around it do not.
  await login(page, 'Bruno Lima', 'ABC');
  assert.equal(await messageText(page), 'Senha do Usuario não Confere!');
  await closeMessage(page);
  await login(page, null, '  abc ');
  await page.waitForSelector(ids.tableCode);
  assert.equal(await titleText(page), 'Selecione a Mesa');
  await page.close();
});

test('the right password opens the table selection', async () => {
  const page = await freshPage();
  await login(page, 'Ana Souza', '1234');
  await page.waitForSelector(ids.tableCode);
  assert.equal(await titleText(page), 'Selecione a Mesa');
  assert.equal(await page.locator(ids.loginFrame).count(), 0, 'login hidden');
  assert.equal(await page.locator(ids.menuIcon).count(), 0, 'menu icon still hidden');
  await page.close();
});

test('a user without a sales configuration is told so and still logs in', async () => {
  const page = await freshPage();
  await login(page, 'Diego Rocha', '1111');
  assert.equal(await messageText(page), 'Configuração de Venda do Usuário não Cadastrado');
  await closeMessage(page);
  await page.waitForSelector(ids.tableCode);
  assert.equal(await titleText(page), 'Selecione a Mesa');
  await page.close();
});

test('a name with a single quote logs in', async () => {
  const page = await freshPage();
  await login(page, "João D'Ávila", '4321');
  await page.waitForSelector(ids.tableCode);
  assert.equal(await titleText(page), 'Selecione a Mesa');
  await page.close();
});

test('a name without a user row is refused and changes nothing', async () => {
  const page = await freshPage();
  // Nothing chosen, and no password either: the original let this through as a user with no row.
  await login(page, null, '');
  assert.equal(await messageText(page), 'Selecione o Usuário');
  await closeMessage(page);
  assert.equal(await titleText(page), 'Login - Mesquor');

  // A user removed after the list was filled.
  await runSql(suite.database, "INSERT INTO USUARIO (CODIGO_USUARIO, NOME_USUARIO, SENHA_USUARIO) VALUES (90, 'Zeca Temporário', '');");
  const page2 = await freshPage();
  await runSql(suite.database, 'DELETE FROM USUARIO WHERE CODIGO_USUARIO = 90;');
  await login(page2, 'Zeca Temporário', '');
  assert.equal(await messageText(page2), 'Usuário não cadastrado');
  await closeMessage(page2);
  assert.equal(await titleText(page2), 'Login - Mesquor');
  assert.equal(await page2.locator(`${ids.user} option:checked`).textContent(), 'Zeca Temporário');
  await page.close();
  await page2.close();
});

test('two browsers are two independent sessions', async () => {
  const other = await launchBrowser();
  try {
    const a = await freshPage();
    const b = await other.newPage();
    await openPage(b, suite.server.url);

    await login(a, 'Ana Souza', '1234');
    await a.waitForSelector(ids.tableCode);
    await b.selectOption(ids.user, { label: 'Carla Mendes' });
    await b.fill(ids.password, 'wrong');
    // b's page still shows its own login, untouched by a's.
    assert.equal(await titleText(b), 'Login - Mesquor');
    await b.click(ids.enter);
    assert.equal(await messageText(b), 'Senha do Usuario não Confere!');
    // a's session goes on while b waits at its message.
    assert.equal(await titleText(a), 'Selecione a Mesa');
    await closeMessage(b);
    await login(b, null, 'carla');
    await b.waitForSelector(ids.tableCode);
    assert.equal(await titleText(b), 'Selecione a Mesa');
    await a.close();
  } finally {
    await other.close();
  }
});
