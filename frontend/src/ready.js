import { invoke } from './bridge.js';

// The native side shows the window when the page says it is ready; it must hear that once
// per page, however often the components that ask for it mount (strict mode mounts twice).
let readySent = false;

export function sendReady() {
  if (readySent) return;
  readySent = true;
  invoke('frontend_ready').catch((err) => console.warn('[ready] frontend_ready:', err));
}

export function resetReadyForTests() {
  readySent = false;
}
