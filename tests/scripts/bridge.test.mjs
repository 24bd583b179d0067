// The built page script, run in a Node context with a stub window: the scope
// decision, the guard's bounce limits and the speech bridge.
import { test, describe } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import vm from "node:vm";

const SOURCE = fs.readFileSync(process.env.TAVLO_BRIDGE_JS, "utf8");
const DOMAIN = process.env.TAVLO_SERVICE_DOMAIN;
const ORIGIN = `https://app.${DOMAIN}`;
const START = `${ORIGIN}/app/adnetwork?standalone=1&sv=1.0.0.18`;

function memoryStorage(initial = {}) {
  const items = new Map(Object.entries(initial));
  return {
    items,
    getItem: (k) => (items.has(k) ? items.get(k) : null),
    setItem: (k, v) => void items.set(k, String(v)),
  };
}

// One document: a fresh context holding the stubs the script touches.
function loadPage(options = {}) {
  const {
    href = START,
    referrer = "",
    storage = memoryStorage(),
    storageThrows = false,
    inFrame = false,
    now = 1_700_000_000_000,
    fw = undefined,
  } = options;
  // An explicit undefined start address is a case of its own.
  const panelUrl = Object.hasOwn(options, "panelUrl") ? options.panelUrl : START;
  const replaced = [];
  const listeners = [];
  const win = {
    URL,
    Date: { now: () => now },
    document: { referrer },
    location: { href, origin: new URL(href).origin, replace: (u) => replaced.push(String(u)) },
    addEventListener: (type, fn) => type === "message" && listeners.push(fn),
    postMessage: () => {},
    __TL_PANEL_URL: panelUrl,
  };
  if (fw !== undefined) win.__TAVLO_FW__ = fw;
  Object.defineProperty(win, "sessionStorage", {
    get() {
      if (storageThrows) throw new Error("SecurityError");
      return storage;
    },
  });
  win.window = win;
  win.self = win;
  win.top = inFrame ? {} : win;
  vm.createContext(win);
  const run = () => vm.runInContext(SOURCE, win);
  run();
  return { win, replaced, listeners, storage, run };
}

const scopeTarget = loadPage({ href: "https://elsewhere.example/" }).win.__tlScopeTarget;

describe("scopeTarget", () => {
  const other = `${ORIGIN}/app/other`;
  const cases = [
    // [what, start, here, referrer, expected]
    ["root", START, `${ORIGIN}/`, "", START],
    ["origin without a path", START, ORIGIN, "", START],
    ["/home", START, `${ORIGIN}/home`, "", START],
    ["/index.htm", START, `${ORIGIN}/index.htm`, "", START],
    ["/index.html with a query", START, `${ORIGIN}/index.html?x=1#f`, "", START],
    ["entry paths are case-sensitive", START, `${ORIGIN}/Home`, "", ""],
    ["auth and next keep the page", START, `${ORIGIN}/?auth=1&next=%2Fx`, "", ""],
    ["a key without a value keeps the page", START, `${ORIGIN}/?ticket`, "", ""],
    ["keys are matched after decoding", START, `${ORIGIN}/?tavlo%5Fsso=1`, "", ""],
    ["own panel subpath", START, `${ORIGIN}/app/adnetwork/reports`, `${ORIGIN}/`, ""],
    ["own panel itself", START, `${ORIGIN}/app/adnetwork`, `${ORIGIN}/`, ""],
    ["own path with letters appended", START, `${ORIGIN}/app/adnetworks`, "", ""],
    ["other panel reached from an entry page", START, other, `${ORIGIN}/index.html`, START],
    ["other panel reached from another panel", START, other, other, ""],
    ["other panel reached from another host's root", START, other, `https://x.${DOMAIN}/`, ""],
    ["unparsable referrer", START, other, "::", ""],
    ["another host", START, `https://x.${DOMAIN}/`, "", ""],
    ["another scheme", START, `http://app.${DOMAIN}/`, "", ""],
    ["another port", START, `${ORIGIN}:8443/`, "", ""],
    ["start serialised by the URL parser", `HTTPS://APP.${DOMAIN.toUpperCase()}:443/app/adnetwork`, `${ORIGIN}/`, "",
      `${ORIGIN}/app/adnetwork`],
    ["exempt browser panel", `${ORIGIN}/app/browser?standalone=1`, `${ORIGIN}/`, "", ""],
    ["start not under /app/", `${ORIGIN}/panel/adnetwork`, `${ORIGIN}/`, "", ""],
    ["start /app/ with no segment", `${ORIGIN}/app/`, `${ORIGIN}/`, "", ""],
    ["unparsable start", "not a url", `${ORIGIN}/`, "", ""],
    ["empty start", "", `${ORIGIN}/`, "", ""],
    ["unparsable here", START, "/relative", "", ""],
    ["opaque origins are never the same", "data:,/app/adnetwork", "data:,/", "", ""],
    ["not strings at all", undefined, null, {}, ""],
  ];
  for (const [what, start, here, referrer, expected] of cases) {
    test(what, () => assert.equal(scopeTarget(start, here, referrer), expected));
  }
});

