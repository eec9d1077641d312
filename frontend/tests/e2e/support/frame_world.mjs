// What the page tests share: a stored profile, the answers of a quiet start-up, and waiting.
export const profile = {
  id: 1, name: 'Игрок', landName: 'Лонзон', avatarId: 'lords/00', flagColor1: 0, flagColor2: 1,
  flagSign: 0, difficulty: 6, email: null, createdAt: 1, updatedAt: 1,
};

export const account = { account_id: 'acc-1', nick: 'Нейт' };

// An update run that reports "done" before it returns, as the native side's does.
export const updateDone = {
  $fn: `() => {
    window.__vormuScript.emit('update:progress', { phase: 'done', current: 0, total: 0, file: '' });
    return null;
  }`,
};

// A start-up with a stored profile, no account, no install choice and an update run that
// ends at once; `over` replaces answers.
export function startup(over = {}, extra = {}) {
  return {
    answers: {
      get_profile: profile,
      account_cached: null,
      get_install_info: { root: '/games', needs_choice: false },
      check_and_update: updateDone,
      install_dir: '/games',
      frontend_ready: null,
      lobby_stop: null,
      ...over,
    },
    ...extra,
  };
}

export async function eventually(fn, what, ms = 10_000) {
  const until = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > until) throw new Error(`timed out: ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}
