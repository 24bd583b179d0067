// The shell's page script, run at the start of every top-level document of a panel
// window, before any script of the page: the speech bridge, then the launcher scope
// guard. Both parts catch everything: a fault here must never break the page.

(function TTS_BRIDGE() {
  "use strict";
  try {
    if (window.__TAVLO_DESKTOP_BRIDGE_INSTALLED__) return;
    window.__TAVLO_DESKTOP_BRIDGE_INSTALLED__ = true;
    window.__TAVLO_DESKTOP__ = true;
  } catch (_) {
    return;
  }

  var SERVICE_DOMAIN = String("@SERVICE_DOMAIN@").toLowerCase();
  var MAX_TEXT = 400; // UTF-16 units
  var TYPE_PREFIX = "tavlo.tts.";

  var nativeTtsProbed = false;
  var nativeTtsAvailable = false;

  // The framework's global invoke; null when it is missing or the call throws.
  function invoke(cmd, args) {
    try {
      var fw = window.__TAVLO_FW__;
      if (!fw || typeof fw.invoke !== "function") return null;
      return fw.invoke(cmd, args);
    } catch (_) {
      return null;
    }
  }

  function isThenable(p) {
    try {
      return !!p && typeof p.then === "function";
    } catch (_) {
      return false;
    }
  }

  // Fire and forget: the answer is not awaited and a rejection is dropped.
  function send(cmd, args) {
    var p = invoke(cmd, args);
    if (isThenable(p)) {
      try {
        p.then(null, function () {});
      } catch (_) {}
    }
  }

  function isTrustedOrigin(origin) {
    try {
      if (typeof origin !== "string") return false;
      if (origin === window.location.origin) return true;
      var host;
      try {
        host = new URL(origin).hostname;
      } catch (_) {
        return false;
      }
      return (
        host === SERVICE_DOMAIN ||
        host.slice(-(SERVICE_DOMAIN.length + 1)) === "." + SERVICE_DOMAIN ||
        host === "localhost" ||
        host === "127.0.0.1"
      );
    } catch (_) {
      return false;
    }
  }

  // Asks the shell once per document; later calls answer from the cache, and a
  // probe still pending counts as "not available".
  function probeNativeTts() {
    if (nativeTtsProbed) return Promise.resolve(nativeTtsAvailable);
    nativeTtsProbed = true;
    var p = invoke("tts_available", {});
    if (!isThenable(p)) {
      nativeTtsAvailable = false;
      return Promise.resolve(false);
    }
    return Promise.resolve(p).then(
      function (answer) {
        nativeTtsAvailable = !!answer;
        return nativeTtsAvailable;
      },
      function () {
        nativeTtsAvailable = false;
        return false;
      }
    );
  }

  function whenAvailable(fn) {
    probeNativeTts()
      .then(function (ok) {
        if (ok) fn();
      })
      .then(null, function () {});
  }

  function speak(data) {
    var text = data.text;
    if (typeof text !== "string") return;
    // Cut first: leading blanks count. A cut through a surrogate pair would pass half a
    // character on, which the shell cannot read, so the whole pair goes.
    var cut = text.slice(0, MAX_TEXT);
    if (text.length > MAX_TEXT && /[\uD800-\uDBFF]$/.test(cut)) cut = cut.slice(0, -1);
    text = cut.trim();
    if (!text) return;
    var lang = typeof data.lang === "string" ? data.lang : "fa-IR";
    var rate = data.rate;
    if (typeof rate !== "number" || !(rate > 0 && rate <= 2)) rate = 1.0;
    whenAvailable(function () {
      send("tts_speak", { text: text, lang: lang, rate: rate });
    });
  }

  function stop() {
    if (nativeTtsAvailable) send("tts_stop", {});
  }

  function ping(ev) {
    var source = ev.source || window;
    var targetOrigin = ev.origin === "null" ? "*" : ev.origin;
    whenAvailable(function () {
      try {
        source.postMessage({ type: "tavlo.tts.pong" }, targetOrigin);
      } catch (_) {}
    });
  }

  function onMessage(ev) {
    try {
      var data = ev && ev.data;
      if (!data) return;
      var type = data.type;
      if (typeof type !== "string" || type.slice(0, TYPE_PREFIX.length) !== TYPE_PREFIX) return;
      if (!isTrustedOrigin(ev.origin)) return;
      if (type === "tavlo.tts.speak") speak(data);
      else if (type === "tavlo.tts.stop") stop();
      else if (type === "tavlo.tts.ping") ping(ev);
    } catch (_) {}
  }

  try {
    window.addEventListener("message", onMessage);
  } catch (_) {}
})();

