// The native side's command bridge (window.vormu, installed by the shell before the page's
// scripts run). In a plain browser there is none: commands then fail with one text and
// subscriptions do nothing, so the page still loads for tests and development.
// Only commands.js, events.js and the frame's window operations use this module.

export const NoBridgeError = 'native bridge unavailable';

function native() {
  return typeof window !== 'undefined' ? window.vormu : undefined;
}

export function hasBridge() {
  return typeof native()?.invoke === 'function';
}

// Calls a native command; resolves with its JSON result or rejects with its error text.
export function invoke(name, args = {}) {
  const bridge = native();
  if (typeof bridge?.invoke !== 'function') return Promise.reject(NoBridgeError);
  return bridge.invoke(name, args);
}

// Subscribes to a native event; resolves with the function that ends the subscription.
// The handler gets the shell's envelope {event, id, payload}.
export function listen(name, handler) {
  const bridge = native();
  if (typeof bridge?.listen !== 'function') return Promise.resolve(() => {});
  return bridge.listen(name, handler);
}

function shellCall(fn) {
  try {
    return typeof fn === 'function' ? Promise.resolve(fn()) : Promise.reject(NoBridgeError);
  } catch (err) {
    return Promise.reject(err);
  }
}

export const nativeWindow = {
  isFullscreen: () => shellCall(native()?.window?.isFullscreen),
  setFullscreen: (on) => shellCall(native()?.window?.setFullscreen && (() => native().window.setFullscreen(on))),
  minimize: () => shellCall(native()?.window?.minimize),
  startDrag: () => shellCall(native()?.window?.startDrag),
};

// Opens a URL in the system's default browser.
export function openUrl(url) {
  const bridge = native();
  return shellCall(bridge?.openUrl && (() => bridge.openUrl(String(url))));
}

// The URL under which the web view may load a local file of the media folder.
export function convertFileSrc(path) {
  const bridge = native();
  if (typeof bridge?.convertFileSrc === 'function') return bridge.convertFileSrc(path);
  return 'vormu-media://localhost/' + encodeURIComponent(String(path));
}

// The server host of this run ("host" or "host:port"; empty for a build without one); the two
// executables share one page but not one host, so the shell tells the page which.
export function serverHost() {
  const host = native()?.serverHost;
  if (typeof host === 'string') return host;
  return typeof location !== 'undefined' ? location.host : '';
}
