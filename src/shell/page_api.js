// The shell's page API: command calls and event listening for the page's own
// scripts. The runtime injects this file into the top frame of every page, at
// document start, as `<this file>(runKey)`, so the run key lives only in this
// closure and never reaches another frame.
//
// Calls leave through the native function the web process gives each frame
// (`__shell_post`), which stamps them with the frame and document that send
// them. It is taken here, before any page script runs, and removed from the
// page; so are the built-ins a call uses, so that no page script sees the
// key by wrapping one of them.
(function (runKey) {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__shell')) return;

  const post = typeof window.__shell_post === 'function' ? window.__shell_post : null;
  delete window.__shell_post;
  const PromiseOf = Promise;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const toText = String;
  const fromCharCode = String.fromCharCode;
  const toBase64Text = window.btoa;
  const apply = Reflect.apply;
  const ArrayBufferOf = ArrayBuffer;
  const isView = ArrayBuffer.isView;
  const BytesOf = Uint8Array;
  const subarray = Uint8Array.prototype.subarray;
  const EVENT_NAME = /^[A-Za-z0-9\-/:_]+$/;
  const listeners = new Map();  // event name -> Map(id -> handler)
  let nextListenerId = 1;

  function toBase64(view) {
    const bytes = view instanceof ArrayBufferOf ? new BytesOf(view) : new BytesOf(view.buffer, view.byteOffset, view.byteLength);
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += apply(fromCharCode, null, apply(subarray, bytes, [i, i + 0x8000]));
    return apply(toBase64Text, window, [text]);
  }

  // Resolves with the command's answer (parsed JSON) or rejects with its error text.
  // A call leaves as one JSON text: [key, command, args], or
  // [key, command, null, bytesBase64] for a byte payload. It is put together
  // from strings: JSON.stringify hands every object it writes to a toJSON that
  // page script may have put on the prototypes, and the key must stay out of
  // its reach.
  function invoke(command, args) {
    if (!post) return PromiseOf.reject('the shell is not reachable from this page');
    let call;
    try {
      const head = '[' + stringify(runKey) + ',' + stringify(toText(command)) + ',';
      if (args instanceof ArrayBufferOf || isView(args)) {
        call = head + 'null,' + stringify(toBase64(args)) + ']';
      } else {
        let json = args === undefined ? undefined : stringify(args);
        if (json === undefined) json = '{}';  // a function or a symbol: no arguments
        call = head + json + ']';
      }
    } catch (error) {
      return PromiseOf.reject(toText(error && error.message ? error.message : error));
    }
    return new PromiseOf((resolve, reject) => {
      post(call, (ok, text) => {
        if (!ok) return reject(text);
        try {
          resolve(parse(text));
        } catch (error) {
          reject('the shell gave no answer');
        }
      });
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
