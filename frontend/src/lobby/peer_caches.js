// What the page knows of other players' pictures and flags: the profiles asked of the
// server (for the page's life) and the identity cache kept in local storage. Player names
// come from other players, so both are Maps: "__proto__" or "constructor" is just a name.

// Brings the cache up to date with the players online; answers the new cache, or the same
// object when nothing changed (so the caller writes only on change). With `keep` (a Set of
// the names that matter) only those names are learned, and with `prune` every other entry
// goes: the cache would otherwise hold every name the lobby ever showed.
export function updateIdentityCache(cache, players, { keep = null, prune = false } = {}) {
  let next = cache;
  if (keep && prune) {
    for (const name of cache.keys()) {
      if (keep.has(name)) continue;
      if (next === cache) next = new Map(cache);
      next.delete(name);
    }
  }
  for (const p of players) {
    if (!p.name || !p.avatar_id) continue;
    if (keep && !keep.has(p.name)) continue;
    const had = next.get(p.name);
    const entry = { avatar_id: p.avatar_id, c1: p.flag_color1, c2: p.flag_color2, sign: p.flag_sign };
    if (had && had.avatar_id === entry.avatar_id && had.c1 === entry.c1 && had.c2 === entry.c2 && had.sign === entry.sign)
      continue;
    if (next === cache) next = new Map(cache);
    next.set(p.name, entry);
  }
  return next;
}

// Moves a renamed player's entry to the new name; the old entry wins over none only.
export function renameInCache(cache, oldName, newName) {
  if (!cache.has(oldName) || oldName === newName) return cache;
  const next = new Map(cache);
  const entry = next.get(oldName);
  next.delete(oldName);
  next.set(newName, entry);
  return next;
}

// The online player for a peer id, else by name.
export function onlinePlayer(players, { name, peerId }) {
  return (peerId && players.find((p) => p.peer_id === peerId)) || players.find((p) => p.name === name) || null;
}

// Avatar picture of a player, in the order: own picture, the online player, the peer
// profile, the identity cache. `pictureOf` turns an avatar id into a picture (or none).
export function avatarLookup({ name, peerId }, { ownName, ownPicture, players, profiles, identities, pictureOf }) {
  if (ownName && name === ownName) return ownPicture ?? null;
  const online = onlinePlayer(players, { name, peerId });
  if (online?.avatar_id) {
    const pic = pictureOf(online.avatar_id);
    if (pic) return pic;
  }
  const profile = profiles.get(name);
  if (profile?.avatarId) {
    const pic = pictureOf(profile.avatarId);
    if (pic) return pic;
  }
  const known = identities.get(name);
  if (known?.avatar_id) {
    const pic = pictureOf(known.avatar_id);
    if (pic) return pic;
  }
  return null;
}

// The flag {c1, c2, sign} of a player name, or null.
export function flagLookup(name, { players, profiles, identities }) {
  const online = players.find((p) => p.name === name);
  if (online) return { c1: online.flag_color1, c2: online.flag_color2, sign: online.flag_sign };
  const profile = profiles.get(name);
  if (profile) return { c1: profile.flagColor1, c2: profile.flagColor2, sign: profile.flagSign };
  const known = identities.get(name);
  if (known) return { c1: known.c1, c2: known.c2, sign: known.sign };
  return null;
}
