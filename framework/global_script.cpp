// The framework's page script: the global object window.__TAVLO_FW__ and the drop
// policy. It runs in the top frame at document start, before any script of the page,
// and keeps the per-process secret in its closure: the page can reach the functions
// but never the secret, since every native it leans on is captured before the page
// runs and the message text is built by plain string concatenation.
#include <string>

#include "framework/detail/app_impl.hpp"

namespace fw::detail {
namespace {

constexpr std::string_view SCRIPT = R"JS((function () {
  "use strict";
  var SECRET = "@SECRET@";
  var DROP_HANDLER = @DROP_HANDLER@;
  var w = window;
  if (Object.prototype.hasOwnProperty.call(w, "__TAVLO_FW__")) return;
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

  function invoke(cmd, args) {
    return new Prom(function (resolve, reject) {
      var id = doc + "-" + (++seq);
      var body, bytes = false;
      try {
        if (args instanceof AB || (args && isView(args))) {
          body = stringify(base64(args));
          bytes = true;
        } else {
          body = stringify(args === undefined ? {} : args);
          if (body === undefined) body = "null";
        }
      } catch (e) {
        reject(e);
        return;
      }
      pending[id] = [resolve, reject];
      var msg = '{"type":"invoke","secret":"' + SECRET + '","id":"' + id + '","cmd":' + stringify(Str(cmd)) +
        ',"args":' + body + (bytes ? ',"bytes":true}' : "}");
      try {
        apply(post, channel, [msg]);
      } catch (e) {
        delete pending[id];
        reject(e);
      }
    });
  }

  function answer(id, ok, value) {
    var p = pending[id];
    if (!p) return;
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
  define(w, "__TAVLO_FW__", {
    value: freeze({
      invoke: invoke,
      core: freeze({ invoke: invoke }),
      event: freeze({ listen: listen, once: once, unlisten: unlisten, emit: emit, emit_to: emitTo, emitTo: emitTo })
    })
  });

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

void replace_all(std::string& s, std::string_view what, std::string_view with) {
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
        s.replace(at, what.size(), with);
}

}  // namespace

std::string make_global_script(std::string_view secret, bool drop_handler) {
    std::string s(SCRIPT);
    replace_all(s, "@SECRET@", secret);  // hex digits only
    replace_all(s, "@DROP_HANDLER@", drop_handler ? "true" : "false");
    replace_all(s, "@CHANNEL@", IPC_HANDLER_NAME);
    return s;
}

}  // namespace fw::detail
