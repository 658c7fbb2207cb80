// The sources are written against the page's own globals as they were when
// the script ran (captured at document start, before any page script), so
// that a page replacing fetch or JSON does not change how calls travel.
#include "shell/gtk/page_scripts.h"

#include <nlohmann/json.hpp>

#include "shell/wire.h"

namespace tavelin::shell::gtk {
namespace {

// This is the page side of the bridge. It installs once per document and only in the top frame of
// an own origin. invoke posts one line to the relay: a JSON header of kind, call id, command and
// used channel ids. For kind c the argument JSON follows the newline. Kinds k (over INLINE_LIMIT)
// and b (binary) hold their body until a t delivery brings its ticket. Four uploaders sharing one
// counter then send it in UPLOAD_PART slices. For example, 300000 bytes with a part size of 65536
// make five parts, and an empty body still makes one.
constexpr const char* kPageScript = R"JS((() => {
  'use strict';
  if (window.top !== window || !OWN.includes(window.location.origin) || '__TAVELIN_IPC__' in window) return;
  const stringify = JSON.stringify, parse = JSON.parse;
  const fetchFn = window.fetch.bind(window);
  const postMessageFn = window.postMessage.bind(window);
  const target = window.location.origin;
  const calls = new Map();     // call id -> { resolve, reject, channels, keep }
  const channels = new Map();  // channel id -> function
  const bodies = new Map();    // call id -> arguments waiting for their ticket
  let nextCall = 1, nextChannel = 1;
  let chain = Promise.resolve(), queued = 0;

  const decoder = new TextDecoder();
  const post = (text) => postMessageFn({ __tavelinIpc: text }, target);
  const text = (e) => (typeof e === 'string' ? e : String(e && e.message !== undefined ? e.message : e));

  function settle(id, ok, value) {
    const call = calls.get(id);
    if (!call) return;
    calls.delete(id);
    if (!call.keep) for (const c of call.channels) channels.delete(c);
    if (ok) call.resolve(value); else call.reject(value);
  }

  function apply(kind, id, payload) {
    if (kind === 'j') { settle(id, false, payload); return; }
    let value;
    try { value = parse(payload); } catch (e) {
      if (kind === 'r') settle(id, false, 'The answer is not valid JSON: ' + text(e));
      return;
    }
    if (kind === 'r') { settle(id, true, value); return; }
    const fn = channels.get(id);
    if (fn) try { fn(value); } catch (e) { console.error(e); }
  }

  // A large payload comes in parts, fetched side by side and joined.
  function fetchPayload(tokens) {
    const part = (token) => fetchFn(BASE + 'data/' + token)
      .then((r) => r.ok ? r.arrayBuffer().then((b) => decoder.decode(b)) : r.text().then((t) => Promise.reject(t)));
    return Promise.all(tokens.split(',').map(part)).then((parts) => parts.join(''));
  }

  // Large arguments go up as bytes in parts, a few at a time: one huge body
  // would make WebKit copy it on the window's thread in one piece.
  function sendBody(id, ticket) {
    const body = bodies.get(id);
    bodies.delete(id);
    if (body === undefined) return;
    const bytes = typeof body === 'string' ? new TextEncoder().encode(body) : new Uint8Array(body);
    const count = Math.max(1, Math.ceil(bytes.length / UPLOAD_PART));
    let next = 0;
    const upload = async () => {
      while (next < count) {
        const i = next++;
        const r = await fetchFn(BASE + 'call/' + ticket + '/' + i + '/' + count, {
          method: 'POST', body: bytes.subarray(i * UPLOAD_PART, (i + 1) * UPLOAD_PART),
          headers: { 'Content-Type': 'text/plain;charset=UTF-8' } });
        if (!r.ok) throw (await r.text()) || ('The arguments could not be sent (status ' + r.status + ')');
      }
    };
    Promise.all([upload(), upload(), upload(), upload()]).catch((e) => {
      next = count;
      settle(id, false, typeof e === 'string' ? e : 'The arguments could not be sent: ' + text(e));
    });
  }

  // Deliveries are applied in the order they were sent; one that must be
  // fetched first holds back the ones behind it, never the other way round.
  function enqueue(work) {
    queued++;
    chain = chain.then(work).finally(() => { queued--; });
  }

  function deliver(items) {
    for (const item of items) {
      const colon = item.indexOf(':');
      const kind = item[0], id = Number(item.slice(1, colon)), payload = item.slice(colon + 1);
      if (kind === 't') { sendBody(id, payload); continue; }
      if (kind === 'r' || kind === 'j' || kind === 'm') {
        if (queued === 0) apply(kind, id, payload); else enqueue(() => apply(kind, id, payload));
        continue;
      }
      const small = kind.toLowerCase();
      const fetched = fetchPayload(payload);
      fetched.catch(() => {});
      enqueue(() => fetched.then((p) => apply(small, id, p),
        (e) => { if (small !== 'm') settle(id, false, 'The answer could not be fetched: ' + text(e)); }));
    }
  }

