// The modules of the framework's global object, embedded into the program at build
// time and put into the page script (global_script.cpp). This file is one function
// expression: it gets the invoke function, the event functions and the document's
// environment, and gives the modules, each frozen. It never sees the channel or its
// secret, so it works over whichever invoke it is handed. Module surface:
// framework/global_api.md.
//
// Every page gets this text, and most never touch a module: the modules are built on
// the first read of any of them, and the command surface is kept as data (tables of
// command names) rather than code, since the engine must scan all of it at page start.
(function (rawInvoke, events, env) {
  "use strict";
  // Taken at document start, before any script of the page can replace them.
  var Prom = Promise, freeze = Object.freeze, define = Object.defineProperty, isView = ArrayBuffer.isView;
  var AB = ArrayBuffer, U8 = Uint8Array, isArray = Array.isArray, slice = Array.prototype.slice;
  var tag = Object.prototype.toString, keys = Object.keys, round = Math.round;
  var NAMES = ["app", "core", "dpi", "event", "image", "menu", "mocks", "path", "tray", "webview", "webviewWindow", "window"];
  var built = null, out = {};
  NAMES.forEach(function (name) {
    define(out, name, {
      enumerable: true,
      get: function () { return (built || (built = build()))[name]; }
    });
  });
  return out;

  function build() {
    // What mocks.* put in place of the framework's own invoke and label.
    var mocked = { invoke: null, label: undefined, on: false };
    function invoke(cmd, args) {
      var handler = mocked.invoke;
      if (!handler) return rawInvoke(cmd, args);
      return new Prom(function (resolve) { resolve(handler(cmd, args)); });
    }
    function currentLabel() { return mocked.on ? mocked.label : env.label; }

    // A module function answers with a promise: wrong input becomes a rejection (mostly
    // the framework's own invalid-arguments text), never a throw into the page.
    function promised(f) {
      return function () {
        try {
          return Prom.resolve(f.apply(this, arguments));
        } catch (e) {
          return Prom.reject(e);
        }
      };
    }
    function sealed(C, name) {
      define(C, "name", { value: name });
      freeze(C.prototype);
      return freeze(C);
    }

    // Arguments as the framework takes them: a resource by its id (a menu entry as
    // [id, kind]), a window or web view by its label, binary data as a list of bytes.
    function ref(x) {
      if (x instanceof AB) return slice.call(new U8(x));
      if (isView(x)) return slice.call(new U8(x.buffer, x.byteOffset, x.byteLength));
      if (x instanceof MenuItemBase) return [x.rid, x.kind];
      if (x instanceof Resource) return x.rid;
      if (x instanceof Window || x instanceof Webview) return x.label;
      if (isArray(x)) return x.map(ref);
      if (x && tag.call(x) === "[object Object]") {
        var o = {};
        keys(x).forEach(function (k) { o[k] = ref(x[k]); });
        return o;
      }
      return x;
    }

    // ---- dpi: physical pixels are whole device pixels; logical ones are physical ones
    // divided by the scale factor.
    function whole(v) { return (v < 0 ? -round(-v) : round(v)) + 0; }  // halves away from zero, no -0
    var LogicalSize, PhysicalSize, LogicalPosition, PhysicalPosition;
    (function () {
      function pair(a, b, what) {
        class L { constructor(p, q) { this.type = "Logical"; this[a] = p; this[b] = q; } }
        class P { constructor(p, q) { this.type = "Physical"; this[a] = p; this[b] = q; } }
        L.prototype.toPhysical = function (f) { return new P(whole(this[a] * f), whole(this[b] * f)); };
        L.prototype.toLogical = function () { return new L(this[a], this[b]); };
        P.prototype.toLogical = function (f) { return new L(this[a] / f, this[b] / f); };
        P.prototype.toPhysical = function () { return new P(this[a], this[b]); };
        return [sealed(L, "Logical" + what), sealed(P, "Physical" + what)];
      }
      var s = pair("width", "height", "Size"), p = pair("x", "y", "Position");
      LogicalSize = s[0]; PhysicalSize = s[1]; LogicalPosition = p[0]; PhysicalPosition = p[1];
    })();

    // ---- classes over the framework's objects, their methods filled in from tables below.
    class Resource { constructor(rid) { this.rid = rid; } }
    class Image extends Resource {}
    class MenuItemBase extends Resource { constructor(rid, id, kind) { super(rid); this.id = id; this.kind = kind; } }
    class TrayIcon extends Resource { constructor(rid, id) { super(rid); this.id = id; } }
    class Window { constructor(label) { this.label = label; } }
    class Webview { constructor(label) { this.label = label; this.windowLabel = label; } }
    class WebviewWindow extends Window { constructor(label) { super(label); this.windowLabel = label; } }
    var MENU_KINDS = { Menu: "Menu", Submenu: "Submenu", MenuItem: "MenuItem", CheckMenuItem: "Check", IconMenuItem: "Icon", PredefinedMenuItem: "Predefined" };
    var menus = {};
    keys(MENU_KINDS).forEach(function (name) {
      var kind = MENU_KINDS[name];
      var C = menus[name] = class extends MenuItemBase { constructor(rid, id) { super(rid, id, kind); } };
      C.new = promised(function (options) {
        return invoke("plugin:menu|new", { kind: kind, options: ref(options) }).then(function (r) { return entryOf(C, r); });
      });
    });
    function entryOf(C, r) { return isArray(r) ? new C(r[0], r[1]) : r; }

    // The framework answers sizes and positions as plain objects; anything else (a
    // mocked answer, say) is passed on as it came.
    function isObj(v) { return v !== null && typeof v === "object"; }
    function size(v) { return isObj(v) ? new PhysicalSize(v.width, v.height) : v; }
    function position(v) { return isObj(v) ? new PhysicalPosition(v.x, v.y) : v; }
    function monitor(m) {
      if (!isObj(m)) return m;
      var area = isObj(m.workArea) ? m.workArea : {};
      return freeze({ name: m.name, scaleFactor: m.scaleFactor, size: size(m.size), position: position(m.position),
                      workArea: freeze({ position: position(area.position), size: size(area.size) }) });
    }
    function list(make) {
      return function (v) { return isArray(v) ? v.map(function (x) { return make(isObj(x) && "label" in x ? x.label : x); }) : v; };
    }
    var SHAPES = {
      S: size, P: position, M: monitor,
      L: function (v) { return isArray(v) ? v.map(monitor) : v; },
      B: function (v) { return isArray(v) ? U8.from(v) : v; },
      I: function (rid) { return typeof rid === "number" ? new Image(rid) : rid; },
      W: list(function (l) { return new Window(l); }),
      V: list(function (l) { return new Webview(l); }),
      X: list(function (l) { return new WebviewWindow(l); })
    };

    // A table is a list of "name=command(key,key):shape"; the name defaults to the
    // command in camel case, "...key" takes the remaining arguments as one list, and the
    // shape letter (SHAPES) turns the answer into the module's own values. self gives the
    // arguments that name the receiver ({rid}, {label}).
    function fill(target, set, table, self) {
      table.split(" ").forEach(function (entry) {
        var m = /^(?:(\w+)=)?(\w+)(?:\(([\w.,]*)\))?(?::(\w))?$/.exec(entry);
        var name = m[1] || m[2].replace(/_(\w)/g, function (s, c) { return c.toUpperCase(); });
        var cmd = "plugin:" + set + "|" + m[2], params = m[3] ? m[3].split(",") : [], shape = SHAPES[m[4]];
        target[name] = promised(function () {
          var args = self ? self(this) : {}, given = arguments;
          params.forEach(function (p, i) {
            if (p.slice(0, 3) === "...") args[p.slice(3)] = ref(slice.call(given, i));
            else args[p] = ref(given[i]);
          });
          var answer = invoke(cmd, args);
          return shape ? answer.then(shape) : answer;
        });
      });
    }
    function byRid(t) { return { rid: t.rid }; }
    function byEntry(t) { return { rid: t.rid, kind: t.kind }; }
    function byLabel(t) { return { label: t.label }; }

    fill(Resource.prototype, "resources", "close", byRid);

    fill(Image, "image", "new(rgba,width,height):I fromPath=from_path(path):I");
    // Binary data goes as a binary body, a list of numbers under the "bytes" key.
    Image.fromBytes = promised(function (bytes) {
      return invoke("plugin:image|from_bytes", bytes instanceof AB || isView(bytes) ? bytes : { bytes: bytes }).then(SHAPES.I);
    });
    fill(Image.prototype, "image", "rgba:B size", byRid);

    var CONTAINER = "append(items) prepend(items) insert(items,position) remove(item) remove_at(position) items get(id) " +
                    "popup(at,window) set_as_window_menu(window)";
    var ENTRY = "text set_text(text) is_enabled set_enabled(enabled) set_accelerator(accelerator)";
    fill(menus.Menu.prototype, "menu", CONTAINER + " set_as_app_menu", byEntry);
    fill(menus.Submenu.prototype, "menu", CONTAINER + " " + ENTRY + " set_icon(icon) " +
         "setAsHelpMenuForNSApp=set_as_help_menu_for_nsapp setAsWindowsMenuForNSApp=set_as_windows_menu_for_nsapp", byEntry);
    fill(menus.MenuItem.prototype, "menu", ENTRY, byEntry);
    fill(menus.CheckMenuItem.prototype, "menu", ENTRY + " is_checked set_checked(checked)", byEntry);
    fill(menus.IconMenuItem.prototype, "menu", ENTRY + " set_icon(icon)", byEntry);
    fill(menus.PredefinedMenuItem.prototype, "menu", "text set_text(text)", byEntry);
    menus.Menu.default = promised(function () {
      return invoke("plugin:menu|create_default", {}).then(function (r) { return entryOf(menus.Menu, r); });
    });

    TrayIcon.new = promised(function (options) {
      return invoke("plugin:tray|new", { options: ref(options) }).then(function (r) { return entryOf(TrayIcon, r); });
    });
    TrayIcon.getById = promised(function (id) {
      return invoke("plugin:tray|get_by_id", { id: id }).then(function (rid) { return rid == null ? null : new TrayIcon(rid, id); });
    });
    fill(TrayIcon, "tray", "remove_by_id(id)");
    fill(TrayIcon.prototype, "tray", "set_icon(icon) set_menu(menu) set_tooltip(tooltip) set_title(title) set_visible(visible) " +
         "set_temp_dir_path(path) set_icon_as_template(asTemplate) set_icon_with_as_template(icon,asTemplate) " +
         "set_show_menu_on_left_click(onLeft)", byRid);

    var WINDOW = "title scale_factor inner_size:S outer_size:S inner_position:P outer_position:P current_monitor:M " +
                 "is_always_on_top is_closable is_decorated is_enabled is_focused is_fullscreen is_maximizable " +
                 "is_maximized is_minimizable is_minimized is_resizable is_visible theme internal_toggle_maximize " +
                 "activity_name scene_identifier";
    var WEBVIEW = "position=webview_position:P size=webview_size:S internal_toggle_devtools";
    fill(Window.prototype, "window", WINDOW, byLabel);
    fill(Webview.prototype, "webview", WEBVIEW, byLabel);
    fill(WebviewWindow.prototype, "webview", WEBVIEW, byLabel);

    [[Resource, "Resource"], [Image, "Image"], [MenuItemBase, "MenuItemBase"], [TrayIcon, "TrayIcon"],
     [Window, "Window"], [Webview, "Webview"], [WebviewWindow, "WebviewWindow"]].forEach(function (c) { sealed(c[0], c[1]); });
    keys(menus).forEach(function (name) { sealed(menus[name], name); });

    // ---- the modules
    var app = {};
    fill(app, "app", "getName=name getVersion=version getIdentifier=identifier getBundleType=bundle_type " +
         "getFrameworkVersion=framework_version supports_multiple_windows");

    var BaseDirectory = freeze({ Home: 1, Temp: 2, Config: 3, Data: 4, Cache: 5, AppConfig: 6, AppData: 7, AppCache: 8,
                                 Desktop: 9, Document: 10, Download: 11, Executable: 12, Runtime: 13 });
    var path = { sep: env.sep, delimiter: env.delimiter, BaseDirectory: BaseDirectory };
    fill(path, "path", "basename(path,ext) dirname(path) extname(path) is_absolute(path) normalize(path) join(...paths) " +
         "resolve(...paths) resolve_directory(directory,path)");
    keys(BaseDirectory).forEach(function (name) {
      var n = BaseDirectory[name];
      path[name.charAt(0).toLowerCase() + name.slice(1) + "Dir"] = promised(function () { return path.resolveDirectory(n, ""); });
    });

    var windowModule = {
      Window: Window,
      getCurrentWindow: function () { return new Window(currentLabel()); },
      currentMonitor: promised(function () { return invoke("plugin:window|current_monitor", { label: currentLabel() }).then(monitor); })
    };
    fill(windowModule, "window", "getAllWindows=get_all_windows:W available_monitors:L primary_monitor:M " +
         "monitor_from_point(x,y):M cursor_position:P");
    var webview = { Webview: Webview, getCurrentWebview: function () { return new Webview(currentLabel()); } };
    fill(webview, "webview", "getAllWebviews=get_all_webviews:V");
    var webviewWindow = {
      WebviewWindow: WebviewWindow,
      getCurrentWebviewWindow: function () { return new WebviewWindow(currentLabel()); }
    };
    fill(webviewWindow, "webview", "getAllWebviewWindows=get_all_webviews:X");

    // For a page's own tests: they change what the modules call, never the
    // framework's invoke itself.
    var mocks = {
      // handler(cmd, args) answers every module call: its value resolves, a throw rejects.
      mockInvoke: function (handler) { mocked.invoke = handler; },
      // The current window and web view are `label`.
      mockWindows: function (label) { mocked.label = label; mocked.on = true; },
      clearMocks: function () { mocked.invoke = null; mocked.label = undefined; mocked.on = false; }
    };

    var modules = {
      app: app,
      core: { invoke: invoke, Resource: Resource },
      dpi: { LogicalSize: LogicalSize, PhysicalSize: PhysicalSize, LogicalPosition: LogicalPosition, PhysicalPosition: PhysicalPosition },
      event: {
        listen: promised(events.listen), once: promised(events.once), unlisten: promised(events.unlisten),
        emit: promised(events.emit), emit_to: promised(events.emitTo), emitTo: promised(events.emitTo)
      },
      image: { Image: Image },
      menu: menus,
      mocks: mocks,
      path: path,
      tray: { TrayIcon: TrayIcon },
      webview: webview,
      webviewWindow: webviewWindow,
      window: windowModule
    };
    keys(modules).forEach(function (k) { freeze(modules[k]); });
    return modules;
  }
})
