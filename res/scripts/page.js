(function () {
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
  // The program's extension of the web process sends without waiting; a prompt holds the page
  // until the program has answered.
  const send = self['@SEND@'], sendsDirectly = typeof send === 'function';
  if (sendsDirectly) delete self['@SEND@'];
  const post = sendsDirectly
    ? (m) => { apply(send, undefined, [stringify(m)]); }
    : (m) => { apply(ask, self, [marker, 'M' + stringify(m)]); };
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
})();