  function invoke(cmd, args, options) {
    return new Promise((resolve, reject) => {
      if (typeof cmd !== 'string') { reject('The command name must be a string'); return; }
      const id = nextCall++;
      const used = [];
      let body, raw = false;
      if (args instanceof ArrayBuffer) {
        raw = true; body = args;
      } else if (ArrayBuffer.isView(args)) {
        raw = true; body = args.buffer.slice(args.byteOffset, args.byteOffset + args.byteLength);
      } else {
        try {
          body = stringify(args === undefined ? {} : args, (key, value) => {
            if (typeof value === 'string' && value.startsWith(CHANNEL_PREFIX)) {
              const c = Number(value.slice(CHANNEL_PREFIX.length));
              if (channels.has(c) && !used.includes(c)) used.push(c);
            }
            return value;
          });
        } catch (e) {
          reject('The arguments of command ' + cmd + ' cannot be sent: ' + text(e));
          return;
        }
        if (body === undefined) body = 'null';
      }
      calls.set(id, { resolve, reject, channels: used, keep: !!(options && options.keepChannels) });
      if (!raw && body.length <= INLINE_LIMIT) {
        post(stringify(['c', id, cmd, used]) + '\n' + body);
        return;
      }
      bodies.set(id, body);
      post(stringify([raw ? 'b' : 'k', id, cmd, used]) + '\n');
    });
  }

  const bridge = Object.freeze({
    invoke,
    channelPrefix: CHANNEL_PREFIX,
    registerChannel(fn) { const id = nextChannel++; channels.set(id, fn); return id; },
    unregisterChannel(id) { channels.delete(id); },
    hasChannel(id) { return channels.has(id); },
  });
  const fixed = { enumerable: false, configurable: false, writable: false };
  Object.defineProperty(window, '__TAVELIN_IPC__', { value: bridge, ...fixed });
  Object.defineProperty(window, '__TAVELIN_IPC_DELIVER__', { value: deliver, ...fixed });

  // Links that ask for a new window open with the system's handler instead.
  window.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0) return;
    const link = e.target instanceof Element ? e.target.closest('a') : null;
    if (!link || link.target !== '_blank') return;
    const href = link.href;
    if (!href || !/^(https?:\/\/|mailto:|tel:)/.test(href)) return;
    e.preventDefault();
    invoke('plugin:shell|open', { path: href }).catch((err) => console.error(err));
  });
})();
)JS";

// This runs with the message handler and forwards only the string field of trusted messages the
// window posted to itself from an own origin. Posts from the page script reach the native side,
// while messages from other frames, other origins or synthetic events are dropped.
constexpr const char* kRelayScript = R"JS((() => {
  'use strict';
  if (window.top !== window || !OWN.includes(window.location.origin)) return;
  const handler = window.webkit.messageHandlers.tavelin;
  window.addEventListener('message', (e) => {
    // Only what the browser delivered: a page script can dispatch a
    // MessageEvent of its own making with any source and origin.
    if (!e.isTrusted || e.source !== window || !OWN.includes(e.origin)) return;
    const data = e.data;
    if (data === null || typeof data !== 'object' || typeof data.__tavelinIpc !== 'string') return;
    handler.postMessage(data.__tavelinIpc);
  });
})();
)JS";

// Defines OWN as a JSON array literal, so an origin containing quotes or backslashes still reads
// back exactly.
std::string prelude(const std::vector<std::string>& origins) {
  return "const OWN = " + nlohmann::json(origins).dump() + ";\n";
}

// The transport's sizes and markers come from the wire definitions, so the
// page and the native side cannot disagree on them.
std::string transport_constants() {
  // Emits the limits as plain numbers and the channel prefix as a JSON string literal, all read by
  // the page script's invoke and sendBody.
  return "const INLINE_LIMIT = " + std::to_string(wire::kInlineLimit) + ";\n" +
         "const UPLOAD_PART = " + std::to_string(wire::kPartBytes) + ";\n" +
         "const CHANNEL_PREFIX = " + nlohmann::json(std::string(wire::kChannelPrefix)).dump() + ";\n";
}

}  // namespace

// Builds the delivery call that names its payloads as arguments d0, d1, and so on. A count of 3
// gives window.__TAVELIN_IPC_DELIVER__([d0,d1,d2]);. Each item reads "<kind><id>:<payload>". Kinds
// r, j and m apply at once when nothing is queued. Upper-case kinds carry comma-separated tokens
// that are fetched from BASE data/, joined, and applied in order behind earlier items.
std::string deliver_body(size_t count) {
  std::string body = "window.__TAVELIN_IPC_DELIVER__([";
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) body += ',';
    body += 'd' + std::to_string(i);
  }
  body += "]);";
  return body;
}

// The braces make OWN, INLINE_LIMIT, UPLOAD_PART, CHANNEL_PREFIX and BASE block-scoped, so they
// never become globals the page could read or replace. BASE is JSON-quoted like the origins.
std::string page_script(const std::vector<std::string>& origins, const std::string& transport_base) {
  return "{\n" + prelude(origins) + transport_constants() + "const BASE = " + nlohmann::json(transport_base).dump() +
         ";\n" + kPageScript + "}\n";
}

// The relay needs only the origin list, so it gets the prelude without the transport constants or
// BASE, inside its own block.
std::string relay_script(const std::vector<std::string>& origins) {
  return "{\n" + prelude(origins) + kRelayScript + "}\n";
}

}  // namespace tavelin::shell::gtk
