#pragma once
// The scripts the browser host puts into every frame of every page. GUI thread.

namespace platform {

// Runs in the page's own world at document start: defines window.external, whose members are
// looked up and called through the host's prompt channel. @MARKER@ is replaced by the marker of
// the page's channel, which carries window.external requests only. Everything the script uses
// later is taken now, before any script of the page (or of a same-origin parent) can replace
// it, so no page sees what a frame sends or what the host answers.
//
// Requests (the prompt's default text): "G<name>" reads a member, "H<name>" looks one up,
// "I<dispid>;<count>;<arg>..." calls one, "P<dispid>;<arg>" sets one. Answers: "N" (no such
// member), "F<dispid>;<value>", "R<value>", "E" (the call failed). Values: "s<text>", "n<number>",
// "b0"/"b1", "z" (null), "u" (nothing), "o" (an object). Texts escape every code unit outside
// printable ASCII, and '\' and ';', as \uXXXX, so that NULs and lone surrogates pass whole.
inline constexpr char kExternalScript[] = R"JS((function () {
  'use strict';
  const marker = '@MARKER@';
  const apply = Reflect.apply, ask = window.prompt, self = window;
  const charCodeAt = String.prototype.charCodeAt, substring = String.prototype.substring;
  const indexOf = String.prototype.indexOf, numberToString = Number.prototype.toString;
  const fromCharCode = String.fromCharCode, parse = Number.parseInt, toNumber = Number;
  const ErrorType = Error, ProxyType = Proxy, freeze = Object.freeze, create = Object.create;
  const define = Object.defineProperty;
  const cut = (s, from, to) => apply(substring, s, [from, to]);
  const hex = (c) => { const h = '000' + apply(numberToString, c, [16]); return cut(h, h.length - 4); };
  const escape = (s) => {
    let out = '';
    for (let i = 0; i < s.length; i++) {
      const c = apply(charCodeAt, s, [i]);
      out += (c >= 0x20 && c <= 0x7e && c !== 0x5c && c !== 0x3b) ? fromCharCode(c) : '\\u' + hex(c);
    }
    return out;
  };
  const unescape = (s) => {
    let out = '';
    for (let i = 0; i < s.length; i++) {
      if (s[i] === '\\' && s[i + 1] === 'u') { out += fromCharCode(parse(cut(s, i + 2, i + 6), 16)); i += 5; }
      else out += s[i];
    }
    return out;
  };
  const encode = (v) => {
    switch (typeof v) {
      case 'string': return 's' + escape(v);
      case 'number': return 'n' + v;
      case 'boolean': return v ? 'b1' : 'b0';
      case 'undefined': return 'u';
      default: return v === null ? 'z' : 'o';
    }
  };
  const decode = (v) => {
    switch (v[0]) {
      case 's': return unescape(cut(v, 1));
      case 'n': return toNumber(cut(v, 1));
      case 'b': return v[1] === '1';
      case 'z': return null;
      default: return undefined;
    }
  };
  const send = (request) => apply(ask, self, [marker, request]);
  const failed = () => { throw new ErrorType('window.external: the call failed'); };
  const method = (dispid) => function () {
    let request = 'I' + dispid + ';' + arguments.length;
    for (let i = 0; i < arguments.length; i++) request += ';' + encode(arguments[i]);
    const answer = send(request);
    if (typeof answer !== 'string' || answer[0] !== 'R') failed();
    return decode(cut(answer, 1));
  };
  const lookUp = (op, name) => {
    if (typeof name !== 'string') return null;
    const answer = send(op + escape(name));
    if (typeof answer !== 'string' || answer[0] !== 'F') return null;
    const end = apply(indexOf, answer, [';']);
    return end < 0 ? { __proto__: null, dispid: cut(answer, 1) }
                   : { __proto__: null, dispid: cut(answer, 1, end), value: cut(answer, end + 1) };
  };
  const target = freeze(create(null));
  const external = new ProxyType(target, {
    __proto__: null,
    get(t, name) {
      const member = lookUp('G', name);
      if (!member) return undefined;
      return member.value === 'u' ? method(member.dispid) : decode(member.value);
    },
    set(t, name, value) {
      const member = lookUp('H', name);
      if (member) send('P' + member.dispid + ';' + encode(value));
      return true;
    },
    has(t, name) { return lookUp('H', name) !== null; },
    deleteProperty() { return false; },
    defineProperty() { return false; },
  });
  try {
    define(self, 'external', { __proto__: null, value: external, enumerable: true, configurable: false, writable: false });
  } catch (e) {}
})();)JS";

