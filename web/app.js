// Client side of the phone pages. The server renders every screen; htmx swaps the answer to each tap into
// #root. This script takes every tap itself at the moment it is made, from one listener on the document, so
// that a tap counts whether or not htmx has finished with the screen under the finger; it numbers the tap and
// posts it to /event, one at a time in the order they were made (sending it again after a lost connection, or
// an answer that has not come for StallAfter: the server answers a repeated number with the first run's
// answer and never runs the handler twice). What the waiter types or picks is the truth: every edit of a
// field is kept from the moment it is made, goes with the next tap, and survives the answers to earlier taps
// on the same screen, with the focus and the caret. The script also shows when an answer is slow, shows the
// connection banner, tells the next page when an ended session took unsent work with it, lets the keyboard
// work what a tap works, and asks before a page with unsent work is left.
(function () {
  'use strict';

  var seq = 0;              // the number of the last tap made
  // The taps owed an answer, in the order they were made, each {n, pairs, at, work, focus}: its number, what
  // it posts (the control, the event, its argument and the fields edited before it), when it was made,
  // whether it changed the order being entered, and where the focus goes once it is answered (for taps made
  // from the keyboard). The first is in flight or waits for its retry; the others wait behind it and go one
  // by one, each once the one before it is answered, so that no tap overtakes an earlier one. A retry sends
  // the same number and values again.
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
  // A tap whose answer has not come in this long went out on a connection that has gone silent (the phone
  // moved to another access point): the banner shows and the tap is sent again with its number. A handler
  // that is still running answers the repeat once it is done.
  var StallAfter = 10000;
  var stallTimer = null;
  var stalled = false;      // the request in flight is being given up, to be sent again at once
  // Set before the page of an ended session reloads with unsent work lost; the next page says so.
  var LostKey = 'w-lost-work';
  var leaving = false;      // the page reloads itself: nothing to ask
  var menuWasOpen = false;

  function shell() { return document.getElementById('shell'); }
  function root() { return document.getElementById('root'); }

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

  function showConnectionLost() {
    var s = shell();
    showBanner(s.dataset.errorText, s.dataset.retryText);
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
    var tap = owed[0];
    clearTimeout(stallTimer);
    stallTimer = setTimeout(function () { giveUp(tap); }, StallAfter);
    var send = new CustomEvent('w-send', { detail: tap });
    // The promise rejects (with no reason) when the request fails; the failure is dealt with by the
    // afterRequest listener below, so the rejection itself is dropped here.
    htmx.ajax('POST', '/event', { source: shell(), target: '#root', swap: 'innerHTML', event: send })
      .catch(function () {});
  }

  // No answer for StallAfter: the request is dropped (htmx fires afterRequest for it at once) and the
  // same tap goes again, under the banner.
  function giveUp(tap) {
    stallTimer = null;
    if (!sending || owed[0] !== tap) return;
    showConnectionLost();
    stalled = true;
    htmx.trigger(shell(), 'htmx:abort');
  }

  function scheduleRetry() {
    showConnectionLost();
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

  // Every edit of a field, by the field's name, as it is made: {value, sentWith, work}: the value typed or
  // picked, the number of the tap that took it (0 while no tap has), and whether the field is part of the
  // order being entered (inside [data-work]). An edit goes with the next tap even when it gives back the
  // value the screen showed; once that tap is answered the server holds it.
  var edits = {};
  function noteEdit(evt) {
    var el = evt.target;
    if (!(el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement)) return;
    if (!el.name || !el.closest('#root')) return;
    edits[el.name] = { value: el.value, sentWith: 0, work: !!el.closest('[data-work]') };
  }
  document.addEventListener('input', noteEdit);
  // A pick in a select says input and change; a text field's change, as it is left, is no new edit.
  document.addEventListener('change', function (evt) {
    if (evt.target instanceof HTMLSelectElement) noteEdit(evt);
  });

  // Takes a tap on a control that posts an event: numbers it with what it posts now (its event and the edits
  // not sent yet) and sends it when its turn comes. `focus` is where the focus goes once it is answered when
  // the answer leaves it nowhere: a control's id, 'first' (the screen's first control) or null.
  function takeTap(elt, focus) {
    var s = shell();
    if (!s) return;
    if (owed.length >= MaxOwed) {
      showConnectionLost();
      return;
    }
    var vals;
    try { vals = JSON.parse(elt.getAttribute('hx-vals') || '{}'); } catch (e) { vals = {}; }
    var pairs = [];
    var work = !!elt.closest('[data-work]');
    // A message box's OK takes no values (the server reads none with it): edits wait for the next tap.
    if (vals._c !== '_box') {
      Object.keys(edits).forEach(function (name) {
        var edit = edits[name];
        if (edit.sentWith) return;
        pairs.push([name, edit.value]);
        edit.sentWith = seq + 1;
        work = work || edit.work;
      });
    }
    Object.keys(vals).forEach(function (key) { pairs.push([key, String(vals[key])]); });
    // A list posts the text of the line tapped: the server runs the tap only while that line is still there.
    if (vals._e === 'item' && vals._c) pairs.push([String(vals._c), elt.textContent]);
    pairs.push(['_s', s.dataset.session]);
    seq += 1;
    pairs.push(['_n', String(seq)]);
    owed.push({ n: String(seq), pairs: pairs, at: Date.now(), work: work, focus: focus });
    watchWait();
    sendOwed();
  }

  // Every tap is taken here, by one listener on the document, whether or not htmx has given the control its
  // own handlers yet (it does so only once the answer has settled). A finger's tap, a mouse's click and the
  // keyboard's Enter or Space on a button all end in exactly one click. A click that a script or the
  // keyboard made (detail 0) puts the focus on the new screen's first control when its answer removes the
  // control that had it.
  var keyFocus = null;      // set while the keyboard handlers below tap a control
  document.addEventListener('click', function (evt) {
    var elt = evt.target instanceof Element ? evt.target.closest('[hx-post]') : null;
    if (!elt || !elt.closest('#root') || !shell()) return;
    evt.preventDefault();
    takeTap(elt, keyFocus || (evt.detail === 0 ? 'first' : null));
  });

  function tapByKey(elt, focus) {
    keyFocus = focus;
    try { elt.click(); } finally { keyFocus = null; }
  }

  // htmx never sends a tap by itself: its own handlers, once attached, would post with its queueing, which
  // drops a queued tap whose control the answer before it has replaced. It sends only the owed tap that
  // goes next (w-send).
  document.addEventListener('htmx:confirm', function (evt) {
    var trigger = evt.detail.triggeringEvent;
    if (evt.detail.path === '/event' && !(trigger && trigger.type === 'w-send')) evt.preventDefault();
  });

  // The owed tap going out: exactly what it posted when it was made, not what the page holds now.
  document.addEventListener('htmx:configRequest', function (evt) {
    var trigger = evt.detail.triggeringEvent;
    if (evt.detail.path !== '/event' || !trigger || trigger.type !== 'w-send') return;
    var form = evt.detail.formData;
    Array.from(form.keys()).forEach(function (key) { form.delete(key); });
    trigger.detail.pairs.forEach(function (pair) { form.append(pair[0], pair[1]); });
  });

  // The number of the tap whose request an htmx event is about, or ''.
  function tapNumber(evt) {
    var config = evt.detail && evt.detail.requestConfig;
    return config && config.path === '/event' && config.parameters ? String(config.parameters['_n']) : '';
  }

  // Every answer to a tap, and every failure to get one, ends here (htmx fires afterRequest for both).
  document.addEventListener('htmx:afterRequest', function (evt) {
    if (!sending || !owed.length || tapNumber(evt) !== owed[0].n) return;
    sending = false;
    clearTimeout(stallTimer);
    stallTimer = null;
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
    if (stalled) {             // given up after StallAfter: the same tap goes again now
      stalled = false;
      sendOwed();
      return;
    }
    if (status === 410) {      // the session has ended: what it owed is gone with it
      // Work lost with it: items the page held unsent, or an owed tap that changed the order being entered.
      // Taps that only moved between screens or logged in lose nothing.
      var lost = !!document.querySelector('#root > .w-form[data-unsaved]') ||
        owed.some(function (tap) { return tap.work; });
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

  // The screen an answer shows, named by its frames: the same names, the same screen rendered again (a
  // message box or a menu over it does not change it).
  function screenOf() {
    return Array.from(document.querySelectorAll('#root .w-frame')).map(function (f) { return f.id; }).join(' ');
  }

  // An answer does not roll back what was typed or picked after its tap was made: edits that no tap has
  // taken yet, or that a later tap took, go back into the same fields of the same screen, with the focus,
  // caret and selection the waiter had. Edits that the answered tap or an earlier one took are the server's
  // now. On a different screen, an edit whose field is gone is dropped.
  var before = null;        // the screen and the focused field as an answer is about to be swapped in
  document.addEventListener('htmx:beforeSwap', function () {
    var active = document.activeElement;
    var caret = null;
    if (active && active.id && active.closest('#root')) {
      caret = { id: active.id, start: null, end: null, direction: 'none' };
      try {
        caret.start = active.selectionStart;
        caret.end = active.selectionEnd;
        caret.direction = active.selectionDirection || 'none';
      } catch (e) { /* a field without a caret */ }
    }
    before = { screen: screenOf(), caret: caret };
  });

  function keepEdits(answered) {
    var sameScreen = before && before.screen === screenOf();
    var form = root();
    Object.keys(edits).forEach(function (name) {
      var edit = edits[name];
      if (edit.sentWith && edit.sentWith <= answered) {
        delete edits[name];
        return;
      }
      var field = form && form.elements.namedItem(name);
      if (!field || !('value' in field)) {
        if (!sameScreen) delete edits[name];
        return;
      }
      if (field.value !== edit.value) field.value = edit.value;
    });
    var caret = before && before.caret;
    var el = caret && document.getElementById(caret.id);
    if (!el || !el.closest('#root')) return;
    var active = document.activeElement;
    if (active !== el && active && active !== document.body && active.isConnected) return;
    if (active !== el) el.focus({ preventScroll: true });
    if (caret.start !== null && el.setSelectionRange) {
      try { el.setSelectionRange(caret.start, caret.end, caret.direction); } catch (e) { /* no caret here */ }
    }
  }

  // The keyboard: Enter in an edit taps the button that the edit names (the phone keyboard's Go), and
  // Enter or Space taps a control that acts on a tap (tiles, list lines, menu entries, the menu icon).
  document.addEventListener('keydown', function (evt) {
    if (evt.defaultPrevented || evt.isComposing || evt.altKey || evt.ctrlKey || evt.metaKey) return;
    var target = evt.target;
    if (!(target instanceof Element)) return;
    if (evt.key === 'Enter' && target.hasAttribute('data-enter')) {
      evt.preventDefault();
      var button = document.getElementById(target.getAttribute('data-enter'));
      if (button && !button.disabled && !evt.repeat) tapByKey(button, 'first');
      return;
    }
    if ((evt.key === 'Enter' || evt.key === ' ') && target.getAttribute('role') === 'button' &&
        target.hasAttribute('hx-post')) {
      evt.preventDefault();
      if (!evt.repeat) tapByKey(target, 'first');
    }
  });

  // A message box holds the keyboard: Tab and Shift+Tab go round its own controls. Escape closes an open
  // menu by tapping the control that the menu names (its icon), so the server closes it as for a tap.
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
      tapByKey(close, close.id);
    }
  });

  // The focus does not fall to the page's body when an answer removes the control that held it: once a
  // message box is closed it goes back to the control that had it before the box (else the screen's first
  // control); after a tap made from the keyboard, to where that tap said (the control that closed the menu
  // after Escape, else the screen's first control).
  var focusBefore = null;   // the id of the last control outside a message box that had the focus
  var boxWasOpen = false;
  var focusAfter = {};      // by tap number: where the focus goes once that tap's answer has settled
  document.addEventListener('focusin', function (evt) {
    var el = evt.target;
    if (el instanceof Element && el.id && el.closest('#root') && !el.closest('.w-modal')) focusBefore = el.id;
  });
  function firstControl() {
    return Array.from(document.querySelectorAll('#root .w-frame button, #root .w-frame input, #root .w-frame select, ' +
      '#root .w-frame textarea, #root .w-frame [tabindex]'))
      .find(function (el) { return !el.disabled && el.tabIndex >= 0 && el.offsetParent !== null; });
  }
  document.addEventListener('htmx:afterSettle', function (evt) {
    var n = tapNumber(evt);
    var wish = focusAfter[n] || null;
    delete focusAfter[n];
    var boxOpen = !!document.querySelector('#root .w-modal');
    var boxClosed = boxWasOpen && !boxOpen;
    boxWasOpen = boxOpen;
    if (boxOpen || (!wish && !boxClosed)) return;
    var active = document.activeElement;
    if (active && active !== document.body && active.isConnected) return;
    var wanted = wish && wish !== 'first' ? wish : (boxClosed ? focusBefore : null);
    var target = wanted && document.getElementById(wanted);
    if (!target || target.offsetParent === null) target = firstControl();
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
  document.addEventListener('htmx:afterSwap', function (evt) {
    var n = tapNumber(evt);
    if (n) {
      keepEdits(Number(n));
      if (owed.length && owed[0].n === n && owed[0].focus) focusAfter[n] = owed[0].focus;
    }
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
    menuWasOpen = !!document.querySelector('#root .w-menu');
    var focus = document.querySelector('#root [autofocus]');
    if (focus) focus.focus();
  });
})();
