// Client side of the phone pages. The server renders every screen; htmx posts each tap to /event and
// swaps the answer into #root. This script numbers the events, retries them after a lost connection
// (the server answers a repeated number with the first answer and never runs the handler twice) and
// shows the connection banner.
(function () {
  'use strict';

  var seq = 0;
  var last = null;          // the parameters of the event in flight, for a retry
  var retryTimer = null;
  var retryDelay = 1000;
  var menuWasOpen = false;

  function shell() { return document.getElementById('shell'); }

  function showBanner(title, detail) {
    var b = document.getElementById('banner');
    if (!b) return;
    b.textContent = '';
    var strong = document.createElement('strong');
    strong.textContent = title;
    b.appendChild(strong);
    if (detail) {
      var span = document.createElement('span');
      span.textContent = detail;
      b.appendChild(span);
    }
    b.hidden = false;
  }

  function hideBanner() {
    var b = document.getElementById('banner');
    if (b) b.hidden = true;
  }

  function scheduleRetry() {
    if (!last || retryTimer) return;
    var s = shell();
    showBanner(s.dataset.errorText, s.dataset.retryText);
    retryTimer = setTimeout(function () {
      retryTimer = null;
      if (!last) return;       // a later tap got through meanwhile: nothing is owed
      var values = {};
      last.forEach(function (pair) { values[pair[0]] = pair[1]; });
      htmx.ajax('POST', '/event', { source: shell(), target: '#root', swap: 'innerHTML', values: values });
    }, retryDelay);
    retryDelay = Math.min(retryDelay * 2, 8000);
  }

  document.addEventListener('htmx:configRequest', function (evt) {
    var s = shell();
    if (!s || evt.detail.path !== '/event') return;
    var p = evt.detail.parameters;
    p['_s'] = s.dataset.session;
    if (!p['_n']) {            // a retry carries the number of the event it repeats
      seq += 1;
      p['_n'] = String(seq);
    }
    var pairs = [];
    evt.detail.formData.forEach(function (value, key) { pairs.push([key, value]); });
    last = pairs;
  });

  document.addEventListener('htmx:sendError', scheduleRetry);
  document.addEventListener('htmx:timeout', scheduleRetry);

  document.addEventListener('htmx:responseError', function (evt) {
    var s = shell();
    var status = evt.detail.xhr ? evt.detail.xhr.status : 0;
    if (status === 410) {      // the session has ended
      last = null;
      if (s.dataset.restart === '1') {
        window.location.reload();
      } else {
        showBanner(s.dataset.endedText, '');
      }
      return;
    }
    if (status >= 500 || status === 0) {
      scheduleRetry();
      return;
    }
    last = null;               // the server refused the request itself; repeating it cannot help
    showBanner(s.dataset.errorText, String(status));
  });

  document.addEventListener('htmx:afterRequest', function (evt) {
    if (evt.detail.successful) {
      last = null;
      retryDelay = 1000;
      hideBanner();
    }
  });

  // Scroll positions survive an answer that shows the same content again (a menu opened over a long list,
  // a tap that changes nothing); content that changed starts at its top.
  var scrolled = {};
  function scrollables() { return document.querySelectorAll('#root .w-frame, #root .w-list, #root .w-grid, #root .w-menu'); }
  function signature(el) { var t = el.textContent || ''; return t.length + ':' + t.slice(0, 300); }
  document.addEventListener('htmx:beforeSwap', function () {
    scrolled = {};
    scrollables().forEach(function (el) {
      if (el.id && (el.scrollTop || el.scrollLeft)) scrolled[el.id] = [el.scrollTop, el.scrollLeft, signature(el)];
    });
  });
  document.addEventListener('htmx:afterSwap', function () {
    scrollables().forEach(function (el) {
      var s = el.id && scrolled[el.id];
      if (s && s[2] === signature(el)) { el.scrollTop = s[0]; el.scrollLeft = s[1]; }
    });
  });

  // A menu that has just opened slides in; one that stays open does not move on later answers.
  document.addEventListener('htmx:afterSettle', function () {
    var menu = document.querySelector('#root .w-menu');
    if (menu && !menuWasOpen) menu.classList.add('w-menu-enter');
    menuWasOpen = !!menu;
  });
  // A page left for good (reload, another address, tab closed) ends its session at once, so its
  // database attachment does not wait for the time-out. A page kept in the back-forward cache may come
  // back and keeps its session.
  window.addEventListener('pagehide', function (evt) {
    var s = shell();
    if (evt.persisted || !s || !navigator.sendBeacon) return;
    var body = new URLSearchParams();
    body.append('_s', s.dataset.session);
    navigator.sendBeacon('/leave', body);
  });

  document.addEventListener('DOMContentLoaded', function () {
    menuWasOpen = !!document.querySelector('#root .w-menu');
    var focus = document.querySelector('#root [autofocus]');
    if (focus) focus.focus();
  });
})();
