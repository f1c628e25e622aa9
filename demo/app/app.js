// The demo page: its own title bar and the desktop program's bridge.
(function () {
  'use strict';
  var desktop = window.tessellaneDesktop;
  var $ = function (id) { return document.getElementById(id); };

  function showState(state) {
    if (!state) return;
    var parts = [state.isMaximized ? 'Maximizada' : 'Ventana normal'];
    if (state.isFullScreen) parts.push('pantalla completa');
    parts.push(state.isFocused ? 'con el foco' : 'sin el foco');
    $('window-state').textContent = parts.join(' · ');
    $('btn-maximize').title = state.isMaximized ? 'Restaurar' : 'Maximizar';
    $('btn-maximize').setAttribute('aria-label', $('btn-maximize').title);
  }

  function showMode(status) {
    $('mode-current').textContent = status.mode === 'wsl' ? 'WSL' : 'Windows';
    $('mode-windows').textContent = status.windowsAvailable ? 'Disponible' : 'No instalado';
    $('mode-wsl').textContent = status.wslAvailable ? 'Disponible' : 'No disponible';
    $('btn-mode-windows').disabled = !status.windowsAvailable;
    $('btn-mode-wsl').disabled = !status.wslAvailable;
  }

  function switchMode(mode) {
    $('mode-error').hidden = true;
    return desktop.setBackendMode(mode).catch(function (text) {
      $('mode-error').textContent = String(text);
      $('mode-error').hidden = false;
      throw text;
    });
  }

  // Tests start the server with a report address: the page tells it what it
  // sees and does what the answer asks.
  function report(name, body) {
    return fetch('/__demo/report/' + encodeURIComponent(name), { method: 'POST', body: JSON.stringify(body) })
      .then(function (r) { return r.json(); })
      .then(act);
  }
  function act(answer) {
    if (!answer || !answer.action) return;
    if (answer.action === 'quit') desktop.quit();
    if (answer.action === 'setBackendMode') {
      switchMode(answer.mode).then(
        function () { report('set-mode', { ok: true }); },
        function (text) { report('set-mode', { ok: false, text: String(text) }); });
    }
  }
  function reportIfAsked(status) {
    fetch('/__demo/config').then(function (r) { return r.json(); }).then(function (config) {
      if (!config.report) return;
      // Leaving the page is told to the report address itself: by then this
      // page's server may be gone.
      addEventListener('pagehide', function () {
        var base = config.reportUrl.replace(/\/?$/, '/');
        navigator.sendBeacon(base + 'report/pagehide', JSON.stringify({ href: location.href }));
      });
      var state = desktop.getState().catch(function (e) { return String(e); });
      Promise.all([state]).then(function (values) {
        report('page', { href: location.href, backendMode: status, state: values[0] });
      });
    }).catch(function () {});
  }

  if (!desktop) {
    $('no-bridge').hidden = false;
    document.querySelectorAll('button').forEach(function (b) { b.disabled = true; });
    return;
  }

  $('btn-minimize').addEventListener('click', function () { desktop.minimize(); });
  $('btn-maximize').addEventListener('click', function () { desktop.toggleMaximize(); });
  $('btn-close').addEventListener('click', function () { desktop.close(); });
  $('titlebar').addEventListener('dblclick', function (event) {
    if (!event.target.closest('.controls')) desktop.toggleMaximize();
  });

  var pending = 0;
  $('btn-attention').addEventListener('click', function () {
    pending += 1;
    desktop.setAttention({ count: pending, isUrgent: true });
  });
  $('btn-attention-clear').addEventListener('click', function () {
    pending = 0;
    desktop.setAttention({ count: 0, isUrgent: false });
  });

  $('btn-mode-windows').addEventListener('click', function () { switchMode('windows').catch(function () {}); });
  $('btn-mode-wsl').addEventListener('click', function () { switchMode('wsl').catch(function () {}); });

  desktop.getState().then(showState, function () {});
  desktop.onState(showState);
  // Tests that asked for reports hear every window-state event too, numbered:
  // the reports may overtake one another on their way.
  fetch('/__demo/config').then(function (r) { return r.json(); }).then(function (config) {
    var heard = 0;
    if (config.report) desktop.onState(function (state) { report('window-state', { n: ++heard, state: state }); });
  }).catch(function () {});
  desktop.getBackendMode().then(function (status) {
    showMode(status);
    reportIfAsked(status);
  }, function (text) {
    $('mode-error').textContent = String(text);
    $('mode-error').hidden = false;
    reportIfAsked(null);
  });
})();
