// Opener plugin, page side: a link that would open a new browsing context
// (target "_blank", directly or through the document's base target, or a
// click with Ctrl or Shift) to a web, mail or phone address goes to the
// shell's opener command instead of the webview. The permissions grant pages
// no opener command, so such a click opens nothing. A click the page or the
// program's init script already took (default prevented, e.g. in the capture
// phase) is left alone: this listener runs last, bubbling at the window.
(function () {
  'use strict';
  const SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];

  function linkOf(event) {
    const path = typeof event.composedPath === 'function' ? event.composedPath() : [];
    for (const node of path) if (node instanceof HTMLAnchorElement && node.href) return node;
    let node = event.target;
    while (node && !(node instanceof HTMLAnchorElement)) node = node.parentElement;
    return node && node.href ? node : null;
  }

  function targetOf(link) {
    if (link.target) return link.target;
    const base = document.querySelector('base[target]');
    return base ? base.target : '';
  }

  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = linkOf(event);
    if (!link) return;
    if (targetOf(link) !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(link.href);
    } catch (error) {
      return;
    }
    if (!SCHEMES.includes(url.protocol)) return;
    event.preventDefault();
    const shell = window.__shell;
    if (shell && typeof shell.invoke === 'function')
      shell.invoke('plugin:opener|open_url', { url: url.href }).catch(function () {});
  });
})();
