(function () {
  'use strict';
  const trust = @TRUST@;
  // Only documents of the operator's sites see window.external: an http(s) origin whose host is
  // a site's host, or a name under a site that is a whole registrable domain.
  const trusted = (() => {
    if (trust.everywhere) return true;
    const origin = /^(https?):\/\/(\[[^\]]*\]|[^:\/]+)(?::[0-9]+)?$/.exec(window.origin);
    if (!origin || (origin[1] === 'http' && trust.httpsOnly)) return false;
    const host = origin[2].toLowerCase();
    for (const site of trust.sites) {
      if (host === site.name) return true;
      if (site.whole && host.endsWith('.' + site.name)) return true;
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