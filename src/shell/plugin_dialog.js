// Dialog plugin, page side: alert and confirm go to the shell's dialog
// commands instead of the browser's own boxes. The permissions grant pages
// none of those commands, so an alert shows nothing and a confirm answers
// with a rejected promise.
(function () {
  'use strict';
  function call(command, args) {
    const shell = window.__shell;
    if (!shell || typeof shell.invoke !== 'function') return Promise.reject('the shell is not reachable from this page');
    return shell.invoke(command, args);
  }
  window.alert = function (message) {
    call('plugin:dialog|message', { message: String(message === undefined ? '' : message) }).catch(function () {});
  };
  window.confirm = function (message) {
    return call('plugin:dialog|confirm', { message: String(message === undefined ? '' : message) });
  };
})();
