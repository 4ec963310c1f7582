// A minimal page-side bridge following docs/bridge.md, for driving the shell in tests.
window.__events = [];
window.__QUILLORY__ = {
  dispatch(event, payload) {
    window.__events.push({ event, payload });
  },
};
window.invoke = async function (cmd, args) {
  const text = await window.webkit.messageHandlers.quillory.postMessage(JSON.stringify({ cmd, args }));
  const envelope = JSON.parse(text);
  if ("err" in envelope) throw envelope.err;
  return envelope.ok;
};
window.tryInvoke = async function (cmd, args) {
  try {
    return { ok: await window.invoke(cmd, args) };
  } catch (e) {
    return { rejected: e, type: typeof e, isError: e instanceof Error };
  }
};
window.bridgeReady = true;
