// Evaluates an expression in the page that a web view shows, through WebKit's remote
// inspector (the program runs with WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:PORT), and
// prints its value as JSON. Tries again until the page answers or 20 s have passed.
//   node --experimental-websocket read_document.mjs PORT EXPRESSION
const [, , port, expression] = process.argv;
const deadline = Date.now() + 20000;

// The first page the inspector lists, as "socket/<connection>/<target>/WebPage".
async function firstPage() {
  const list = await (await fetch(`http://127.0.0.1:${port}/`)).text();
  const m = list.match(/socket\/\d+\/\d+\/WebPage/);
  if (!m) throw new Error("no page to inspect");
  return m[0];
}

function evaluate(socketPath) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(`ws://127.0.0.1:${port}/${socketPath}`);
    const timer = setTimeout(() => { ws.close(); reject(new Error("no answer")); }, 5000);
    let sent = false;
    ws.onmessage = (event) => {
      const m = JSON.parse(event.data);
      // The page target announces itself; commands reach it wrapped.
      if (m.method === "Target.targetCreated" && !sent) {
        sent = true;
        const inner = { id: 1, method: "Runtime.evaluate", params: { expression, returnByValue: true } };
        ws.send(JSON.stringify({ id: 1, method: "Target.sendMessageToTarget",
                                 params: { targetId: m.params.targetInfo.targetId, message: JSON.stringify(inner) } }));
      } else if (m.method === "Target.dispatchMessageFromTarget") {
        const inner = JSON.parse(m.params.message);
        if (inner.id !== 1) return;
        clearTimeout(timer);
        ws.close();
        if (inner.error || inner.result.wasThrown) reject(new Error(JSON.stringify(inner)));
        else resolve(inner.result.result.value);
      }
    };
    ws.onerror = () => { clearTimeout(timer); reject(new Error("cannot connect")); };
  });
}

for (;;) {
  try {
    process.stdout.write(JSON.stringify(await evaluate(await firstPage())));
    process.exit(0);
  } catch (e) {
    if (Date.now() > deadline) {
      process.stderr.write(`read_document: ${e.message}\n`);
      process.exit(1);
    }
    await new Promise((r) => setTimeout(r, 300));
  }
}
