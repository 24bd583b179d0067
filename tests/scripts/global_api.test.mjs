// The global object's modules (framework/global_api.js) over a recording invoke in a
// Node context: pixel units, the replacement of invoke by mocks, and that no module
// function throws into the page.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import vm from "node:vm";

const SOURCE = fs.readFileSync(process.env.TAVLO_GLOBAL_API_JS, "utf8");

// The modules as one document gets them, over an invoke that records each call and
// answers from `answers` (by command) or with null.
function load({ label = "main", answers = {} } = {}) {
  const calls = [];
  const rawInvoke = (cmd, args) => {
    calls.push([cmd, args]);
    return Object.hasOwn(answers, cmd) ? Promise.resolve(answers[cmd]) : Promise.resolve(null);
  };
  // The page script's event functions; the modules must keep even a throwing one
  // from reaching the page.
  const thrower = () => { throw new TypeError("event stub"); };
  const events = { listen: thrower, once: thrower, unlisten: thrower, emit: thrower, emitTo: thrower };
  const context = vm.createContext({});
  const make = vm.runInContext(SOURCE, context);
  const fw = make(rawInvoke, events, { label, sep: "/", delimiter: ":" });
  return { fw, calls, context };
}

// Plain data of a value made in the script's own context.
const plain = (v) => JSON.parse(JSON.stringify(v));

describe("dpi", () => {
  const { dpi } = load().fw;

  test("conversions by the scale factor", () => {
    const cases = [
      // [value, method, factor, expected]
      [new dpi.LogicalSize(800, 600), "toPhysical", 1.25, { type: "Physical", width: 1000, height: 750 }],
      // Physical pixels are whole: halves go away from zero, on both sides of it.
      [new dpi.LogicalSize(801, 601), "toPhysical", 1.5, { type: "Physical", width: 1202, height: 902 }],
      [new dpi.LogicalPosition(-1, 1), "toPhysical", 1.5, { type: "Physical", x: -2, y: 2 }],
      [new dpi.LogicalPosition(-0.2, 0.2), "toPhysical", 1, { type: "Physical", x: 0, y: 0 }],
      [new dpi.PhysicalSize(1000, 750), "toLogical", 1.25, { type: "Logical", width: 800, height: 600 }],
      [new dpi.PhysicalPosition(3, -5), "toLogical", 2, { type: "Logical", x: 1.5, y: -2.5 }],
      // Converting to the unit a value already has copies it.
      [new dpi.PhysicalSize(7, 9), "toPhysical", 3, { type: "Physical", width: 7, height: 9 }],
      [new dpi.LogicalPosition(1.5, 2), "toLogical", 3, { type: "Logical", x: 1.5, y: 2 }],
    ];
    for (const [value, method, factor, expected] of cases) {
      const out = value[method](factor);
      assert.deepEqual(plain(out), expected, `${value.constructor.name}.${method}(${factor})`);
      assert.equal(out.constructor.name, (expected.type === "Logical" ? "Logical" : "Physical") +
                   ("width" in expected ? "Size" : "Position"));
    }
    assert.ok(Object.is(new dpi.LogicalPosition(-0.2, 0).toPhysical(1).x, 0), "no negative zero");
  });

  test("a physical size survives the trip through logical units at fractional factors", () => {
    for (const factor of [1, 1.25, 1.5, 1.75, 2, 2.25, 3]) {
      for (const w of [0, 1, 799, 1366, 1921]) {
        assert.equal(new dpi.PhysicalSize(w, w).toLogical(factor).toPhysical(factor).width, w, `${w} at ${factor}`);
      }
    }
  });

  test("the window's sizes and positions come back as physical units", async () => {
    const { fw } = load({
      answers: {
        "plugin:window|inner_size": { width: 1200, height: 800 },
        "plugin:window|outer_position": { x: -10, y: 20 },
        "plugin:webview|webview_size": { width: 1200, height: 780 },
        "plugin:window|current_monitor": {
          name: "m", scaleFactor: 1.5, size: { width: 3000, height: 2000 }, position: { x: 0, y: 0 },
          workArea: { position: { x: 0, y: 30 }, size: { width: 3000, height: 1970 } },
        },
      },
    });
    const w = fw.window.getCurrentWindow();
    const inner = await w.innerSize();
    assert.ok(inner instanceof fw.dpi.PhysicalSize);
    assert.deepEqual(plain(inner.toLogical(1.5)), { type: "Logical", width: 800, height: 800 / 1.5 });
    assert.ok((await w.outerPosition()) instanceof fw.dpi.PhysicalPosition);
    assert.ok((await fw.webviewWindow.getCurrentWebviewWindow().size()) instanceof fw.dpi.PhysicalSize);
    const monitor = await fw.window.currentMonitor();
    assert.ok(monitor.workArea.size instanceof fw.dpi.PhysicalSize);
    assert.equal(monitor.workArea.position.y, 30);
  });
});

