// Shared by the test pages: reports to the test service, a snapshot of what the shell
// put on the window, and a record of every error that reaches the page.
(function () {
  window.__e2eErrors = [];
  window.onerror = function (message) {
    window.__e2eErrors.push(String(message));
  };
  window.addEventListener("unhandledrejection", function (e) {
    window.__e2eErrors.push("unhandled rejection: " + String(e.reason));
  });

  // To port 443 of this host, where the test's service takes every report.
  window.__e2eReport = function (report) {
    try {
      fetch("https://" + location.hostname + "/__report",
            { method: "POST", mode: "no-cors", body: JSON.stringify(report), keepalive: true })
        .catch(function () {});
    } catch (e) {}
  };

  window.__e2eGlobals = function () {
    var g = {
      href: location.href,
      top: window.top === window,
      desktop: typeof window.__TAVLO_DESKTOP__ === "undefined" ? "undefined" : window.__TAVLO_DESKTOP__,
      bridgeInstalled: typeof window.__TAVLO_DESKTOP_BRIDGE_INSTALLED__ === "undefined"
        ? "undefined" : window.__TAVLO_DESKTOP_BRIDGE_INSTALLED__,
      scopeGuard: typeof window.__TL_SCOPE_GUARD__ === "undefined" ? "undefined" : window.__TL_SCOPE_GUARD__,
      scopeTargetType: typeof window.__tlScopeTarget,
      panelUrl: typeof window.__TL_PANEL_URL === "string" ? window.__TL_PANEL_URL : typeof window.__TL_PANEL_URL,
      bounce: null
    };
    try {
      g.bounce = window.sessionStorage.getItem("tavlo.scope.bounce");
    } catch (e) {}
    return g;
  };
})();
