// Puts the page's module state back between Vitest tests: the boot, the event handlers, the
// registries, the media base and loaders, the ready flag, and the scripted bridge.
import { resetBootForTests } from '../../src/boot.js';
import { resetEventsForTests } from '../../src/events.js';
import { resetMediaForTests } from '../../src/media.js';
import { resetReadyForTests } from '../../src/ready.js';
import { resetRegistriesForTests } from '../../src/registries.js';
import { removeScriptedBridge } from './scripted_bridge.js';

export function resetPageState() {
  resetBootForTests();
  resetEventsForTests();
  resetRegistriesForTests();
  resetMediaForTests();
  resetReadyForTests();
  removeScriptedBridge();
}
