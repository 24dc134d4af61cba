// The login, table and item entry screens at two phone sizes: geometry that makes them usable, the
// connection banner beside the header, and screenshots (tests/browser/screenshots/) to look at.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  createDemoDatabase, makeWorkingFolder, startServer, launchBrowser, ids, openPage, login, chooseTable, tapTile,
} from './harness.mjs';

const shots = path.join(path.dirname(fileURLToPath(import.meta.url)), 'screenshots');
let server;
let browser;

before(async () => {
  server = await startServer(await makeWorkingFolder(await createDemoDatabase('layout')));
  browser = await launchBrowser();
  await fs.mkdir(shots, { recursive: true });
});

after(async () => {
  await browser?.close();
  assert.equal(await server?.stop(), 0, server?.output());
});

const box = (page, selector) => page.locator(selector).boundingBox();
const css = (page, selector, property) =>
  page.locator(selector).evaluate((el, p) => getComputedStyle(el).getPropertyValue(p), property);

for (const viewport of [{ width: 360, height: 640 }, { width: 390, height: 844 }]) {
  const size = `${viewport.width}x${viewport.height}`;

  test(`login and table selection at ${size}`, async () => {
    const page = await browser.newPage(viewport);
    await openPage(page, server.url);
    await page.waitForSelector(ids.enter);
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: path.join(shots, `login-${size}.png`) });

    const header = await box(page, '#pHeader');
    assert.equal(header.height, 45);
    assert.equal(header.width, viewport.width);
    assert.equal(await css(page, '#pHeader', 'background-color'), 'rgb(25, 25, 25)');

    for (const selector of [ids.user, ids.password, ids.enter]) {
      const b = await box(page, selector);
      assert.equal(b.height, 47, selector);
      assert.ok(b.x >= 8 && b.x + b.width <= viewport.width - 8, `${selector} inside the screen`);
      assert.ok(b.width >= viewport.width - 60, `${selector} stretches with the screen`);
    }
    assert.match(await page.locator(ids.enter).getAttribute('class'), /\bBotaoLaranja\b/);
    assert.equal(await css(page, ids.enter, 'background-color'), 'rgb(240, 173, 78)');
    assert.equal(await css(page, ids.enter, 'color'), 'rgb(255, 255, 255)');

    // The background covers the whole screen below the header.
    const background = await box(page, '#pBody-FrameLogin-imgFundo img');
    assert.ok(background.y + background.height >= viewport.height - 1, 'background reaches the bottom');

    // Every caption is on one line and fits the screen.
    for (const name of ['UnimLabel1', 'UnimLabel2', 'UnimLabel3', 'UnimLabel5', 'UnimLabel4']) {
      const el = page.locator(`#pBody-FrameLogin-${name}`);
      const fits = await el.evaluate((e) => e.scrollWidth <= e.clientWidth && e.scrollHeight <= e.clientHeight + 1);
      assert.ok(fits, `${name} fits`);
    }

    await login(page, 'Ana Souza', '1234');
    await page.waitForSelector(ids.tableCode);
    await page.screenshot({ path: path.join(shots, `mesa-${size}.png`) });
    assert.equal((await box(page, ids.tableCode)).height, 47);
    for (const name of ['UnimBitBtnLimpar', 'UnimBitBtnConfirmaMesa']) {
      const el = page.locator(`#pBody-FrameSelecionaMesa-${name}`);
      const caption = el.locator('.w-caption');
      const fits = await caption.evaluate((e) => e.scrollWidth <= e.clientWidth);
      assert.ok(fits, `${name}'s caption is not cut`);
    }
    await page.close();
  });
}

const centre = (b) => ({ x: b.x + b.width / 2, y: b.y + b.height / 2 });

for (const viewport of [{ width: 360, height: 640 }, { width: 390, height: 844 }]) {
  const size = `${viewport.width}x${viewport.height}`;

  test(`item entry at ${size}, and the connection banner leaves the header and its menu icon usable`, async () => {
    const page = await browser.newPage(viewport);
    await openPage(page, server.url);
    await login(page, 'Ana Souza', '1234');
    await page.waitForSelector(ids.tableCode);
    await chooseTable(page, '4');
    await tapTile(page, 'Lançar pelo Código');
    await page.fill(ids.productCode, '7');
    await page.click(ids.productCodeConfirm);
    await page.waitForSelector(ids.itemConfirm);
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: path.join(shots, `item-entry-${size}.png`) });

    // The option grid's panel is 228 high at the bottom, below the option picker and its button.
    const panel = '#pBody-FrameLancarProduto-pHeader';
    const panelBox = await box(page, panel);
    assert.equal(panelBox.height, 228);
    assert.ok(Math.abs(panelBox.y + panelBox.height - viewport.height) <= 1, 'the panel ends at the bottom of the screen');
    // Nothing above the panel is covered by it, with or without the banner (then the screen scrolls).
    const clear = async (when) => {
      const p = await box(page, panel);
      for (const selector of [ids.itemOption, ids.itemAddOption, ids.itemConfirm]) {
        const b = await box(page, selector);
        assert.ok(b.y + b.height <= p.y, `${selector} above the panel ${when}`);
      }
    };
    await clear('');

    // The connection is lost at a tap: the banner shows, beside the header rather than over it.
    const plus = '#pBody-FrameLancarProduto-UnimBitBtnMais';
    await page.route('**/event', (route) => route.abort('connectionfailed'));
    const p = centre(await box(page, plus));
    await page.touchscreen.tap(p.x, p.y);
    await page.waitForSelector('#banner:not([hidden])');
    await page.screenshot({ path: path.join(shots, `banner-${size}.png`) });
    const [banner, header, icon] = [await box(page, '#banner'), await box(page, '#pHeader'), await box(page, ids.menuIcon)];
    assert.ok(banner.y + banner.height <= header.y + 0.5 || banner.y >= header.y + header.height - 0.5,
      `banner ${JSON.stringify(banner)} and header ${JSON.stringify(header)} do not overlap`);
    assert.equal(header.height, 45);
    await clear('under the banner');
    const c = centre(icon);
    assert.ok(await page.evaluate(([x, y]) => !!document.elementFromPoint(x, y)?.closest('#pHeader-UnimImageMenu'), [c.x, c.y]),
      'a finger on the menu icon reaches the icon');

    // The connection is back: the owed "+" goes, then the finger's tap on the icon, which opens the menu.
    await page.unroute('**/event');
    await page.touchscreen.tap(c.x, c.y);
    await page.waitForSelector(ids.menu, { timeout: 10000 });
    await page.waitForSelector('#banner', { state: 'hidden' });
    await page.close();
  });
}