describe("launcher guard", () => {
  const T0 = 1_700_000_000_000;

  test("bounces three times in a run, then stays; each bounce is recorded compactly", () => {
    const storage = memoryStorage();
    const navigations = [];
    for (let i = 0; i < 4; i++) {
      const page = loadPage({ href: `${ORIGIN}/`, storage, now: T0 + i * 14_000 });
      navigations.push(page.replaced);
    }
    assert.deepEqual(navigations, [[START], [START], [START], []]);
    assert.equal(storage.items.get("tavlo.scope.bounce"), `{"n":3,"t":${T0 + 28_000}}`);
  });

  test("a record 15 s old, in the future or unusable starts or continues a run as the clock says", () => {
    const cases = [
      // [stored record, expected record after the bounce]
      [`{"n":3,"t":${T0 - 15_000}}`, `{"n":1,"t":${T0}}`],
      [`{"n":2,"t":${T0 - 14_999}}`, `{"n":3,"t":${T0}}`],
      [`{"n":2,"t":${T0 + 60_000}}`, `{"n":3,"t":${T0}}`],
      [`{"n":1.9,"t":${T0}}`, `{"n":2,"t":${T0}}`],
      [`{"n":"2","t":${T0}}`, `{"n":1,"t":${T0}}`],
      [`{"n":2}`, `{"n":1,"t":${T0}}`],
      [`[1,2]`, `{"n":1,"t":${T0}}`],
      [`null`, `{"n":1,"t":${T0}}`],
      [``, `{"n":1,"t":${T0}}`],
    ];
    for (const [stored, after] of cases) {
      const storage = memoryStorage({ "tavlo.scope.bounce": stored });
      const page = loadPage({ href: `${ORIGIN}/home`, storage, now: T0 });
      assert.deepEqual(page.replaced, [START], stored);
      assert.equal(storage.items.get("tavlo.scope.bounce"), after, stored);
    }
  });

  test("without session storage the count travels in tlb: 1, 2, then stop", () => {
    const cases = [
      [`${ORIGIN}/`, [`${START}&tlb=1`]],
      [`${ORIGIN}/?tlb=1`, [`${START}&tlb=2`]],
      [`${ORIGIN}/?x=0&tlb=2`, []],
      [`${ORIGIN}/?tlb=99999999999999999999`, []],
      [`${ORIGIN}/?xtlb=5`, [`${START}&tlb=1`]],
    ];
    for (const [href, expected] of cases) {
      assert.deepEqual(loadPage({ href, storageThrows: true }).replaced, expected, href);
    }
  });

  test("tlb is replaced or appended; every other byte of the target stays as it was", () => {
    const app = `${ORIGIN}/app/adnetwork`;
    const cases = [
      [`${app}?tlb=7&a=1`, `${app}?tlb=2&a=1`],
      [`${app}?q=a%20b&t=~x`, `${app}?q=a%20b&t=~x&tlb=2`],
      [`${app}?q=a%20b&tlb=0&t=~x#f?tlb=9`, `${app}?q=a%20b&tlb=2&t=~x#f?tlb=9`],
      [`${app}?f[s]=a|b&x=%zz&y=a+b&tlb=5&tlb=6`, `${app}?f[s]=a|b&x=%zz&y=a+b&tlb=2`],
      [`${app}?xtlb=1&tlbx=2&z=`, `${app}?xtlb=1&tlbx=2&z=&tlb=2`],
      [`${app}?a=1&`, `${app}?a=1&tlb=2`],
      [`${app}?`, `${app}?tlb=2`],
      [app, `${app}?tlb=2`],
      [`${app}#x`, `${app}?tlb=2#x`],
    ];
    for (const [start, expected] of cases) {
      const page = loadPage({ href: `${ORIGIN}/?tlb=1`, panelUrl: start, storageThrows: true });
      assert.deepEqual(page.replaced, [expected], start);
    }
  });

  test("a stored record that is not JSON falls back to tlb and is left as it was", () => {
    const storage = memoryStorage({ "tavlo.scope.bounce": "{n:1" });
    const page = loadPage({ href: `${ORIGIN}/`, storage });
    assert.deepEqual(page.replaced, [`${START}&tlb=1`]);
    assert.equal(storage.items.get("tavlo.scope.bounce"), "{n:1");
  });

  test("does nothing in a frame, without a start address, or on a kept page", () => {
    const cases = [
      { inFrame: true },
      { panelUrl: "" },
      { panelUrl: 42 },
      { panelUrl: undefined },
    ];
    for (const c of cases) {
      const storage = memoryStorage();
      const page = loadPage({ href: `${ORIGIN}/`, storage, ...c });
      assert.deepEqual(page.replaced, [], JSON.stringify(c));
      assert.equal(storage.items.size, 0);
    }
  });

  test("installs once per document and exports its decision function", () => {
    const page = loadPage({ href: `${ORIGIN}/` });
    page.run();
    assert.deepEqual(page.replaced, [START]);
    assert.equal(page.listeners.length, 1);
    assert.equal(page.win.__TL_SCOPE_GUARD__, true);
    assert.equal(page.win.__TAVLO_DESKTOP__, true);
    assert.equal(page.win.__TAVLO_DESKTOP_BRIDGE_INSTALLED__, true);
    assert.equal(typeof page.win.__tlScopeTarget, "function");
  });

  test("never throws into the page, even when everything it touches throws", () => {
    const hostile = {};
    for (const k of ["location", "document", "sessionStorage", "addEventListener", "__TL_PANEL_URL", "self", "top"]) {
      Object.defineProperty(hostile, k, { get() { throw new Error(k); } });
    }
    hostile.window = hostile;
    vm.createContext(hostile);
    assert.doesNotThrow(() => vm.runInContext(SOURCE, hostile));

    const page = loadPage({ href: `${ORIGIN}/`, storageThrows: true });
    page.win.location.replace = () => { throw new Error("blocked"); };
    page.win.__TL_SCOPE_GUARD__ = false;
    assert.doesNotThrow(() => page.run());
  });
});

