// A plain module store read through useSyncExternalStore: state replaced whole by `set`.
import { useSyncExternalStore } from 'react';

export function createStore(initial) {
  let state = initial;
  const subscribers = new Set();
  const store = {
    get: () => state,
    set(patch) {
      const next = typeof patch === 'function' ? patch(state) : { ...state, ...patch };
      if (next === state) return;
      state = next;
      for (const fn of Array.from(subscribers)) fn();
    },
    subscribe(fn) {
      subscribers.add(fn);
      return () => subscribers.delete(fn);
    },
    reset() {
      state = initial;
      for (const fn of Array.from(subscribers)) fn();
    },
  };
  return store;
}

const whole = (s) => s;

export function useStore(store, selector = whole) {
  return useSyncExternalStore(store.subscribe, () => selector(store.get()));
}
