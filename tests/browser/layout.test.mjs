// The login and table screens at two phone sizes: geometry that makes them usable, and screenshots
// (tests/browser/screenshots/) to look at.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  createDemoDatabase, makeWorkingFolder, startServer, launchBrowser, ids, openPage, login,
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
