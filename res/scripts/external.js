(function () {
  'use strict';
  const trust = @TRUST@;
  // Only documents of the operator's sites see window.external: an http(s) document whose host
  // is a site's host, or a name under a site that is a whole registrable domain. Read before any
  // script of the page runs, yet a window can be the same one an earlier document's script
  // prepared: so the check uses only what no page can replace (window, its location and top,
  // and their locations' own properties; ===; indexes), no method of a prototype. An
  // about:blank or srcdoc document has its maker's origin: it counts only when that is the
  // top-level document's origin, which only a document of the same origin can read.
  const originOf = () => {
    try {
      const here = window.location, href = here.href;
      if (href !== 'about:blank' && href !== 'about:srcdoc') return here.origin;
      const top = window.top;
      if (top === window) return '';
      const topHref = top.location.href;  // throws for a document of another origin
      if (topHref === 'about:blank' || topHref === 'about:srcdoc') return '';
      return top.location.origin;
    } catch (e) { return ''; }
  };
  const endsWith = (text, tail) => {
    if (tail.length > text.length) return false;
    for (let i = 1; i <= tail.length; i++)
      if (text[text.length - i] !== tail[tail.length - i]) return false;
    return true;
  };
  const trusted = (() => {
    if (trust.everywhere) return true;
    const origin = '' + originOf();
    let at = 0, scheme = '';
    while (at < origin.length && origin[at] !== ':') scheme += origin[at++];
    if (scheme !== 'https' && (scheme !== 'http' || trust.httpsOnly)) return false;
    if (origin[at + 1] !== '/' || origin[at + 2] !== '/') return false;
    let host = '', bracket = false;
    for (at += 3; at < origin.length; at++) {
      const c = origin[at];
      if (c === '[') bracket = true;
      if (c === ']') bracket = false;
      if (c === ':' && !bracket) break;
      host += c;
    }
    if (host.length > 1 && host[host.length - 1] === '.') {
      let cut = '';
      for (let i = 0; i < host.length - 1; i++) cut += host[i];
      host = cut;
    }
    const sites = trust.sites;
    for (let i = 0; i < sites.length; i++) {
      const site = sites[i];
      if (host === site.name) return true;
      if (site.whole && endsWith(host, '.' + site.name)) return true;
    }
    return false;
  })();
  if (!trusted) return;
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
})();