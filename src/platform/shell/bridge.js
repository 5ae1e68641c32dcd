// The page's only way to the core. Injected at document start into the app's own page,
// main frame only, before any page script runs. Answers and events arrive as JSON text and
// are parsed here; nothing from the core is ever evaluated as script.
(() => {
  'use strict';
  const handler = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.keslo;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const hasOwn = (o, k) => Object.prototype.hasOwnProperty.call(o, k);
  const asText = (e) => (typeof e === 'string' ? e : String((e && e.message) || e));

  function call(message) {
    let text;
    try {
      text = JSON.stringify(message);
    } catch (e) {
      return Promise.reject(asText(e));
    }
    return post(text).then((answer) => {
      const reply = JSON.parse(answer);
      if (hasOwn(reply, 'err')) throw String(reply.err);
      return reply.ok === undefined ? null : reply.ok;
    }, (e) => {
      throw asText(e);
    });
  }

  const listeners = new Map();  // event name -> Set of registrations

  function deliver(name, payloadText) {
    const set = listeners.get(name);
    if (!set || set.size === 0) return;
    const payload = payloadText === undefined ? null : JSON.parse(payloadText);
    for (const registration of Array.from(set)) {
      try {
        registration.handler(payload === undefined ? null : payload);
      } catch (e) {
        console.error(e);
      }
    }
  }

  function listen(event, handler) {
    const name = String(event);
    const registration = {handler};
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name).add(registration);
    return Promise.resolve(() => {
      const set = listeners.get(name);
      if (set) set.delete(registration);
    });
  }

  const shellCall = (cmd, args) => call({shell: cmd, args: args === undefined ? {} : args});

  const api = {
    invoke: (cmd, args = {}) => call({cmd: String(cmd), args}),
    listen,
    dialog: Object.freeze({
      open: (options = {}) => shellCall('dialog.open', options),
      save: (options = {}) => shellCall('dialog.save', options),
      confirm: (options = {}) => shellCall('dialog.confirm', options),
    }),
  };
  /* @KESLO_BRIDGE_TEST_HOOKS@ */
  Object.defineProperty(window, '__KESLO__', {value: Object.freeze(api), enumerable: false});
  Object.defineProperty(window, '__KESLO_EVENT__', {value: deliver, enumerable: false});
})();
