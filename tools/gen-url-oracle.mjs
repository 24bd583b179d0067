// Writes tests/common/url_oracle.json: addresses as a page or a user may give them, each
// with the scheme, host and serialisation that the URL Standard gives (Node's URL is an
// implementation of it). Run once with `node tools/gen-url-oracle.mjs` when the list
// changes; the C++ table test reads the file and never asks Node itself.
// `accept`: the address reader must read the address too (a panel address the web view
// would open); the others it may refuse, but never read another host than the standard.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const P = "app.tavlo.test";
const START = `https://${P}/app/adnetwork?standalone=1&sv=1.0.0.18`;

const cases = [
  // What a panel page's own address may hold in its path, query and fragment.
  [START, true],
  [`${START}&filter[status]=active`, true],
  [`${START}&sort=a|b`, true],
  [`${START}&j={}`, true],
  [`${START}&x=%zz`, true],
  [`${START}&x=%`, true],
  [`${START}&x=%4`, true],
  [`${START}#a#b`, true],
  [`${START}#campaigns`, true],
  [`https://${P}/a b?q=a b#c d`, true],
  [`https://${P}/a"b?q="x"#"y"`, true],
  [`https://${P}/a^b?q=^#^`, true],
  [`https://${P}/a\`b?q=\`#\``, true],
  [`https://${P}/a{b}|c?q={}|#{}|`, true],
  [`https://${P}/a[b]?q=[1]#[2]`, true],
  [`https://${P}/<a>?q=<b>#<c>`, true],
  [`https://${P}/?q=a\\b#c\\d`, true],
  [`https://${P}/a\\b\\c`, true],
  [`https://${P}/?q=a%20b&t=~x`, true],
  [`https://${P}/x?q=\u00e9#\u00e9`, true],
  [`https://${P}/caf\u00e9`, true],
  [`https://${P}/a/../b/./c`, true],
  [`https://${P}/a/%2e%2E/b`, true],
  [`https://${P}/?q='x'`, true],
  [`https://${P}/a%41b`, true],
  [`https://${P}/a?b?c#d?e`, true],
  [`https://${P}/a\x01b?c\x7fd`, true],
  // Slashes after the scheme, as the standard reads them for a web scheme.
  [`https:${P}`, true],
  [`https:/${P}/x`, true],
  [`https:/\\${P}`, true],
  [`https:\\\\${P}/x`, true],
  [`https://///${P}`, true],
  [`HTTPS:${P}/x`, true],
  // Tabs and line breaks inside, controls and blanks at the ends.
  [`https://ap\tp.tavlo.test/x`, true],
  [`https://app.tavlo.test/a\nb?c\rd#e\tf`, true],
  [`ht\ntps://${P}/`, true],
  [` \t\n\x00\x1f${START} \x01\x1f`, true],
  [`\x7f${START}`, false],
  // The panel host written in other ways.
  [`https://APP.Tavlo.TEST/x`, true],
  [`https://${P}./x`, true],
  [`https://${P}:443/x`, true],
  [`https://${P}:0443/x`, true],
  [`https://${P}:/x`, true],
  [`https://${P}:8443/x`, true],
  [`https://${P}:65535/x`, true],
  [`https://${P}:65536/x`, false],
  [`https://${P}:12ab/x`, false],
  [`https://user:pw@${P}/x`, true],
  [`https://user@${P}/x`, true],
  [`https://@${P}/x`, true],
  [`https://user:@${P}/x`, true],
  [`https://%61pp.tavlo.test/x`, true],
  [`https://app%2Etavlo.test/x`, true],
  [`https://APP%2etavlo.test/x`, true],
  [`https://\uff41\uff50\uff50.tavlo.test/x`, true],
  [`https://app\u3002tavlo.test/x`, true],
  [`https://app\uff0etavlo.test/x`, false],
  // Userinfo and other authority tricks that put the page on another host.
  [`https://${P}@evil.test/x`, false],
  [`https://${P}:443@evil.test/x`, false],
  [`https://${P}%40evil.test/x`, false],
  [`https://evil.test\\@${P}/x`, false],
  [`https://evil.test\\${P}`, false],
  [`https://evil.test#@${P}/`, false],
  [`https://evil.test?@${P}/`, false],
  [`https://a@b@${P}/x`, false],
  [`https://evil.test%EF%BC%A0x.tavlo.test/`, false],
  [`https://evil.test\uff20x.tavlo.test/`, false],
  [`https://evil.test\uff0fx.tavlo.test/`, false],
  [`https://evil.test%EF%BC%8Fx.tavlo.test/`, false],
  [`https://${P}%00.evil/`, false],
  [`https://${P}%2F.evil/`, false],
  [`https://a%20b.tavlo.test/`, false],
  [`https://a{b.tavlo.test/`, false],
  [`https://${P}.evil/`, false],
  [`https://evil.${P}/`, false],
  // IP addresses in their many forms.
  [`https://127.0.0.1/x`, false],
  [`https://0x7f.1/x`, false],
  [`https://127.1/x`, false],
  [`https://2130706433/x`, false],
  [`https://1.2.3.4./x`, false],
  [`https://0x/x`, false],
  [`https://a.0x1f/x`, false],
  [`https://1.2.3.09/x`, false],
  [`https://[::1]/x`, false],
  [`https://[0:0::1]/x`, false],
  [`https://[::ffff:1.2.3.4]/x`, false],
  [`https://[v1.x]/x`, false],
  // International names and punycode.
  [`https://b\u00fccher.example/`, true],
  [`https://B\u00dcCHER.example/`, true],
  [`https://xn--bcher-kva.example/`, true],
  [`https://XN--BCHER-KVA.example/`, true],
  [`https://stra\u00dfe.example/`, true],
  [`https://xn--a.tavlo.test/`, false],
  [`https://xn--.tavlo.test/`, false],
  [`https://xn--abc-.tavlo.test/`, false],
  [`https://xn--zz-zz-zz.tavlo.test/`, false],
  // Other schemes and no address at all.
  [`http://${P}/x`, true],
  [`wss://${P}/x`, true],
  [`about:blank`, true],
  [`data:text/html,<p>x</p>`, true],
  [`javascript:alert(1)`, true],
  [`mailto:a@${P}`, true],
  [``, false],
  [`--foo`, false],
  [`${P}/x`, false],
  [`/relative`, false],
  [`//${P}/x`, false],
  [`https://`, false],
  [`https:///`, false],
  [`https:`, false],
  [`https://?x`, false],
  [`http:// spaced`, false],
  [`1https://${P}/`, false],
];

const out = cases.map(([input, accept]) => {
  let url = null;
  try {
    url = new URL(input);
  } catch (_) {}
  if (accept && !url) throw new Error(`the standard refuses a case marked accept: ${JSON.stringify(input)}`);
  return url
    ? { input, accept, scheme: url.protocol.slice(0, -1), host: url.hostname, href: url.href }
    : { input, accept, scheme: null, host: null, href: null };
});

const here = path.dirname(fileURLToPath(import.meta.url));
const file = path.join(here, "..", "tests", "common", "url_oracle.json");
fs.writeFileSync(file, JSON.stringify({ node: process.version, cases: out }, null, 1) + "\n");
console.log(`wrote ${out.length} cases to ${path.relative(process.cwd(), file)}`);
