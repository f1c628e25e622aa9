// The page bridge. Installed in the main, quick and editor windows; runs in
// the main frame before the page's own scripts. It decides which of our
// three page kinds this document is, defines that kind's bridge object and
// turns CSS app-region drag areas into window dragging. Any other page (the
// boot page included) gets nothing. The shell's page API (window.__shell) is
// looked up at call time, so the order in which scripts are installed does
// not matter.
(function () {
  'use strict';

  var LOCAL_HOST = 'pages';
  var loc = window.location;
  // The web app's one address: "localhost" may be taken to the IPv6
  // loopback, where another user can listen.
  var isTessellane = loc.hostname === '127.0.0.1' && (loc.port === '5180' || loc.port === '4370');
  var isEditor = loc.hostname === LOCAL_HOST && loc.pathname.indexOf('/editor/') === 0;
  var isQuick = loc.hostname === LOCAL_HOST && loc.pathname.indexOf('/quick/') === 0;
  if (!isTessellane && !isEditor && !isQuick) return;

  function noop() {}

  function invoke(command, args) {
    return window.__shell.invoke(command, args);
  }

  function listen(event, handler) {
    return window.__shell.listen(event, handler);
  }

  // Fire-and-forget: the answer and any error reach no one.
  function send(command, args) {
    try {
      Promise.resolve(invoke(command, args)).catch(noop);
    } catch (e) {
      // no page API in this document: nothing to send to
    }
  }

  if (isTessellane) {
    window.tessellaneDesktop = {
      platform: 'win32',
      minimize: function () { send('window_minimize'); },
      toggleMaximize: function () { send('window_toggle_maximize'); },
      close: function () { send('window_close'); },
      quit: function () { send('window_quit'); },
      show: function () { send('window_show'); },
      setAttention: function (attention) { send('window_attention', { attention: attention }); },
      getState: function () { return invoke('window_get_state'); },
      getBackendMode: function () { return invoke('backend_mode_get'); },
      setBackendMode: function (mode) { return invoke('backend_mode_set', { mode: mode }); },
      // Returns the unsubscribe function at once; an unsubscribe that comes
      // before the registration has finished removes the registration as
      // soon as it finishes, so that listener is never called.
      onState: function (listener) {
        var off = false;
        var unlisten = null;
        try {
          Promise.resolve(listen('window-state', function (event) {
            if (!off) listener(event.payload);
          })).then(function (fn) {
            if (off) fn();
            else unlisten = fn;
          }, noop);
        } catch (e) {
          // no page API: nothing registered
        }
        return function () {
          off = true;
          if (unlisten) {
            var fn = unlisten;
            unlisten = null;
            fn();
          }
        };
      },
    };

    // Links to another http(s) origin open in the user's browser, not in our
    // window. Capture phase, so we act before the page's own click handlers.
    document.addEventListener('click', function (event) {
      if (event.button !== 0 || !(event.target instanceof Element)) return;
      var link = event.target.closest('a[href]');
      if (!link || link.hasAttribute('download')) return;
      var url;
      try {
        url = new URL(link.getAttribute('href'), loc.href);
      } catch (e) {
        return;
      }
      if (url.protocol !== 'http:' && url.protocol !== 'https:') return;
      if (url.origin === loc.origin) return;
      event.preventDefault();
      event.stopPropagation();
      send('open_external', { url: url.href });
    }, true);
  }

  if (isEditor) {
    window.captureEditor = {
      image: function () { return invoke('capture_image'); },
      copy: function (dataUrl) { return invoke('capture_copy', { dataUrl: String(dataUrl) }); },
      save: function (dataUrl) { return invoke('capture_save', { dataUrl: String(dataUrl) }); },
      close: function () { send('capture_close'); },
    };
  }

  if (isQuick) {
    window.quickCaptures = {
      // Hands the listener every waiting card now and after every wake-up.
      onAdd: function (listener) {
        function take() {
          try {
            invoke('quick_take').then(function (cards) { cards.forEach(listener); }, noop);
          } catch (e) {
            // no page API: no cards
          }
        }
        try {
          Promise.resolve(listen('quick-wake', take)).catch(noop);
        } catch (e) {
          // no page API: no wake-ups
        }
        take();
      },
      layout: function (height) { send('quick_layout', { height: Number(height) }); },
      copy: function (id) { return invoke('quick_copy', { id: String(id) }); },
      save: function (id) { return invoke('quick_save', { id: String(id) }); },
      edit: function (id) { send('quick_edit', { id: String(id) }); },
      dismiss: function (id) { send('quick_dismiss', { id: String(id) }); },
    };
  }

  // Engines that compute app-region (Chromium) answer from the computed
  // style. WebKitGTK drops the property while parsing, so there the
  // declarations are read from the style sheets' own text: the element's
  // style attribute first, then the last rule in document order whose
  // selector matches it. A linked sheet's text comes from the shell, which
  // reads what the page loaded (the event "shell:style-sheet"), so no page
  // fetches its sheets again and no content policy stands in the way.
  var computesRegions = typeof CSS !== 'undefined' && typeof CSS.supports === 'function' &&
    (CSS.supports('app-region', 'drag') || CSS.supports('-webkit-app-region', 'drag'));
  var REGION_DECLARATION = /(?:^|[;{\s])(?:-webkit-)?app-region\s*:\s*(drag|no-drag)\s*(?:!important\s*)?(?=;|}|$)/i;
  var RULE = /([^{}]+)\{([^{}]*)\}/g;
  var linkedSheets = Object.create(null);  // href -> text, as the shell hands it over

  function regionRules(text, rules) {
    var clean = text.replace(/\/\*[\s\S]*?\*\//g, '');
    var match;
    RULE.lastIndex = 0;
    while ((match = RULE.exec(clean))) {
      var declared = REGION_DECLARATION.exec(match[2]);
      if (declared) rules.push({ selector: match[1].trim(), region: declared[1].toLowerCase() });
    }
  }

  function declaredRules() {
    var rules = [];
    var sheets = document.querySelectorAll('style, link[rel~="stylesheet"][href]');
    for (var i = 0; i < sheets.length; i++) {
      var sheet = sheets[i];
      if (sheet.tagName === 'STYLE') regionRules(sheet.textContent || '', rules);
      else if (typeof linkedSheets[sheet.href] === 'string') regionRules(linkedSheets[sheet.href], rules);
    }
    return rules;
  }

  // False while there is no page API to listen with.
  function takeSheetsFromShell() {
    try {
      Promise.resolve(listen('shell:style-sheet', function (event) {
        var sheet = event.payload;
        if (sheet && typeof sheet.href === 'string' && typeof sheet.text === 'string') linkedSheets[sheet.href] = sheet.text;
      })).catch(noop);
      return true;
    } catch (e) {
      return false;
    }
  }
  if (!computesRegions && !takeSheetsFromShell()) document.addEventListener('DOMContentLoaded', takeSheetsFromShell);

  function declaredRegion(element, rules) {
    var inline = REGION_DECLARATION.exec(element.getAttribute('style') || '');
    if (inline) return inline[1].toLowerCase();
    for (var i = rules.length - 1; i >= 0; i--) {
      try {
        if (element.matches(rules[i].selector)) return rules[i].region;
      } catch (e) {
        // a selector this engine cannot match
      }
    }
    return null;
  }

  // The nearest declared app-region of an element or its ancestors, or null.
  function regionOf(element) {
    var rules = computesRegions ? null : declaredRules();
    for (var node = element; node && node.nodeType === 1; node = node.parentNode) {
      var region;
      if (rules) {
        region = declaredRegion(node, rules);
      } else {
        var style = window.getComputedStyle(node);
        region = style.getPropertyValue('app-region') || style.getPropertyValue('-webkit-app-region');
      }
      if (region === 'drag' || region === 'no-drag') return region;
    }
    return null;
  }

  // The webview ignores app-region, so drag areas move the window here; the
  // second press of a double click toggles maximise instead.
  document.addEventListener('mousedown', function (event) {
    if (event.button !== 0 || regionOf(event.target) !== 'drag') return;
    event.preventDefault();
    if (event.detail === 2) send('window_toggle_maximize');
    else send('window_start_dragging');
  });
})();
