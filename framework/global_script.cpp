// The framework's page script: the global object window.__TAVLO_FW__ and the drop
// policy. It runs in the top frame at document start, before any script of the page,
// and keeps the per-process secret in its closure: the page can reach the functions
// but never the secret, since every native it leans on is captured before the page
// runs and the message text is built by plain string concatenation.
// It comes in two forms: with the secret, for the documents the capability may admit,
// and without, for every other document, whose invoke refuses at once. The first one
// to run in a document defines the object; the other then leaves it alone.
#include <string>

#include "framework/detail/app_impl.hpp"
#include "framework/detail/global_api.hpp"

namespace fw::detail {
namespace {

// The message head must keep the order type, secret, id, cmd byte for byte: salvage_call in
// invoke.cpp matches those literals when the JSON does not parse. invoke stores both settling
// functions in pending under doc, "-" and a number, then posts the text; answer removes that entry
// before settling, so a second answer for the same id finds nothing. Listeners draw from the same
// counter: if listen is the first call of a document, its handler key ends in "-l1" and its
// message id in "-2". The properties are defined neither writable nor configurable, so page code
// cannot replace them.
constexpr std::string_view SCRIPT = R"JS((function () {
  "use strict";
  var SECRET = "@SECRET@";
  var DROP_HANDLER = @DROP_HANDLER@;
  var w = window;
  if (Object.prototype.hasOwnProperty.call(w, "__TAVLO_FW__")) return;
  // WebKit's allow lists cannot name a port, and the capability admits the scheme's
  // default port only: elsewhere the form without the secret takes over.
  if (SECRET && w.location.port !== "") return;
  var handlers = w.webkit && w.webkit.messageHandlers;
  var channel = handlers && handlers.@CHANNEL@;
  if (!channel) return;
  var post = channel.postMessage;
  var apply = Reflect.apply;
  var stringify = JSON.stringify;
  var Prom = Promise;
  var define = Object.defineProperty;
  var freeze = Object.freeze;
  var create = Object.create;
  var isView = ArrayBuffer.isView;
  var AB = ArrayBuffer;
  var U8 = Uint8Array;
  var fromCharCode = String.fromCharCode;
  var btoa = w.btoa;
  var Str = String;

  // Handles are unique per document, so a late answer or event meant for the
  // previous document of this window can never reach this one.
  var doc = (function () {
    var b = new U8(8), s = "", i;
    try { w.crypto.getRandomValues(b); } catch (e) { for (i = 0; i < 8; i++) b[i] = Math.random() * 256; }
    for (i = 0; i < 8; i++) s += (b[i] + 256).toString(16).slice(1);
    return s;
  })();
  var seq = 0;
  var pending = create(null);
  var listeners = create(null);
  var listenerOf = create(null);

  function base64(data) {
    var u = data instanceof AB ? new U8(data) : new U8(data.buffer, data.byteOffset, data.byteLength);
    var s = "", CHUNK = 0x8000;
    for (var i = 0; i < u.length; i += CHUNK) s += apply(fromCharCode, null, u.subarray(i, i + CHUNK));
    return btoa(s);
  }

  // The fixed head of every message, and a promise's settling functions taken without
  // a closure per call: in flight, the page's main thread is the limit.
  var head = '{"type":"invoke","secret":"' + SECRET + '","id":"' + doc + "-";
  var send = apply(Function.prototype.bind, Function.prototype.call, [post, channel]);  // send(msg): post on channel
  var settle = null, fail = null;
  function capture(resolve, reject) { settle = resolve; fail = reject; }
  var lastCmd = null, lastCmdText = "";
  function nameText(cmd) {
    if (typeof cmd !== "string") return stringify(Str(cmd));
    if (cmd !== lastCmd) {
      lastCmdText = stringify(cmd);
      lastCmd = cmd;
    }
    return lastCmdText;
  }

  function invoke(cmd, args) {
    var promise = new Prom(capture), resolve = settle, reject = fail;
    settle = fail = null;
    if (!SECRET) {  // nothing this document sends could be admitted
      try {
        reject(@REFUSED_BEFORE@ + Str(cmd) + @REFUSED_AFTER@);
      } catch (e) {
        reject(e);
      }
      return promise;
    }
    var n = ++seq, body, bytes = false, name;
    try {
      if (args === undefined) {
        body = "{}";
      } else if (args instanceof AB || (args && isView(args))) {
        body = stringify(base64(args));
        bytes = true;
      } else {
        body = stringify(args);
        if (body === undefined) body = "null";
      }
      name = nameText(cmd);
    } catch (e) {
      reject(e);
      return promise;
    }
    var id = doc + "-" + n;
    pending[id] = [resolve, reject];
    try {
      send(head + n + '","cmd":' + name + ',"args":' + body + (bytes ? ',"bytes":true}' : "}"));
    } catch (e) {
      delete pending[id];
      reject(e);
    }
    return promise;
  }

  function answer(id, ok, value) {
    var p = pending[id];
    if (p === undefined) return;
    delete pending[id];
    (ok ? p[0] : p[1])(value);
  }

  function deliver(cb, evt) {
    var h = listeners[cb];
    if (!h) return;
    try { h(evt); } catch (e) { try { w.console.error(e); } catch (ignored) {} }
  }

  function listen(event, handler, options) {
    var cb = doc + "-l" + (++seq);
    listeners[cb] = handler;
    var target = options && options.target !== undefined ? options.target : null;
    return invoke("plugin:event|listen", { event: event, target: target, handler: cb }).then(function (eventId) {
      listenerOf[eventId] = cb;
      return function () { return unlisten(event, eventId); };
    }, function (e) {
      delete listeners[cb];
      throw e;
    });
  }

