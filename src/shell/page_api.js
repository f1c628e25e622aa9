// The shell's page API: command calls and event listening for the page's own
// scripts. The runtime injects this file into the top frame of every page, at
// document start, as `<this file>(runKey)`, so the run key lives only in this
// closure and never reaches another frame.
(function (runKey) {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__shell')) return;

  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__shell_ipc;
  const postMessage = channel ? channel.postMessage.bind(channel) : null;
  const EVENT_NAME = /^[A-Za-z0-9\-/:_]+$/;
  const listeners = new Map();  // event name -> Map(id -> handler)
  let nextListenerId = 1;

  function toBase64(view) {
    const bytes = view instanceof ArrayBuffer ? new Uint8Array(view) : new Uint8Array(view.buffer, view.byteOffset, view.byteLength);
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }

  // Resolves with the command's answer (parsed JSON) or rejects with its error text.
  function invoke(command, args) {
    if (!postMessage) return Promise.reject('the shell is not reachable from this page');
    let message;
    try {
      message = { key: runKey, cmd: String(command) };
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) message.bytes = toBase64(args);
      else message.args = args === undefined ? {} : args;
      message = JSON.stringify(message);
    } catch (error) {
      return Promise.reject(String(error && error.message ? error.message : error));
    }
    // The native side answers "1" + JSON for a success, "0" + text for a failure.
    return postMessage(message).then(
      (answer) => {
        if (typeof answer !== 'string' || answer.length === 0) throw 'the shell gave no answer';
        if (answer[0] === '1') return JSON.parse(answer.slice(1));
        throw answer.slice(1);
      },
      (error) => {
        throw String(error && error.message ? error.message : error);
      });
  }

  // Resolves with a function that removes the handler again.
  function listen(event, handler) {
    if (typeof event !== 'string' || !EVENT_NAME.test(event))
      return Promise.reject('invalid event name: ' + String(event));
    if (typeof handler !== 'function') return Promise.reject('the handler must be a function');
    let handlers = listeners.get(event);
    if (!handlers) listeners.set(event, (handlers = new Map()));
    const id = nextListenerId++;
    handlers.set(id, handler);
    return Promise.resolve(function unlisten() {
      const current = listeners.get(event);
      if (current && current.delete(id) && current.size === 0) listeners.delete(event);
    });
  }

  // Called by the runtime for every event sent to this page.
  function deliver(event, payload) {
    const handlers = listeners.get(event);
    if (!handlers) return;
    for (const handler of Array.from(handlers.values())) {
      try {
        handler({ event, payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  Object.defineProperty(window, '__shell', {
    value: Object.freeze({ invoke, listen, __deliver: deliver }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})