(function LAUNCHER_GUARD() {
  "use strict";
  var KEEP_PARAMS = ["auth", "next", "redirect", "share", "tavlo_sso", "signin", "login", "ticket"];
  var LAUNCHER_ENTRY_PATHS = ["", "/", "/index.html", "/index.htm", "/home"];
  var EXEMPT_PANEL_PATH = "/app/browser";
  var BOUNCE_KEY = "tavlo.scope.bounce";
  var BOUNCE_RUN_MS = 15000;
  var MAX_BOUNCES = 3;
  var MAX_ADDRESS_BOUNCES = 2; // when the count has to travel in the address (tlb)

  function parseAbsolute(s) {
    try {
      return new URL(s);
    } catch (_) {
      return null;
    }
  }

  // Opaque origins all serialise as "null" and are never the same origin.
  function sameOrigin(a, b) {
    return a.origin !== "null" && a.origin === b.origin;
  }

  function isLauncherEntry(path) {
    return LAUNCHER_ENTRY_PATHS.indexOf(path) !== -1;
  }

  // The address the window must go back to, or "" to leave it alone.
  function scopeTarget(start, here, referrer) {
    try {
      var s = parseAbsolute(start);
      var h = parseAbsolute(here);
      if (!s || !h || !sameOrigin(h, s)) return "";
      var m = /^\/app\/[^\/]+/.exec(s.pathname);
      if (!m) return "";
      var ownPanel = m[0];
      if (ownPanel === EXEMPT_PANEL_PATH) return "";
      if (h.pathname === ownPanel || h.pathname.slice(0, ownPanel.length + 1) === ownPanel + "/") return "";
      for (var i = 0; i < KEEP_PARAMS.length; i++) {
        if (h.searchParams.has(KEEP_PARAMS[i])) return "";
      }
      if (isLauncherEntry(h.pathname)) return s.href;
      if (referrer) {
        var r = parseAbsolute(referrer);
        if (r && sameOrigin(r, s) && isLauncherEntry(r.pathname)) return s.href;
      }
      return "";
    } catch (_) {
      return "";
    }
  }

  function bounceByStorage(target) {
    var storage = window.sessionStorage;
    var raw = storage.getItem(BOUNCE_KEY);
    var now = Date.now();
    var n = 0;
    if (raw) {
      var rec = JSON.parse(raw);
      if (rec && typeof rec === "object" && typeof rec.t === "number" && now - rec.t < BOUNCE_RUN_MS &&
          typeof rec.n === "number") {
        n = rec.n | 0;
      }
    }
    if (n >= MAX_BOUNCES) return;
    storage.setItem(BOUNCE_KEY, JSON.stringify({ n: n + 1, t: now }));
    window.location.replace(target);
  }

  // The target with its tlb pair set to n (the first one replaced, any later ones
  // dropped, else one appended); the rest of the query text stays byte for byte, which
  // the query-parameter API would re-encode.
  function withTlb(target, n) {
    var hash = target.indexOf("#");
    var head = hash < 0 ? target : target.slice(0, hash);
    var fragment = hash < 0 ? "" : target.slice(hash);
    var q = head.indexOf("?");
    var base = q < 0 ? head : head.slice(0, q);
    var pairs = q < 0 || q === head.length - 1 ? [] : head.slice(q + 1).split("&");
    var pair = "tlb=" + n;
    var out = [];
    var done = false;
    for (var i = 0; i < pairs.length; i++) {
      if (pairs[i].split("=")[0] !== "tlb") {
        out.push(pairs[i]);
      } else if (!done) {
        out.push(pair);
        done = true;
      }
    }
    if (!done) {
      if (out.length && out[out.length - 1] === "") out[out.length - 1] = pair;
      else out.push(pair);
    }
    return base + "?" + out.join("&") + fragment;
  }

  function bounceByAddress(target, here) {
    try {
      var m = /[?&]tlb=(\d+)/.exec(here);
      var seen = m ? parseInt(m[1], 10) : 0;
      if (seen >= MAX_ADDRESS_BOUNCES) return;
      window.location.replace(withTlb(target, seen + 1));
    } catch (_) {}
  }

  try {
    if (window.__TL_SCOPE_GUARD__) return;
    window.__TL_SCOPE_GUARD__ = true;
    window.__tlScopeTarget = scopeTarget;
  } catch (_) {
    return;
  }

  try {
    if (window.self !== window.top) return;
    var start = window.__TL_PANEL_URL;
    if (typeof start !== "string" || !start) return;
    var here = String(window.location.href);
    var referrer = "";
    try {
      referrer = String(document.referrer || "");
    } catch (_) {
      referrer = "";
    }
    var target = scopeTarget(start, here, referrer);
    if (!target) return;
    try {
      bounceByStorage(target);
    } catch (_) {
      bounceByAddress(target, here);
    }
  } catch (_) {}
})();
