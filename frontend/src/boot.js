// The page's start-up and teardown, kept in module scope: a development build mounts the
// application component twice (StrictMode), and each start-up command and subscription
// must still happen once. The teardown is deferred, so the immediate remount cancels it;
// only a real unmount releases everything and stops the lobby.
import {
  accountCached,
  checkAndUpdate,
  checkUpdatesAvailable,
  getInstallInfo,
  getProfile,
  lobbyStop,
  relaunchApp,
} from './commands.js';
import { nativeWindow } from './bridge.js';
import { PageEvents, UpdateProgressEvent, setFrameReaction, subscribeEvent, subscribeInOrder } from './events.js';
import { createChatFeed, lobbyStore } from './lobby_store.js';
import { loadAvatarList, loadHerbList, loadMediaBase } from './media.js';
import { sendReady } from './ready.js';
import { handleVisibilityChange, isGameRunning, runLobbyNameReactions } from './registries.js';
import { installKeyHandlers } from './keys.js';

export const PollIntervalMs = 600_000;
export const CountdownSeconds = 20;
const DoneClearMs = 400;
const FailedClearMs = 3000;
const ReadyPhases = new Set(['launcher_ok', 'download', 'done', 'error']);

// Lives for the page, not for one mount.
const page = {
  restartStarted: false,
  noticeSet: false,
};

let boot = null; // the running boot: {sink, generation, releases, timers, ...}
let pendingTeardown = null;
let generation = 0;

const ignore = () => {};

function newBoot(sink) {
  return {
    sink,
    generation: ++generation,
    releases: [], // unlisten and remove functions
    timers: new Set(), // interval and timeout ids, cleared at teardown
    nickRelease: null,
    lobbyName: null,
    updateStarted: false,
    updateRun: null, // the promise of a running check_and_update
    countdown: null,
  };
}

const live = (b) => boot === b;

function later(b, ms, fn) {
  const id = setTimeout(() => {
    b.timers.delete(id);
    if (live(b)) fn();
  }, ms);
  b.timers.add(id);
}

function every(b, ms, fn) {
  const id = setInterval(() => {
    if (live(b)) fn();
    else clearInterval(id);
  }, ms);
  b.timers.add(id);
  return id;
}

function keep(b, release) {
  if (live(b)) b.releases.push(release);
  else safeRelease(release);
}

function safeRelease(release) {
  try {
    release();
  } catch {
    // A failing release is ignored.
  }
}

// ---- attach and detach (the application component's mount effect) ----

// The sink is the application component's state interface (App.jsx).
export function attachFrame(sink) {
  if (pendingTeardown !== null) {
    clearTimeout(pendingTeardown);
    pendingTeardown = null;
  }
  if (boot) {
    boot.sink = sink;
    return;
  }
  boot = newBoot(sink);
  startUp(boot);
}

export function detachFrame() {
  if (!boot || pendingTeardown !== null) return;
  pendingTeardown = setTimeout(() => {
    pendingTeardown = null;
    teardown();
  }, 0);
}

function teardown() {
  const b = boot;
  if (!b) return;
  boot = null;
  for (const id of b.timers) {
    clearTimeout(id);
    clearInterval(id);
  }
  for (const release of b.releases) safeRelease(release);
  if (b.nickRelease) safeRelease(b.nickRelease);
  for (const event of [...Object.values(PageEvents), UpdateProgressEvent]) setFrameReaction(event, null);
  lobbyStop().catch(ignore);
}

export const isBooted = () => boot !== null;
export const bootGeneration = () => boot?.generation ?? 0;
// True while a result that belongs to generation `g` may still be applied.
export const isCurrentBoot = (g) => boot !== null && boot.generation === g;

// ---- start-up ----

function startUp(b) {
  const sink = () => b.sink;
  installReactions(b);

  // 1. The four lobby-store events, one after another.
  subscribeInOrder([PageEvents.SELF, PageEvents.PLAYERS, PageEvents.ROOMS, PageEvents.CHAT], (r) => keep(b, r)).catch(
    (err) => console.error('[lobby] event subscribe failed:', err),
  );
  // 2.
  subscribeNickChanged(b);
  subscribeEvent(PageEvents.PRIVATE).then(
    (r) => keep(b, r),
    (err) => console.error('[dm] private listen failed:', err),
  );
  // 3. The settings that are written back at every start.
  sink().writeStartSettings();
  // 4. Profile load: all three or nothing.
  Promise.all([getProfile(), loadAvatarList(), loadHerbList()]).then(
    ([profile, avatars, herbs]) => {
      if (live(b)) sink().setProfileLoad(profile, avatars, herbs);
    },
    (err) => console.error('[lobby] profile load failed:', err),
  );
  // 5.
  runAccountCheck();
  // 6.
  for (const event of [PageEvents.LOCAL_GAME_CHAT, PageEvents.NET_STATUS, PageEvents.HUB_FATAL])
    subscribeEvent(event).then(
      (r) => keep(b, r),
      (err) => console.error(`[lobby] ${event} listen failed:`, err),
    );
  // 7. Keys and pointer, full screen.
  keep(b, installKeyHandlers(() => b.sink.getHotkey()));
  const onVisibility = () => handleVisibilityChange(document.visibilityState === 'visible');
  document.addEventListener('visibilitychange', onVisibility);
  keep(b, () => document.removeEventListener('visibilitychange', onVisibility));
  nativeWindow
    .isFullscreen()
    .then((on) => (on ? null : nativeWindow.setFullscreen(true)))
    .catch(ignore);
  // 8. The install root.
  getInstallInfo().then(
    (info) => {
      if (!live(b)) return;
      if (info?.needs_choice) {
        sink().openInstallDialog(String(info.root ?? ''));
        sendReady();
      } else {
        settleInstall(b);
      }
    },
    () => {
      if (live(b)) settleInstall(b);
    },
  );
  // 9.
  subscribeEvent(PageEvents.ROOM_STARTED).then(
    (r) => keep(b, r),
    (err) => console.error('[lobby] room_started listen failed:', err),
  );
}

