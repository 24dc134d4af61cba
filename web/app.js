// Client side of the phone pages. The server renders every screen; htmx swaps the answer to each tap into
// #root. This script takes every tap itself at the moment it is made, numbers it and posts it to /event,
// one at a time in the order they were made (retrying after a lost connection: the server answers a
// repeated number with the first answer and never runs the handler twice); it shows when an answer is
// slow, shows the connection banner, tells the next page when an ended session took unsent work with it,
// lets the keyboard work what a tap works, and asks before a page with unsent work is left.
(function () {
  'use strict';

  var seq = 0;
  // The taps owed an answer, in the order they were made, each {n, pairs, at}: its number, what it posts
  // (the control, the event, its argument and the values the page held when it was made) and when it was
  // made. The first is in flight or waits for its retry; the others wait behind it and go one by one, each
  // once the one before it is answered, so that no tap overtakes an earlier one. A retry sends the same
  // number and values again.
  var owed = [];
  var sending = false;      // the first owed tap has been sent and is not answered yet
  // Taps made while the connection is lost wait behind the owed one; past this many they are refused
  // (the banner says that the connection is lost).
  var MaxOwed = 20;
  var retryTimer = null;
  var retryDelay = 1000;
  // A tap that has waited this long for its answer shows the busy bar and marks the page busy.
  var BusyAfter = 500;
  var busyTimer = null;
  // Set before the page of an ended session reloads with unsent work lost; the next page says so.
  var LostKey = 'w-lost-work';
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

  // Busy while the oldest owed tap has waited BusyAfter or more: the bar shows and the main landmark
  // says aria-busy; both go when no tap has waited that long.
  function showBusy(on) {
    var s = shell();
    var bar = document.getElementById('busy');
    if (s) {
      if (on) s.setAttribute('aria-busy', 'true');
      else s.removeAttribute('aria-busy');
    }
    if (bar) bar.hidden = !on;
  }

  function watchWait() {
    clearTimeout(busyTimer);
    busyTimer = null;
    if (!owed.length) {
      showBusy(false);
      return;
    }
    var left = BusyAfter - (Date.now() - owed[0].at);
    showBusy(left <= 0);
    if (left > 0) busyTimer = setTimeout(watchWait, left);
  }

  // Sends the first owed tap, with what it posted when it was made, unless it is already on its way or
  // waits for its retry.
  function sendOwed() {
    if (!owed.length || sending || retryTimer) return;
    sending = true;
    var send = new CustomEvent('w-send', { detail: owed[0] });
    // The promise rejects (with no reason) when the request fails; the failure is dealt with by the
    // afterRequest listener below, so the rejection itself is dropped here.
    htmx.ajax('POST', '/event', { source: shell(), target: '#root', swap: 'innerHTML', event: send })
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

  // The page's values by name, each a list (a name may repeat).
  function valuesOf(root) {
    var out = {};
    if (root instanceof HTMLFormElement) {
      new FormData(root).forEach(function (value, key) { (out[key] = out[key] || []).push(String(value)); });
    }
    return out;
  }

  // What the server holds for each value: what it rendered last, unless an owed tap posts it since.
  var rendered = {};
  function noteRendered() { rendered = valuesOf(document.getElementById('root')); }
  function known(key) {
    for (var i = owed.length - 1; i >= 0; --i) {
      var posted = owed[i].pairs.filter(function (pair) { return pair[0] === key; });
      if (posted.length) return posted.map(function (pair) { return pair[1]; });
    }
    return rendered[key];
  }

  // What a tap on this control posts now: the values the waiter changed from what the server holds (a
  // value the page still shows from before an owed tap's answer would undo that tap: the quantity that
  // "+" raised), and the control's own event.
  function tapPairs(elt, s) {
    var pairs = [];
    var now = valuesOf(document.getElementById('root'));
    Object.keys(now).forEach(function (key) {
      var before = known(key);
      if (before && JSON.stringify(before) === JSON.stringify(now[key])) return;
      now[key].forEach(function (value) { pairs.push([key, value]); });
    });
    var vals;
    try { vals = JSON.parse(elt.getAttribute('hx-vals') || '{}'); } catch (e) { vals = {}; }
    Object.keys(vals).forEach(function (key) { pairs.push([key, String(vals[key])]); });
    // A list posts the text of the line tapped: the server runs the tap only while that line is still there.
    if (vals._e === 'item' && vals._c) pairs.push([String(vals._c), elt.textContent]);
    pairs.push(['_s', s.dataset.session]);
    return pairs;
  }

  // Every tap on a control that posts an event is taken here, before htmx would send it (htmx fires
  // htmx:confirm as the tap is made, ahead of its own queueing, which drops a queued tap whose control the
  // answer before it has replaced). htmx itself sends only the owed tap that goes next (w-send).
  document.addEventListener('htmx:confirm', function (evt) {
    var s = shell();
    if (!s || evt.detail.path !== '/event') return;
    var trigger = evt.detail.triggeringEvent;
    if (trigger && trigger.type === 'w-send') return;
    evt.preventDefault();
    if (owed.length >= MaxOwed) {
      showBanner(s.dataset.errorText, s.dataset.retryText);
      return;
    }
    var pairs = tapPairs(evt.detail.elt, s);
    seq += 1;
    pairs.push(['_n', String(seq)]);
    owed.push({ n: String(seq), pairs: pairs, at: Date.now() });
    watchWait();
    sendOwed();
  });

  // The owed tap going out: exactly what it posted when it was made, not what the page holds now.
  document.addEventListener('htmx:configRequest', function (evt) {
    var trigger = evt.detail.triggeringEvent;
    if (evt.detail.path !== '/event' || !trigger || trigger.type !== 'w-send') return;
    var form = evt.detail.formData;
    Array.from(form.keys()).forEach(function (key) { form.delete(key); });
    trigger.detail.pairs.forEach(function (pair) { form.append(pair[0], pair[1]); });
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
      watchWait();
      retryDelay = 1000;
      hideBanner();
      sendOwed();
      return;
    }
    if (status === 410) {      // the session has ended: what it owed is gone with it
      // Work lost with it: taps that waited behind this one, or items the page held unsent.
      var lost = owed.length > 1 || !!document.querySelector('#root > .w-form[data-unsaved]');
      owed = [];
      watchWait();
      if (s.dataset.restart === '1') {
        if (lost) {
          try { sessionStorage.setItem(LostKey, '1'); } catch (e) { /* storage refused: nothing to carry */ }
        }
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
    watchWait();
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
    noteRendered();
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

  // The page that follows an ended session which took unsent work: says so until the next answer.
  function tellLostWork() {
    var s = shell();
    var lost = false;
    try {
      lost = sessionStorage.getItem(LostKey) === '1';
      sessionStorage.removeItem(LostKey);
    } catch (e) { /* no storage: nothing was carried */ }
    if (lost && s && s.dataset.lostText) showBanner(s.dataset.lostText, '');
  }

  document.addEventListener('DOMContentLoaded', function () {
    tellLostWork();
    noteRendered();
    menuWasOpen = !!document.querySelector('#root .w-menu');
    var focus = document.querySelector('#root [autofocus]');
    if (focus) focus.focus();
  });
})();