const flush = () => new Promise((resolve) => setImmediate(resolve));

// A page with a recording framework invoke; `available` is what tts_available does.
function bridgePage({ available = () => Promise.resolve(true), href = START, fw } = {}) {
  const calls = [];
  const invoke = (cmd, args) => {
    calls.push([cmd, JSON.parse(JSON.stringify(args))]);
    if (cmd === "tts_available") return available();
    if (cmd === "tts_speak") return Promise.reject(new Error("no tts backend"));
    return Promise.resolve(null);
  };
  const page = loadPage({ href, fw: fw === undefined ? { invoke } : fw });
  const posted = [];
  const source = { postMessage: (msg, origin) => posted.push([msg.type, origin]) };
  const send = (data, ...rest) => {
    const [origin, src] = [rest.length > 0 ? rest[0] : ORIGIN, rest.length > 1 ? rest[1] : source];
    for (const fn of page.listeners) fn({ data, origin, source: src });
  };
  return { page, calls, posted, send, source };
}

describe("speech bridge", () => {
  test("ping answers pong only when the shell has speech; the probe runs once", async () => {
    const cases = [
      ["available", () => Promise.resolve(true), [["tavlo.tts.pong", ORIGIN]]],
      ["truthy answer", () => Promise.resolve("yes"), [["tavlo.tts.pong", ORIGIN]]],
      ["not available", () => Promise.resolve(false), []],
      ["rejected", () => Promise.reject(new Error("Command tts_available not allowed by ACL")), []],
      ["not a promise", () => true, []],
      ["throws", () => { throw new Error("boom"); }, []],
    ];
    for (const [what, available, pongs] of cases) {
      const b = bridgePage({ available });
      b.send({ type: "tavlo.tts.ping" });
      await flush();
      b.send({ type: "tavlo.tts.ping" });
      await flush();
      assert.deepEqual(b.posted, [...pongs, ...pongs], what);
      assert.deepEqual(b.calls.filter(([c]) => c === "tts_available"), [["tts_available", {}]], what);
    }
  });

  test("without the framework's invoke there is no speech and no pong", async () => {
    for (const fw of [null, {}, { invoke: 1 }]) {
      const b = bridgePage({ fw });
      b.send({ type: "tavlo.tts.ping" });
      b.send({ type: "tavlo.tts.speak", text: "hi" });
      await flush();
      assert.deepEqual(b.posted, [], JSON.stringify(fw));
    }
  });

  test("a ping while the probe is pending counts as not available", async () => {
    let resolveProbe;
    const b = bridgePage({ available: () => new Promise((r) => (resolveProbe = r)) });
    b.send({ type: "tavlo.tts.ping" });
    b.send({ type: "tavlo.tts.ping" });
    await flush();
    resolveProbe(true);
    await flush();
    b.send({ type: "tavlo.tts.ping" });
    await flush();
    assert.equal(b.posted.length, 2);
  });

  test("pong goes to the sender, to '*' for a null origin, to the page without a source", async () => {
    const b = bridgePage({ href: "about:blank" }); // the page's own origin is "null" too
    b.send({ type: "tavlo.tts.ping" }, "null");
    await flush();
    assert.deepEqual(b.posted, [["tavlo.tts.pong", "*"]]);

    const own = [];
    const c = bridgePage();
    c.page.win.postMessage = (msg, origin) => own.push([msg.type, origin]);
    c.send({ type: "tavlo.tts.ping" }, `http://localhost:3000`, null);
    await flush();
    assert.deepEqual(own, [["tavlo.tts.pong", "http://localhost:3000"]]);

    const d = bridgePage();
    d.send({ type: "tavlo.tts.ping" }, ORIGIN, { postMessage() { throw new Error("gone"); } });
    await flush(); // a failing post is swallowed
  });

  test("speak cuts to 400 units before trimming and defaults lang and rate", async () => {
    const speakArgs = async (msg) => {
      const b = bridgePage();
      b.send({ type: "tavlo.tts.speak", ...msg });
      await flush();
      return b.calls.filter(([c]) => c === "tts_speak").map(([, a]) => a);
    };
    const long = " ".repeat(10) + "a".repeat(380) + " ".repeat(10) + "b".repeat(100);
    assert.deepEqual(await speakArgs({ text: long }), [{ text: "a".repeat(380), lang: "fa-IR", rate: 1 }]);
    assert.equal((await speakArgs({ text: "x".repeat(500) }))[0].text.length, 400);
    assert.equal((await speakArgs({ text: "😀".repeat(201) }))[0].text.length, 400);

    const rates = [[2, 2], [0.5, 0.5], [0, 1], [-1, 1], [2.5, 1], ["1.5", 1], [NaN, 1], [undefined, 1], [null, 1]];
    for (const [rate, used] of rates) {
      assert.deepEqual((await speakArgs({ text: "hi", rate }))[0].rate, used, String(rate));
    }
    const langs = [["", ""], ["en-US", "en-US"], [undefined, "fa-IR"], [5, "fa-IR"]];
    for (const [lang, used] of langs) {
      assert.equal((await speakArgs({ text: "hi", lang }))[0].lang, used, String(lang));
    }
  });

  test("speak with no text left does nothing, not even a probe", async () => {
    for (const text of [" \n\t ", "", undefined, 42, " ".repeat(400) + "late words"]) {
      const b = bridgePage();
      b.send({ type: "tavlo.tts.speak", text });
      await flush();
      assert.deepEqual(b.calls, [], JSON.stringify(text));
    }
  });

  test("stop calls tts_stop only once speech is known to be there", async () => {
    const before = bridgePage();
    before.send({ type: "tavlo.tts.stop" });
    await flush();
    assert.deepEqual(before.calls, []);

    for (const [available, expected] of [[() => Promise.resolve(true), [["tts_stop", {}]]], [() => Promise.resolve(false), []]]) {
      const b = bridgePage({ available });
      b.send({ type: "tavlo.tts.ping" });
      await flush();
      b.send({ type: "tavlo.tts.stop" });
      await flush();
      assert.deepEqual(b.calls.filter(([c]) => c === "tts_stop"), expected);
    }
  });

  test("trusted origins: own, the service domain and its subdomains, localhost", async () => {
    const cases = [
      [ORIGIN, true],
      [`https://${DOMAIN}`, true],
      [`http://deep.sub.${DOMAIN}:8080`, true],
      [`wss://x.${DOMAIN.toUpperCase()}`, true],
      ["http://localhost:5173", true],
      ["https://127.0.0.1:9", true],
      [`https://evil${DOMAIN}`, false],
      [`https://${DOMAIN}.evil.example`, false],
      ["https://evil.example", false],
      ["http://127.0.0.2", false],
      ["null", false],
      ["", false],
      [undefined, false],
    ];
    for (const [origin, trusted] of cases) {
      const b = bridgePage();
      b.send({ type: "tavlo.tts.ping" }, origin);
      await flush();
      assert.equal(b.calls.length, trusted ? 1 : 0, String(origin));
    }
  });

  test("messages without the exact type prefix are ignored", async () => {
    const b = bridgePage();
    for (const data of [null, 0, "", "tavlo.tts.ping", { type: "Tavlo.TTS.ping" }, { type: "tavlo.tts.unknown" },
      { type: ["tavlo.tts.ping"] }, {}]) {
      b.send(data);
    }
    await flush();
    assert.deepEqual(b.calls, []);
    assert.deepEqual(b.posted, []);
  });
});
