// The native side's command bridge (window.vormu, installed by the shell before the page's
// scripts run). In a plain browser there is none: commands then fail with one text and
// subscriptions do nothing, so the page still loads for tests and development.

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
export function listen(name, handler) {
  const bridge = native();
  if (typeof bridge?.listen !== 'function') return Promise.resolve(() => {});
  return bridge.listen(name, handler);
}
