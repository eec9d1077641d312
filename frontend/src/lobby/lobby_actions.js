// Actions of the lobby's buttons that lead to other views: the create-room and load-game
// dialogs, the solo and local-test rooms, the settings dialog and private conversations.
// Those views register their action here when they mount; until then a button does nothing.
const actions = new Map();

export function registerLobbyAction(name, fn) {
  actions.set(name, fn);
  return () => {
    if (actions.get(name) === fn) actions.delete(name);
  };
}

export function runLobbyAction(name, ...args) {
  const fn = actions.get(name);
  if (fn) fn(...args);
}
