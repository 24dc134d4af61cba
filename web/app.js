// Client side of the phone pages. The server renders every screen; htmx posts each tap to /event and
// swaps the answer into #root. This script numbers the events, keeps them in the order they were made
// until each is answered (retrying after a lost connection: the server answers a repeated number with the
// first answer and never runs the handler twice), shows the connection banner, lets the keyboard work
// what a tap works, and asks before a page with unsent work is left.
(function () {
  'use strict';

  var seq = 0;
  // The taps owed an answer, in the order they were made, each {n, pairs}: its number and what it posted.
  // The first is in flight or waits for its retry; the others wait behind it and go one by one, each once
  // the one before it is answered, with what they posted when they were made, so that no tap overtakes an
  // earlier one. A retry sends the same number and values again.
  var owed = [];
  var sending = false;      // the first owed tap has been sent and is not answered yet
  // Taps made while the connection is lost wait behind the owed one; past this many they are refused
  // (the banner says that the connection is lost).
  var MaxOwed = 20;
  var retryTimer = null;
  var retryDelay = 1000;
  var leaving = false;      // the page reloads itself: nothing to ask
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

  function pairsOf(formData) {
    var pairs = [];
    formData.forEach(function (value, key) { pairs.push([key, value]); });
    return pairs;
  }

  // Sends the first owed tap again, as it was first posted, unless it is already on its way or waits
  // for its retry.
  function sendOwed() {
    if (!owed.length || sending || retryTimer) return;
    sending = true;
    var resend = new CustomEvent('w-resend', { detail: owed[0] });
    // The promise rejects (with no reason) when the request fails; the failure is dealt with by the
    // afterRequest listener below, so the rejection itself is dropped here.
    htmx.ajax('POST', '/event', { source: shell(), target: '#root', swap: 'innerHTML', event: resend })
      .catch(function () {});
  }

  function scheduleRetry() {
    var s = shell();
    showBanner(s.dataset.errorText, s.dataset.retryText);
    if (retryTimer) return;
    retryTimer = setTimeout(function () {
      retryTimer = null;
      sendOwed();
    }, retryDelay);
    retryDelay = Math.min(retryDelay * 2, 8000);
  }

  // The connection is back: the owed tap goes now rather than at the end of its wait.
  window.addEventListener('online', function () {
    if (!retryTimer) return;
    clearTimeout(retryTimer);
    retryTimer = null;
    sendOwed();
  });

  document.addEventListener('htmx:configRequest', function (evt) {
    var s = shell();
    if (!s || evt.detail.path !== '/event') return;
    var form = evt.detail.formData;
    var trigger = evt.detail.triggeringEvent;
    if (trigger && trigger.type === 'w-resend') {
      // An owed tap sent again: exactly what it posted the first time, not what the page holds now.
      Array.from(form.keys()).forEach(function (key) { form.delete(key); });
      trigger.detail.pairs.forEach(function (pair) { form.append(pair[0], pair[1]); });
      return;
    }
    form.set('_s', s.dataset.session);
    seq += 1;
    form.set('_n', String(seq));
    if (!owed.length) {
      owed.push({ n: String(seq), pairs: pairsOf(form) });
      sending = true;
      return;
    }
    // An earlier tap is not answered yet: this one waits behind it, with what it posts now.
    evt.preventDefault();
    if (owed.length < MaxOwed) owed.push({ n: String(seq), pairs: pairsOf(form) });
    else showBanner(s.dataset.errorText, s.dataset.retryText);
  });

  // Every answer to a tap, and every failure to get one, ends here (htmx fires afterRequest for both).
  document.addEventListener('htmx:afterRequest', function (evt) {
    var config = evt.detail.requestConfig;
    if (!config || config.path !== '/event' || !sending || !owed.length) return;
    if (String(config.parameters['_n']) !== owed[0].n) return;
    sending = false;
    var s = shell();
    var status = evt.detail.xhr ? evt.detail.xhr.status : 0;
    if (evt.detail.successful) {
      owed.shift();
      retryDelay = 1000;
      hideBanner();
      sendOwed();
      return;
    }
    if (status === 410) {      // the session has ended: what it owed is gone with it
      owed = [];
      if (s.dataset.restart === '1') {
        leaving = true;
        window.location.reload();
      } else {
        showBanner(s.dataset.endedText, '');
      }
      return;
    }
    if (status === 0 || status >= 500) {
      scheduleRetry();
      return;
    }
    owed.shift();              // the server refused the request itself; repeating it cannot help
    showBanner(s.dataset.errorText, String(status));
    sendOwed();
  });

  // The keyboard: Enter in an edit taps the button that the edit names (the phone keyboard's Go), and
  // Enter or Space taps a control that acts on a tap (tiles, list lines, menu entries, the menu icon).
  document.addEventListener('keydown', function (evt) {
    if (evt.defaultPrevented || evt.isComposing || evt.altKey || evt.ctrlKey || evt.metaKey) return;
    var target = evt.target;
    if (!(target instanceof Element)) return;
    if (evt.key === 'Enter' && target.hasAttribute('data-enter')) {
      evt.preventDefault();
      var button = document.getElementById(target.getAttribute('data-enter'));
      if (button && !button.disabled && !evt.repeat) button.click();
      return;
    }
    if ((evt.key === 'Enter' || evt.key === ' ') && target.getAttribute('role') === 'button' &&
        target.hasAttribute('hx-post')) {
      evt.preventDefault();
      if (!evt.repeat) target.click();
    }
  });

  // A message box holds the keyboard: Tab and Shift+Tab go round its own controls. Escape closes an open
  // menu by tapping the control that the menu names (its icon), so the server closes it as for a tap.
  var focusNext = null;     // the id of the control that gets the focus once the next answer is in
  document.addEventListener('keydown', function (evt) {
    if (evt.defaultPrevented || evt.isComposing || evt.altKey || evt.ctrlKey || evt.metaKey) return;
    var box = document.querySelector('#root .w-modal .w-box');
    if (evt.key === 'Tab' && box) {
      var stops = Array.from(box.querySelectorAll('button, [href], input, select, textarea, [tabindex]'))
        .filter(function (el) { return !el.disabled && el.tabIndex >= 0; });
      var at = stops.indexOf(document.activeElement);
      var next = evt.shiftKey ? (at <= 0 ? stops.length - 1 : at - 1) : (at < 0 || at === stops.length - 1 ? 0 : at + 1);
      evt.preventDefault();
      if (stops.length) stops[next].focus();
      return;
    }
    var menu = document.querySelector('#root .w-menu[data-escape]');
    if (evt.key === 'Escape' && menu && !box && !evt.repeat) {
      var close = document.getElementById(menu.getAttribute('data-escape'));
      if (!close) return;
      evt.preventDefault();
      focusNext = close.id;
      close.click();
    }
  });

  // The focus does not fall to the page's body when an answer removes the control that held it: once a
  // message box is closed it goes back to the control that had it before the box (else the screen's first
  // control), and after Escape to the control that closed the menu.
  var focusBefore = null;   // the id of the last control outside a message box that had the focus
  var boxWasOpen = false;
  document.addEventListener('focusin', function (evt) {
    var el = evt.target;
    if (el instanceof Element && el.id && el.closest('#root') && !el.closest('.w-modal')) focusBefore = el.id;
  });
  document.addEventListener('htmx:afterSettle', function () {
    var boxOpen = !!document.querySelector('#root .w-modal');
    var boxClosed = boxWasOpen && !boxOpen;
    var wanted = focusNext || (boxClosed ? focusBefore : null);
    boxWasOpen = boxOpen;
    focusNext = null;
    if (boxOpen || (!wanted && !boxClosed)) return;
    var active = document.activeElement;
    if (active && active !== document.body && active.isConnected) return;
    var target = wanted && document.getElementById(wanted);
    if (!target || target.offsetParent === null) {
      target = Array.from(document.querySelectorAll('#root .w-frame button, #root .w-frame input, #root .w-frame select, ' +
        '#root .w-frame textarea, #root .w-frame [tabindex]'))
        .find(function (el) { return !el.disabled && el.tabIndex >= 0 && el.offsetParent !== null; });
    }
    if (target) target.focus({ preventScroll: true });
  });
  document.addEventListener('DOMContentLoaded', function () { boxWasOpen = !!document.querySelector('#root .w-modal'); });

  // The page is never submitted as a form: taps post their events themselves.
  document.addEventListener('submit', function (evt) { evt.preventDefault(); });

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

  // A page whose session holds unsent work (the server marks it), or that owes taps an answer, asks before
  // it is left; the browser shows its own question.
  window.addEventListener('beforeunload', function (evt) {
    if (leaving) return;
    if (!owed.length && !document.querySelector('#root > .w-form[data-unsaved]')) return;
    evt.preventDefault();
    evt.returnValue = '';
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
