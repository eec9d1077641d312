// A scripted stand-in for the launcher's bridge (window.vormu), shaped like the shell's.
// Self-contained, so that Vitest calls it on its window and Playwright installs it with
// addInitScript(installScriptedBridge, script) before the page's scripts run.
//
// script = {
//   answers: { command: answer },   answer: a value (the result), { $error: 'text' },
//            { $hold: true } (settled later by the test), a function of the arguments
//            (Vitest), or { $fn: 'source of a function of the arguments' } (Playwright).
//            Window requests answer under "window.isFullscreen", "window.setFullscreen",
//            "window.minimize", "window.startDrag" and "openUrl". A command without an answer fails with
//            "Command NAME not found", as the launcher's dispatcher answers.
//   listens: { event: { $hold: true } | { $error: 'text' } },
//   serverHost: 'host:port',
// }
//
// window.__vormuScript: log (every invoke, listen, unlisten, window request and openUrl, in
// order, with the arguments as the native side gets them: a JSON round trip), calls(name),
// emit(event, payload), settle(name, n, {value}|{error}), settleListen(event, n, {error}?),
// pending(name), setAnswer(name, answer), listenerCount(event).
export function installScriptedBridge(script = {}, target = window) {
  const answers = Object.assign(
    { 'window.isFullscreen': false, 'window.setFullscreen': null, 'window.minimize': null, 'window.startDrag': null, openUrl: null },
    script.answers || {},
  );
  const listens = script.listens || {};
  const log = [];
  const held = new Map(); // name -> [{resolve, reject, settled}]
  const heldListens = new Map(); // event -> [{resolve, reject, settled, handler}]
  const listeners = new Map(); // event -> Map(id -> handler)
  let nextId = 1;

  const roundTrip = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));
  const queue = (map, key, entry) => {
    if (!map.has(key)) map.set(key, []);
    map.get(key).push(entry);
  };
  const isMarked = (a, mark) => a !== null && typeof a === 'object' && !Array.isArray(a) && Object.prototype.hasOwnProperty.call(a, mark);

  const answer = (name, args) => {
    if (!Object.prototype.hasOwnProperty.call(answers, name)) return Promise.reject(`Command ${name} not found`);
    let a = answers[name];
    if (isMarked(a, '$hold')) return new Promise((resolve, reject) => queue(held, name, { resolve, reject, settled: false }));
    if (isMarked(a, '$error')) return Promise.reject(String(a.$error));
    if (isMarked(a, '$fn')) a = (0, eval)(`(${a.$fn})`);
    if (typeof a === 'function') {
      try {
        return Promise.resolve(a(args)).then(roundTrip, (err) => Promise.reject(String(err)));
      } catch (err) {
        return Promise.reject(String(err));
      }
    }
    return Promise.resolve(roundTrip(a));
  };

  const record = (kind, name, args) => {
    const sent = args === undefined ? {} : roundTrip(args);
    log.push({ kind, name, args: sent });
    return answer(name, sent);
  };

  const addListener = (event, handler) => {
    const id = nextId++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    let released = false;
    return () => {
      if (released) return;
      released = true;
      log.push({ kind: 'unlisten', name: event, args: {} });
      listeners.get(event).delete(id);
    };
  };

  const api = {
    invoke: (name, args) => record('invoke', String(name), args),
    listen: (event, handler) => {
      event = String(event);
      log.push({ kind: 'listen', name: event, args: {} });
      if (typeof handler !== 'function') return Promise.reject('listen: handler must be a function');
      const how = listens[event];
      if (isMarked(how, '$error')) return Promise.reject(String(how.$error));
      if (isMarked(how, '$hold'))
        return new Promise((resolve, reject) => queue(heldListens, event, { resolve, reject, settled: false, handler }));
      return Promise.resolve(addListener(event, handler));
    },
    window: Object.freeze({
      isFullscreen: () => record('window', 'window.isFullscreen'),
      setFullscreen: (on) => record('window', 'window.setFullscreen', { on: !!on }),
      minimize: () => record('window', 'window.minimize'),
      startDrag: () => record('window', 'window.startDrag'),
    }),
    openUrl: (url) => record('openUrl', 'openUrl', { url: String(url) }),
    convertFileSrc: (path) => 'vormu-media://localhost/' + encodeURIComponent(String(path)),
    serverHost: String(script.serverHost ?? '127.0.0.1:47999'),
  };

  const settleEntry = (list, n, fn) => {
    const entry = list && list[n];
    if (!entry) throw new Error(`no held call number ${n}`);
    if (entry.settled) throw new Error(`held call number ${n} is already settled`);
    entry.settled = true;
    fn(entry);
  };

  const control = {
    log,
    calls: (name) => log.filter((e) => e.kind === 'invoke' && (name === undefined || e.name === name)),
    emit: (event, payload) => {
      const byId = listeners.get(String(event));
      let delivered = 0;
      for (const [id, handler] of Array.from(byId || [])) {
        handler({ event: String(event), id, payload: roundTrip(payload) });
        delivered++;
      }
      return delivered;
    },
    settle: (name, n, outcome = {}) =>
      settleEntry(held.get(name), n, (e) =>
        Object.prototype.hasOwnProperty.call(outcome, 'error') ? e.reject(String(outcome.error)) : e.resolve(roundTrip(outcome.value ?? null)),
      ),
    settleListen: (event, n, outcome = {}) =>
      settleEntry(heldListens.get(event), n, (e) =>
        Object.prototype.hasOwnProperty.call(outcome, 'error') ? e.reject(String(outcome.error)) : e.resolve(addListener(event, e.handler)),
      ),
    pending: (name) => (held.get(name) || []).filter((e) => !e.settled).length,
    setAnswer: (name, a) => {
      answers[name] = a;
    },
    listenerCount: (event) => (listeners.get(String(event)) || new Map()).size,
  };

  Object.defineProperty(target, 'vormu', { value: Object.freeze(api), configurable: true });
  Object.defineProperty(target, '__vormuScript', { value: control, configurable: true });
  return control;
}

export function removeScriptedBridge(target = window) {
  delete target.vormu;
  delete target.__vormuScript;
}
