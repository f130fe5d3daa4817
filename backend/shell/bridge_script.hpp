// Scripts injected into the page at document start, main frame only.
#pragma once

#include <string_view>

namespace pairwick::shell {

// Name of the WebKit script message handler the bridge posts to.
inline constexpr std::string_view message_handler_name = "pairwick";
// Page-side entry for events; the shell evaluates `__pairwickEvent("<event>", "<payload json>")`.
inline constexpr std::string_view event_entry = "window.__pairwickEvent";

// A function expression; the shell calls it with the boot object
// { token: string, initialFolders: string[] }.
// Every call is posted as JSON text { token, command, args }; the reply is "1" or "0" (resolved or
// rejected) followed by the value's JSON text, or by "#" and the number of a large value. Handlers
// receive { event, id, payload }.
// A large value comes in parts, each its own call of window.__pairwickLarge: begin(id, root JSON),
// append(id, path JSON, items JSON) for each part of an array inside it, end(id, event), where
// event is "" or the event to deliver the value as; release(id) when no reply will take it.
// For measuring, a large value leaves user-timing marks: pairwick-large-begin at its first part,
// pairwick-large-parsed (detail.parseMs: the time its parts took to parse) and
// pairwick-large-dispatched around its delivery to the listeners.
inline constexpr std::string_view bridge_script = R"js((function (boot) {
  'use strict';
  if (window.pairwickHost) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.pairwick;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const now = performance.now.bind(performance);
  const mark = performance.mark.bind(performance);
  const listeners = new Map();
  // Large values by number, until a reply takes them or the shell releases them (an event's
  // value may be taken by the reply of the call that emitted it).
  const large = new Map();

  function invoke(command, args) {
    let text;
    try {
      text = stringify({ token: boot.token, command: String(command), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(String(error));
    }
    return post(text).then(function (reply) {
      if (reply[1] === '#') {
        const id = Number(reply.slice(2));
        return largeValue(id).ready.then(function (value) {
          large.delete(id);
          if (reply[0] === '1') return value;
          throw value;
        });
      }
      const value = parse(reply.slice(1));
      if (reply[0] === '1') return value;
      throw value;
    });
  }

  function largeValue(id) {
    let entry = large.get(id);
    if (!entry) {
      entry = { value: undefined, ready: null, settle: null, parseMs: 0 };
      entry.ready = new Promise(function (resolve) {
        entry.settle = resolve;
      });
      large.set(id, entry);
    }
    return entry;
  }

  function dispatch(event, payload) {
    for (const [id, listener] of Array.from(listeners)) {
      if (listener.event !== event) continue;
      try {
        listener.handler({ event: event, id: id, payload: payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject('listen: handler must be a function');
    const name = String(event);
    return invoke('plugin:event|listen', { event: name }).then(function (id) {
      listeners.set(id, { event: name, handler: handler });
      let done = false;
      return function unlisten() {
        if (done) return Promise.resolve();
        done = true;
        listeners.delete(id);
        return invoke('plugin:event|unlisten', { event: name, eventId: id });
      };
    });
  }

  Object.defineProperty(window, '__pairwickEvent', {
    value: function (event, payloadText) {
      dispatch(event, parse(payloadText));
    },
  });

  Object.defineProperty(window, '__pairwickLarge', {
    value: Object.freeze({
      begin: function (id, text) {
        const started = now();
        mark('pairwick-large-begin');
        const entry = largeValue(id);
        entry.value = parse(text);
        entry.parseMs += now() - started;
      },
      append: function (id, pathText, itemsText) {
        const started = now();
        const entry = largeValue(id);
        const path = parse(pathText);
        let target = entry.value;
        for (let i = 0; i < path.length; i++) target = target[path[i]];
        const items = parse(itemsText);
        for (let i = 0; i < items.length; i++) target.push(items[i]);
        entry.parseMs += now() - started;
      },
      end: function (id, event) {
        const entry = largeValue(id);
        // Marks for measuring how a large value arrives: parsing time against the whole.
        mark('pairwick-large-parsed', { detail: { parseMs: entry.parseMs } });
        if (event !== '') dispatch(event, entry.value);
        mark('pairwick-large-dispatched');
        entry.settle(entry.value);
      },
      release: function (id) {
        large.delete(id);
      },
    }),
  });

  Object.defineProperty(window, 'pairwickHost', {
    value: Object.freeze({ invoke: invoke, listen: listen, initialFolders: boot.initialFolders.slice() }),
    enumerable: true,
  });
}))js";

// The opener's link interception: a primary click on a link that opens a new window (target
// "_blank", or Ctrl/Shift held) with an http, https, mailto or tel address goes to the system's
// default handler instead of the web view.
inline constexpr std::string_view link_script = R"js((function () {
  'use strict';
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || !window.pairwickHost) return;
    const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
    if (!link || !(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    let url;
    try {
      url = new URL(link.href, window.location.href);
    } catch (error) {
      return;
    }
    if (!schemes.includes(url.protocol)) return;
    event.preventDefault();
    window.pairwickHost.invoke('plugin:opener|open_url', { url: url.href }).catch(console.error);
  });
})();)js";

}  // namespace pairwick::shell
