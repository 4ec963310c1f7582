// Injected before the page scripts: stands in for the native shell's command handler
// and records every call. Tests steer it through window.__fake.
(() => {
  const overlay = {
    avatar_path: null,
    recording_color: "#fbbf24",
    done_color: "#16a34a",
    error_color: "#dc2626",
    size: "medium",
    visibility: { kind: "always-visible" },
    hide_on_fullscreen: false,
    glow_enabled: true,
    positions: {},
    // A test may set overlay fields before the page loads.
    ...(window.__fake_overlay ?? {}),
  };
  const fake = {
    calls: [],
    violations: [],
    // cmd -> {ok: value} | {err: text}; anything not listed answers {ok: null}.
    answers: {
      get_config: { ok: { version: 1, hotkeys: [{ name: "primary", binding: "Ctrl+.", mode: "normal" }], overlay } },
      "plugin:app|version": { ok: "0.1.15" },
    },
    // cmd -> function(args) returning the answer or throwing the error text; wins over answers.
    handlers: {},
    set_overlay(patch) {
      Object.assign(overlay, patch);
    },
  };
  window.__fake = fake;
  // The settings page shows its What's-new dialog once per version; tests see it only when
  // they ask, so it never covers the page they drive.
  if (!window.__show_whats_new) {
    try {
      window.localStorage.setItem("quillory:last_seen_version", "0.1.15");
    } catch {
      // Pages without storage.
    }
  }
  // A test may shape the fake before the page's first call.
  if (typeof window.__fake_init === "function") window.__fake_init(fake);
  document.addEventListener("securitypolicyviolation", (e) =>
    fake.violations.push(`${e.violatedDirective}: ${e.blockedURI || "inline"}`),
  );
  window.webkit = {
    messageHandlers: {
      quillory: {
        postMessage(text) {
          const { cmd, args } = JSON.parse(text);
          fake.calls.push({ cmd, args });
          const handler = fake.handlers[cmd];
          let answer;
          if (handler) {
            try {
              answer = { ok: handler(args) ?? null };
            } catch (err) {
              answer = { err: String(err) };
            }
          } else {
            answer = fake.answers[cmd] ?? { ok: null };
          }
          return Promise.resolve(JSON.stringify(answer));
        },
      },
    },
  };
})();