// The update run starts here, not from the render that follows: that render queues behind the
// page's other tasks (on a first start, WebKit waiting for GStreamer's plug-in scan), and the
// window stays hidden until the run's first phase.
function settleInstall(b) {
  b.sink.setInstallSettled();
  startUpdateRun();
}

function installReactions(b) {
  const sink = () => b.sink;
  const chat = createChatFeed(lobbyStore);
  setFrameReaction(PageEvents.SELF, (p) => {
    const before = lobbyStore.get().self;
    if (before && p && before.peer_id !== p.peer_id) chat.drop();
    lobbyStore.dispatch({ type: 'self', payload: p });
  });
  setFrameReaction(PageEvents.PLAYERS, (p) => lobbyStore.dispatch({ type: 'players', payload: p }));
  setFrameReaction(PageEvents.ROOMS, (p) => lobbyStore.dispatch({ type: 'rooms', payload: p }));
  setFrameReaction(PageEvents.CHAT, (p) => chat.take(p));
  setFrameReaction(PageEvents.NET_STATUS, (p) => sink().setNetUp(!!p));
  setFrameReaction(PageEvents.HUB_FATAL, (p) => hubFatal(b, p));
  setFrameReaction(UpdateProgressEvent, (p) => {
    sink().setUpdateProgress(p ?? null);
    if (ReadyPhases.has(p?.phase)) sendReady();
    if (p?.phase === 'done') later(b, DoneClearMs, () => sink().setUpdateProgress(null));
  });
}

function subscribeNickChanged(b) {
  if (b.nickRelease) safeRelease(b.nickRelease);
  b.nickRelease = null;
  subscribeEvent(PageEvents.NICK_CHANGED).then(
    (r) => {
      if (live(b) && b.nickRelease === null) b.nickRelease = r;
      else safeRelease(r);
    },
    (err) => console.error('[lobby] nick_changed listen failed:', err),
  );
}

// The application component calls this whenever its lobby name changes.
export function lobbyNameChanged(name) {
  const b = boot;
  if (!b || b.lobbyName === name) return;
  b.lobbyName = name;
  subscribeNickChanged(b);
  if (name) runLobbyNameReactions(name);
}

// ---- account check and hub fatal ----

export function runAccountCheck() {
  const b = boot;
  if (!b) return;
  b.sink.setAccountNote(null);
  accountCached().then(
    (account) => {
      if (live(b)) b.sink.finishAccountCheck(account ?? null, null);
    },
    (err) => {
      if (live(b)) b.sink.finishAccountCheck(null, String(err));
    },
  );
}

async function hubFatal(b, text) {
  b.sink.setErrorText(text ? String(text) : 'Сессия завершена.');
  await lobbyStop().catch(ignore);
  if (live(b)) b.sink.accountReset();
}

// ---- update run, availability poll, restart ----

// Step 10: once the install is settled. Runs once per boot.
export function startUpdateRun() {
  const b = boot;
  if (!b || b.updateStarted) return;
  b.updateStarted = true;
  every(b, PollIntervalMs, () => pollOnce(b));
  b.updateRun = (async () => {
    try {
      keep(b, await subscribeEvent(UpdateProgressEvent));
      if (!live(b)) return;
      b.sink.setUpdateProgress({ phase: 'check', current: 0, total: 0, file: '' });
      await checkAndUpdate();
    } catch (err) {
      console.error('[updater]', err);
      later(b, FailedClearMs, () => b.sink.setUpdateProgress(null));
      return;
    }
    await loadMediaBase();
    if (live(b)) b.sink.setMediaReady();
  })();
}

function pollOnce(b) {
  if (isGameRunning()) return;
  checkUpdatesAvailable().then((answer) => {
    if (!live(b) || page.noticeSet || !(answer?.launcher || answer?.files)) return;
    page.noticeSet = true;
    const force = !!answer.force;
    b.sink.setUpdateNotice({ force });
    if (force) startCountdown(b);
  }, ignore);
}

function startCountdown(b) {
  let left = CountdownSeconds;
  b.sink.setCountdown(left);
  const id = every(b, 1000, () => {
    if (left <= 1) {
      clearInterval(id);
      b.timers.delete(id);
      left = 0;
      b.sink.setCountdown(0);
      restart();
    } else {
      left -= 1;
      b.sink.setCountdown(left);
    }
  });
}

// The restart (update toast, forced overlay, end of the countdown). Once per page: a second
// start would launch a second launcher. It waits for a running update step, which writes
// game files in place and must not be cut off in the middle of one.
export async function restart() {
  if (page.restartStarted) return;
  page.restartStarted = true;
  const run = boot?.updateRun;
  if (run) await run.catch(ignore);
  await lobbyStop().catch(ignore);
  await relaunchApp().catch(ignore);
}

export function resetBootForTests() {
  if (pendingTeardown !== null) clearTimeout(pendingTeardown);
  pendingTeardown = null;
  if (boot) teardown();
  page.restartStarted = false;
  page.noticeSet = false;
}