// The page script's bounds. A login page has a few hundred elements; a snapshot stops at
// kMaxSnapshotElements elements or when its texts (escaped) reach kMaxSnapshotText characters,
// whichever comes first, and the host drops unread any message longer than
// kMaxPageMessageBytes (PageChannel.h), which a bounded snapshot never reaches.
inline constexpr unsigned kMaxSnapshotElements = 10000;
inline constexpr unsigned kMaxSnapshotText = 2u << 20;

// Runs in the host's own script world in every frame: reports where each frame arrived and when
// its document completed, keeps the top-level document's anchors by handle for connections, and
// reports the player's clicks on connected anchors. Messages are JSON texts sent as "M<json>"
// over the prompt channel with the private marker @MARKER@, which no script of the page can
// read: this world's globals are its own. Texts in messages are escaped as for window.external
// (\uXXXX outside printable ASCII, and '\'), so the message is ASCII and any text passes whole.
// Only events the browser itself fires count: a page can dispatch load or click events of its
// own (isTrusted false). The document's methods are taken from the prototypes, as elements
// named after them hide them on the document.
inline constexpr char kPageScript[] = R"JS((function () {
  'use strict';
  const marker = '@MARKER@', ask = window.prompt, apply = Reflect.apply, stringify = JSON.stringify;
  const maxElements = @MAX_ELEMENTS@, maxText = @MAX_TEXT@;
  const self = window, theDocument = document;
  const getter = (type, name) => Object.getOwnPropertyDescriptor(type.prototype, name).get;
  const byTagName = Document.prototype.getElementsByTagName;
  const collectionLength = getter(HTMLCollection, 'length'), collectionItem = HTMLCollection.prototype.item;
  const tagNameOf = getter(Element, 'tagName'), hrefOf = getter(HTMLAnchorElement, 'href');
  const listen = EventTarget.prototype.addEventListener, unlisten = EventTarget.prototype.removeEventListener;
  const charCodeAt = String.prototype.charCodeAt, fromCharCode = String.fromCharCode;
  const trusted = (listener) => (event) => { if (event.isTrusted) listener(event); };
  const on = (target, type, listener) => apply(listen, target, [type, listener]);
  const escape = (s) => {
    let out = '';
    for (let i = 0; i < s.length; i++) {
      const c = apply(charCodeAt, s, [i]);
      if (c >= 0x20 && c <= 0x7e && c !== 0x5c) { out += fromCharCode(c); continue; }
      const h = '000' + c.toString(16);
      out += '\\u' + h.substring(h.length - 4);
    }
    return out;
  };
  const here = () => escape(location.href);
  const post = (m) => { apply(ask, self, [marker, 'M' + stringify(m)]); };
  const isTop = self === self.top;
  post({ t: 'navigate', url: here(), top: isTop });
  // A document the browser brings back from its back/forward cache runs no script and fires no
  // load again: it arrives, and completes, when it is shown.
  const onShowFromCache = (complete) => on(self, 'pageshow', trusted((event) => {
    if (!event.persisted) return;
    if (!isTop) post({ t: 'navigate', url: here(), top: false });
    complete();
  }));
  if (!isTop) {
    const complete = () => post({ t: 'complete', url: here(), top: false });
    on(self, 'load', trusted(complete));
    onShowFromCache(complete);
    return;
  }
  const ids = new WeakMap(), anchors = new Map();
  const forget = new FinalizationRegistry((id) => anchors.delete(id));
  let nextId = 1;
  const idOf = (e) => {
    let id = ids.get(e);
    if (!id) { id = nextId++; ids.set(e, id); anchors.set(id, new WeakRef(e)); forget.register(e, id); }
    return id;
  };
  const describe = (e) => {
    const anchor = e instanceof HTMLAnchorElement;
    return { tag: escape(apply(tagNameOf, e, [])), anchor: anchor,
             href: anchor ? escape(apply(hrefOf, e, [])) : '', id: anchor ? idOf(e) : 0 };
  };
  const snapshot = () => {
    const all = apply(byTagName, theDocument, ['*']), count = apply(collectionLength, all, []);
    const elements = [];
    let text = 0;
    for (let i = 0; i < count && elements.length < maxElements; i++) {
      const element = describe(apply(collectionItem, all, [i]));
      text += element.tag.length + element.href.length + 48;
      if (text > maxText) break;
      elements[elements.length] = element;
    }
    return { url: here(), elements: elements };
  };
  // One click listener per connected anchor, whatever number of connections it has.
  const hooks = new Map(), anchorOfCookie = new Map();
  const unhook = (id) => {
    const hook = hooks.get(id), e = hook.ref.deref();
    if (e) apply(unlisten, e, ['click', hook.listener]);
    hooks.delete(id);
  };
  globalThis.qarvelleHost = {
    sendSnapshot(id) { post({ t: 'snapshot', id: id, doc: snapshot() }); },
    connect(id, cookie) {
      const ref = anchors.get(id), e = ref && ref.deref();
      if (!e) return false;
      let hook = hooks.get(id);
      if (!hook) {
        const cookies = new Set();
        const listener = trusted((event) => {
          const src = event.target instanceof Element ? describe(event.target) : null;
          for (const c of cookies) post({ t: 'click', cookie: c, src: src });
        });
        on(e, 'click', listener);
        hook = { ref: ref, listener: listener, cookies: cookies };
        hooks.set(id, hook);
      }
      hook.cookies.add(cookie);
      anchorOfCookie.set(cookie, id);
      return true;
    },
    disconnect(cookie) {
      const id = anchorOfCookie.get(cookie);
      if (id === undefined) return false;
      anchorOfCookie.delete(cookie);
      const hook = hooks.get(id);
      hook.cookies.delete(cookie);
      if (hook.cookies.size === 0) unhook(id);
      return true;
    },
  };
  // The host forgets a document's connections when the next one arrives; a document kept in
  // the back/forward cache drops its listeners as it goes.
  on(self, 'pagehide', trusted(() => {
    for (const id of [...hooks.keys()]) unhook(id);
    anchorOfCookie.clear();
  }));
  const complete = () => post({ t: 'complete', url: here(), top: true, doc: snapshot() });
  on(self, 'load', trusted(complete));
  onShowFromCache(complete);
})();)JS";

inline constexpr char kPageWorld[] = "qarvelle";

// Shown in place of a response the browser cannot show as a page.
inline constexpr char kUnshowablePage[] =
    "<!doctype html><meta charset=\"utf-8\"><body style=\"margin:0;display:flex;height:100vh;"
    "align-items:center;justify-content:center;background:#1a1210;color:#e8d3a8;"
    "font:16px sans-serif\">登录页面无法显示，请稍后重试。</body>";

// Shown when the login server takes the connection and never answers; @URL@ is the address.
inline constexpr char kTimedOutPage[] =
    "<!doctype html><meta charset=\"utf-8\"><body style=\"margin:0;display:flex;height:100vh;"
    "flex-direction:column;align-items:center;justify-content:center;background:#1a1210;"
    "color:#e8d3a8;font:16px sans-serif\"><p>登录服务器没有响应，请稍后重试。</p>"
    "<p><a href=\"@URL@\" style=\"color:#f0d474\">重试</a></p></body>";

// Keeps the top-level document from scrolling and from showing scroll bars.
inline constexpr char kNoScrollStyle[] = "html { overflow: hidden !important; }";

}  // namespace platform
