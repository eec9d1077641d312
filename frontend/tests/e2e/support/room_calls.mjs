// What the room page tests ask of a lobby world: a button by its accessible name, and the
// commands an action caused.
import { eventually } from './lobby_world.mjs';

export function roomHelpers(world) {
  const btn = (name) => world().page.getByRole('button', { name, exact: true });
  // The calls of `name` made after `fn` started; waits for at least one.
  const since = async (name, fn) => {
    const n = (await world().calls(name)).length;
    await fn();
    return eventually(async () => {
      const c = (await world().calls(name)).slice(n);
      return c.length ? c : null;
    }, name);
  };
  const lastArgs = async (name, fn) => (await since(name, fn)).at(-1).args;
  return { btn, since, lastArgs };
}