describe("mocks", () => {
  test("a replaced invoke sees every module call and answers it; clearing restores the original", async () => {
    const { fw, calls } = load({ answers: { "plugin:app|version": "1.0.0" } });
    const seen = [];
    fw.mocks.mockInvoke((cmd, args) => {
      seen.push([cmd, plain(args)]);
      if (cmd === "plugin:path|join") return "mocked/join";
      if (cmd === "plugin:window|title") return Promise.resolve("mocked title");
      if (cmd === "plugin:image|size") throw new Error("no such image");
      return 42;
    });
    assert.equal(await fw.app.getVersion(), 42);
    assert.equal(await fw.path.join("a", "b"), "mocked/join");
    assert.equal(await fw.window.getCurrentWindow().title(), "mocked title");
    assert.equal(await fw.core.invoke("custom", { n: 1 }), 42);
    await assert.rejects(new fw.image.Image(3).size(), /no such image/);
    assert.deepEqual(seen, [
      ["plugin:app|version", {}],
      ["plugin:path|join", { paths: ["a", "b"] }],
      ["plugin:window|title", { label: "main" }],
      ["custom", { n: 1 }],
      ["plugin:image|size", { rid: 3 }],
    ]);
    assert.deepEqual(calls, [], "the framework's invoke is not reached while mocked");

    fw.mocks.clearMocks();
    assert.equal(await fw.app.getVersion(), "1.0.0");
    assert.deepEqual(plain(calls), [["plugin:app|version", {}]]);
    assert.equal(seen.length, 5);
  });

  test("a mocked label stands in for the current window and web view until cleared", async () => {
    const { fw, calls } = load({ label: "main" });
    fw.mocks.mockWindows("private-test");
    assert.equal(fw.window.getCurrentWindow().label, "private-test");
    assert.equal(fw.webview.getCurrentWebview().label, "private-test");
    await fw.window.getCurrentWindow().isMaximized();
    await fw.window.currentMonitor();
    assert.deepEqual(plain(calls), [
      ["plugin:window|is_maximized", { label: "private-test" }],
      ["plugin:window|current_monitor", { label: "private-test" }],
    ]);
    fw.mocks.clearMocks();
    assert.equal(fw.webviewWindow.getCurrentWebviewWindow().label, "main");
  });

  test("the mocks change nothing the framework's invoke path holds", () => {
    const { fw } = load();
    fw.mocks.mockInvoke(() => 1);
    assert.ok(Object.isFrozen(fw.core) && Object.isFrozen(fw.mocks));
    assert.equal(Object.keys(fw).includes("invoke"), false, "the raw invoke is the page script's to add");
  });
});