  function once(event, handler, options) {
    var off = null, done = false;
    var p = listen(event, function (evt) {
      if (done) return;
      done = true;
      if (off) off();
      handler(evt);
    }, options);
    return p.then(function (u) { off = u; if (done) u(); return u; });
  }

  function unlisten(event, eventId) {
    var cb = listenerOf[eventId];
    if (cb !== undefined) {
      delete listeners[cb];
      delete listenerOf[eventId];
    }
    return invoke("plugin:event|unlisten", { event: event, eventId: eventId });
  }

  function emit(event, payload) {
    return invoke("plugin:event|emit", { event: event, payload: payload === undefined ? null : payload });
  }

  function emitTo(target, event, payload) {
    return invoke("plugin:event|emit_to", { target: target, event: event, payload: payload === undefined ? null : payload });
  }

  define(w, "__TAVLO_FW_ANSWER__", { value: answer });
  define(w, "__TAVLO_FW_EVENT__", { value: deliver });
  // The modules (framework/global_api.js) get the invoke function and never the secret.
  var api = (@GLOBAL_API@)(invoke, { listen: listen, once: once, unlisten: unlisten, emit: emit, emitTo: emitTo },
                           @GLOBAL_API_ENV@);
  api.invoke = invoke;
  define(w, "__TAVLO_FW__", { value: freeze(api) });

  // Files dropped on the page: WebKit would open them in place of the page.
  function hasFiles(e) {
    var t = e.dataTransfer && e.dataTransfer.types;
    if (!t) return false;
    for (var i = 0; i < t.length; i++) if (t[i] === "Files") return true;
    return false;
  }
  if (DROP_HANDLER) {
    // The framework takes file drops: the page never sees them, and the load WebKit
    // starts for the file is turned into a drop event natively.
    ["dragenter", "dragover", "drop"].forEach(function (name) {
      w.addEventListener(name, function (e) { if (hasFiles(e)) e.stopImmediatePropagation(); }, true);
    });
  } else {
    // The page's own handlers run first; whatever they leave, nothing navigates.
    w.addEventListener("dragover", function (e) { if (hasFiles(e)) e.preventDefault(); });
    w.addEventListener("drop", function (e) { if (hasFiles(e)) e.preventDefault(); });
  }
})();
)JS";

// Edits s in place and needs a non-empty what: an empty one matches at every position, and the
// loop would never end.
void replace_all(std::string& s, std::string_view what, std::string_view with) {
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // text is not expanded again. Replacing "a" with "aa" in "ba" gives "baa" and stops; resuming
    // at the match itself would loop forever.
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
        s.replace(at, what.size(), with);
}

}  // namespace

// Fills the placeholders of SCRIPT one after another. Each pass scans the whole text, including
// what earlier passes put in, so the order matters: a value that may hold arbitrary text has to
// come after the passes whose placeholder names it could contain. An empty secret yields the
// refusing form, because the script tests SECRET for truth both at the port check and in invoke.
std::string make_global_script(std::string_view secret, bool drop_handler, std::string_view label) {
    std::string s(SCRIPT);
    // The value lands between the quotes of a script literal, and from there in the JSON head,
    // without escaping in either place. A quote or backslash in it would break both the script and
    // the messages.
    replace_all(s, "@SECRET@", secret);  // hex digits only, or none
    // The check's own refusal text, around the command's name.
    const std::string refused = acl::not_allowed_text("\x01");
    // The control character stands in for the command's name, so the wording stays in one place
    // and the script gets the text before and after it. With a text such as "no \x01 here" the
    // halves are "no " and " here", and the script puts Str(cmd) between them. The text must
    // contain the name: without a match, both halves would be the whole text.
    const std::size_t name_at = refused.find('\x01');
    // dump() adds the quotes and escapes, so the half is a complete string literal and the
    // template has no quotes around the placeholder.
    replace_all(s, "@REFUSED_BEFORE@", Json(refused.substr(0, name_at)).dump());
    // The +1 steps over the marker itself, which must not show up in the refusal.
    replace_all(s, "@REFUSED_AFTER@", Json(refused.substr(name_at + 1)).dump());
    // A bare boolean literal. True registers capturing listeners that stop file drags before the
    // page's handlers see them; false registers bubbling ones that only cancel the default action.
    replace_all(s, "@DROP_HANDLER@", drop_handler ? "true" : "false");
    // The name is placed directly after a dot, as in handlers.NAME, so it has to be a valid script
    // identifier. It must also equal the name under which the native side registers its message
    // handler; otherwise channel is undefined and the script returns without defining the object.
    replace_all(s, "@CHANNEL@", IPC_HANDLER_NAME);
    // The text is placed in parentheses and called at once, so it must be one expression that
    // yields a function, with no trailing semicolon. This pass leaves the longer @GLOBAL_API_ENV@
    // alone, since there an underscore and not "@" follows "API".
    replace_all(s, "@GLOBAL_API@", GLOBAL_API_SCRIPT);
    // Last, so that no text of the label is taken for a placeholder. The label goes as
    // a script string literal: JSON text, all in ASCII.
    const std::string env = "{ label: " + Json(label).dump(-1, ' ', true, Json::error_handler_t::replace) +
                            ", sep: \"" + std::string(PATH_SEP) + "\", delimiter: \"" + std::string(PATH_DELIMITER) +
                            "\" }";
    // Invalid UTF-8 in the label becomes U+FFFD instead of making dump throw. The separator and
    // delimiter are set between quotes as they are, so a backslash among them would have to arrive
    // already doubled.
    replace_all(s, "@GLOBAL_API_ENV@", env);
    return s;
}

}  // namespace fw::detail
