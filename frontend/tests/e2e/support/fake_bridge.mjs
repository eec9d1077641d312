// A stand-in for the launcher's native bridge (window.vormu), installed before the page's
// scripts run. Commands answer from `results` (value) or `errors` (text); any other name is
// answered "Command NAME not found", as the launcher does. Calls are recorded in order.
//
// In the page: window.__vormuFake.calls -> [{name, args}], window.__vormuFake.emit(event, payload).

function install({ results, errors }) {
  const calls = [];
  const listeners = new Map();
  let nextId = 1;
  const answer = (name) => {
    if (Object.hasOwn(errors, name)) return Promise.reject(errors[name]);
    if (Object.hasOwn(results, name)) return Promise.resolve(structuredClone(results[name]));
    return Promise.reject(`Command ${name} not found`);
  };
  const record = (name, args) => {
    calls.push({ name, args: args === undefined ? {} : structuredClone(args) });
    return answer(name);
  };
  const api = {
    invoke: (name, args) => record(String(name), args),
    listen: (event, handler) => {
      if (typeof handler !== 'function') return Promise.reject('listen: handler must be a function');
      const id = nextId++;
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, handler);
      return Promise.resolve(() => listeners.get(event).delete(id));
    },
    window: Object.freeze({
      isFullscreen: () => record('window.isFullscreen'),
      setFullscreen: (on) => record('window.setFullscreen', { on: !!on }),
      minimize: () => record('window.minimize'),
    }),
    openUrl: (url) => record('openUrl', { url: String(url) }),
    convertFileSrc: (p) => 'vormu-media://localhost/' + encodeURIComponent(String(p)),
  };
  Object.defineProperty(window, 'vormu', { value: Object.freeze(api) });
  Object.defineProperty(window, '__vormuFake', {
    value: {
      calls,
      emit: (event, payload) => {
        for (const [id, handler] of Array.from(listeners.get(event) ?? [])) handler({ event, id, payload });
      },
    },
  });
}

export async function installFakeBridge(context, { results = {}, errors = {} } = {}) {
  await context.addInitScript(install, { results, errors });
}

export function bridgeCalls(page) {
  return page.evaluate(() => window.__vormuFake.calls);
}