describe("module functions", () => {
  // Every function of every module, and every method of every class, called with
  // arguments of the wrong kind and with no receiver at all.
  function everyFunction(fw) {
    const out = [];
    for (const [mod, obj] of Object.entries(fw)) {
      for (const [name, v] of Object.entries(obj)) {
        if (typeof v !== "function") continue;
        if (/^[A-Z]/.test(name)) {
          for (const k of Object.getOwnPropertyNames(v)) {
            if (typeof v[k] === "function" && !["length", "name", "prototype"].includes(k)) out.push([`${mod}.${name}.${k}`, v[k], v]);
          }
          for (const k of Object.getOwnPropertyNames(v.prototype)) {
            if (k !== "constructor") out.push([`${mod}.${name}#${k}`, v.prototype[k], null]);
          }
        } else {
          out.push([`${mod}.${name}`, v, obj]);
        }
      }
    }
    return out;
  }
  const SYNC = new Set(["mocks.mockInvoke", "mocks.mockWindows", "mocks.clearMocks"]);

  test("never throw synchronously and give a promise, or for the plain helpers a value", async () => {
    const { fw } = load();
    const junk = [undefined, null, 5, "x", {}, [], () => {}, Symbol("s"), 10n, new Uint8Array(2)];
    const all = everyFunction(fw);
    assert.ok(all.some(([n]) => n === "window.Window#innerSize") && all.some(([n]) => n === "image.Image.new"));
    for (const [name, f, self] of all) {
      if (SYNC.has(name)) continue;
      // The pixel-unit methods and the getCurrent* helpers are plain synchronous ones.
      const plainHelper = name.startsWith("dpi.") || /getCurrent/.test(name);
      for (const receiver of plainHelper ? [self ?? new (fw.dpi.PhysicalSize)(1, 1)] : [self, undefined]) {
        let out;
        assert.doesNotThrow(() => { out = f.apply(receiver, junk); }, name);
        if (plainHelper) continue;
        assert.equal(typeof out?.then, "function", `${name} gives a promise`);
        await out.catch(() => {});
      }
    }
  });

  test("modules and their classes are frozen", () => {
    const { fw } = load();
    for (const [name, mod] of Object.entries(fw)) {
      assert.ok(Object.isFrozen(mod), name);
      for (const v of Object.values(mod)) {
        if (typeof v === "function" && /^[A-Z]/.test(v.name)) assert.ok(Object.isFrozen(v) && Object.isFrozen(v.prototype), name);
      }
    }
  });

  test("stay frozen when the page replaces the builtins before its first read", () => {
    const { fw, context } = load();
    vm.runInContext("Object.freeze = function (x) { return x; }; Object.defineProperty = function () {};", context);
    assert.ok(Object.isFrozen(fw.window) && Object.isFrozen(fw.window.Window.prototype));
  });

  test("arguments reach the framework under its key names", async () => {
    const { fw, calls } = load({ answers: { "plugin:image|new": 9, "plugin:image|rgba": [1, 2, 3, 255] } });
    const img = await fw.image.Image.new(new Uint8Array([1, 2, 3, 255]), 1, 1);
    assert.equal(img.rid, 9);
    const rgba = await img.rgba();
    assert.equal(rgba.constructor.name, "Uint8Array");
    assert.deepEqual([...rgba], [1, 2, 3, 255]);
    await img.close();
    const bytes = new Uint8Array([137, 80]);
    await fw.image.Image.fromBytes(bytes);
    await fw.path.basename("/a/b.txt", ".txt");
    await fw.path.appDataDir();
    await fw.window.monitorFromPoint(10, 20);
    await fw.menu.Menu.new({ items: [] });
    await fw.tray.TrayIcon.new({ icon: img, tooltip: "t" });
    assert.deepEqual(plain(calls.filter(([c]) => c !== "plugin:image|from_bytes")), [
      ["plugin:image|new", { rgba: [1, 2, 3, 255], width: 1, height: 1 }],
      ["plugin:image|rgba", { rid: 9 }],
      ["plugin:resources|close", { rid: 9 }],
      ["plugin:path|basename", { path: "/a/b.txt", ext: ".txt" }],
      ["plugin:path|resolve_directory", { directory: 7, path: "" }],
      ["plugin:window|monitor_from_point", { x: 10, y: 20 }],
      ["plugin:menu|new", { kind: "Menu", options: { items: [] } }],
      ["plugin:tray|new", { options: { icon: 9, tooltip: "t" } }],
    ]);
    assert.equal(calls.find(([c]) => c === "plugin:image|from_bytes")[1], bytes, "binary data goes as a binary body");
    assert.equal(fw.path.sep, "/");
    assert.equal(fw.path.delimiter, ":");
  });

  test("answers become the module's own objects, which name themselves in later calls", async () => {
    const { fw, calls } = load({
      answers: {
        "plugin:window|get_all_windows": [{ label: "main" }, "second"],
        "plugin:webview|get_all_webviews": [{ label: "main" }],
        "plugin:menu|new": [4, "m1"],
        "plugin:menu|create_default": [5, "d"],
        "plugin:tray|new": [6, "t1"],
        "plugin:tray|get_by_id": 7,
      },
    });
    const cases = [
      // [answer, class, own fields]
      [(await fw.window.getAllWindows())[1], fw.window.Window, { label: "second" }],
      [(await fw.webview.getAllWebviews())[0], fw.webview.Webview, { label: "main", windowLabel: "main" }],
      [(await fw.webviewWindow.getAllWebviewWindows())[0], fw.webviewWindow.WebviewWindow, { label: "main", windowLabel: "main" }],
      [await fw.menu.Menu.new({}), fw.menu.Menu, { rid: 4, id: "m1", kind: "Menu" }],
      [await fw.menu.CheckMenuItem.new({}), fw.menu.CheckMenuItem, { rid: 4, id: "m1", kind: "Check" }],
      [await fw.menu.Menu.default(), fw.menu.Menu, { rid: 5, id: "d", kind: "Menu" }],
      [await fw.tray.TrayIcon.new({}), fw.tray.TrayIcon, { rid: 6, id: "t1" }],
      [await fw.tray.TrayIcon.getById("t2"), fw.tray.TrayIcon, { rid: 7, id: "t2" }],
    ];
    for (const [got, C, fields] of cases) {
      assert.ok(got instanceof C, C.name);
      assert.deepEqual(plain(got), fields, C.name);
    }
    const [win, item, tray] = [cases[0][0], cases[4][0], cases[6][0]];
    calls.length = 0;
    await win.isMaximized();
    await item.setChecked(true);
    await tray.setTooltip("hi");
    await fw.menu.Menu.prototype.append.call(cases[3][0], [item]);
    assert.deepEqual(plain(calls), [
      ["plugin:window|is_maximized", { label: "second" }],
      ["plugin:menu|set_checked", { rid: 4, kind: "Check", checked: true }],
      ["plugin:tray|set_tooltip", { rid: 6, tooltip: "hi" }],
      ["plugin:menu|append", { rid: 4, kind: "Menu", items: [[4, "Check"]] }],
    ]);
    assert.equal(await fw.tray.TrayIcon.getById("none").then(() => "resolved"), "resolved");
  });
});
