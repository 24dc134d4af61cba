// Both programs' event path against another site's page: a post to /event whose Origin is not the page's
// own is refused before any session sees it; the page's own posts, and clients that name no Origin, pass.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { demoServerForFile } from './harness.mjs';
import { reportsServerForFile } from './reports-harness.mjs';

const servers = { ordering: demoServerForFile('front-door-ordering'), reports: reportsServerForFile('front-door-reports') };

function request(port, method, path, headers, body = '') {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path, headers: { Connection: 'close', ...headers } }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, text }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

for (const [name, suite] of Object.entries(servers)) {
  test(`${name}: an event posted from another site's page is refused`, async () => {
    const { port } = suite.server;
    const page = await request(port, 'GET', '/', {});
    assert.equal(page.status, 200);
    assert.equal(page.headers['x-content-type-options'], 'nosniff');
    assert.match(page.headers['content-security-policy'], /frame-ancestors 'none'/);
    const session = /data-session="([0-9a-f]{32})"/.exec(page.text)?.[1];
    assert.ok(session, 'the page names its session');
    const self = `127.0.0.1:${port}`;
    const cases = [
      [undefined, 'passes'], [`http://${self}`, 'passes'],
      ['http://evil.example', 403], ['null', 403], [`https://${self}`, 403], [`http://127.0.0.1:${port + 1}`, 403],
    ];
    let n = 0;
    for (const [origin, expected] of cases) {
      const body = new URLSearchParams({ _s: session, _n: String(++n), _c: 'nothing', _e: 'click' }).toString();
      const headers = { Host: self, 'Content-Type': 'application/x-www-form-urlencoded', 'Content-Length': Buffer.byteLength(body) };
      if (origin) headers.Origin = origin;
      const { status } = await request(port, 'POST', '/event', headers, body);
      if (expected === 403) assert.equal(status, 403, `Origin ${origin}`);
      else assert.equal(status, 200, `Origin ${origin ?? '(none)'}`);
    }
  });
}
