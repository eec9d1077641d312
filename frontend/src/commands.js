// One wrapper per native command the page calls. Argument keys are the native side's
// (camelCase); an optional argument left out is absent from the object, except where null
// means something (the global chat channel, a solo start without a save). Each returns the
// bridge's promise unchanged: the command's JSON result, or its error text. Views call
// these, never window.vormu.
import { invoke } from './bridge.js';
import { readDisplayMode } from './storage.js';

/** @typedef {{account_id: string, nick: string}} Account */
/**
 * @typedef {{id: number, name: string, landName: string, avatarId: string, flagColor1: number,
 *   flagColor2: number, flagSign: number, difficulty: number, email: (string|null),
 *   createdAt: number, updatedAt: number}} Profile
 */
/** @typedef {{name?: string, landName?: string, avatarId?: string, flagColor1?: number, flagColor2?: number, flagSign?: number, difficulty?: number}} ProfilePatch */
/** @typedef {{friends: string[], blacklist: string[]}} Relations */
/**
 * @typedef {{peer: string, peer_id?: string, from_self: boolean, text: string, ts_ms: number,
 *   peer_avatar_id: string, room_id: string, room_title: string}} PrivateMessageView
 */
/** @typedef {{from_self: boolean, text: string, ts_ms: number}} PrivateHistoryEntry */
/** @typedef {{peer: string, last_ts_ms: number}} PrivateDialog */
/** @typedef {Object<string, *>} RoomSettings the 29 keys, always complete */
/** @typedef {Object<string, *>} AutosaveEntry */
/** @typedef {{tier: string, path: (string|null), bytes: (number|null), legacy: boolean}} TurnSignalTier */
/** @typedef {{root: string, needs_choice: boolean}} InstallInfo */
/** @typedef {{launcher: boolean, files: boolean, force: boolean}} UpdateAvailability */

// Adds the optional keys that were given; an absent (undefined) one stays absent.
function withOptional(args, optional) {
  const out = { ...args };
  for (const [k, v] of Object.entries(optional)) if (v !== undefined) out[k] = v;
  return out;
}

// ---- accounts ----

/** @returns {Promise<Account|null>} */
export const accountCached = () => invoke('account_cached');
/** @param {{identifier: string, password: string}} a @returns {Promise<Account>} */
export const accountLogin = ({ identifier, password }) => invoke('account_login', { identifier, password });
/** @param {{login: string, email: string, password: string, nick: string}} a @returns {Promise<Account>} */
export const accountRegister = ({ login, email, password, nick }) =>
  invoke('account_register', { login, email, password, nick });
/** @returns {Promise<null>} */
export const accountLogout = () => invoke('account_logout');
/** @param {{nick: string}} a @returns {Promise<Account>} */
export const accountRename = ({ nick }) => invoke('account_rename', { nick });

// ---- lobby service ----

/** @param {{nickname: string, avatarIds: string[]}} a @returns {Promise<Profile|null>} */
export const lobbyStart = ({ nickname, avatarIds }) => invoke('lobby_start', { nickname, avatarIds });
export const lobbyStop = () => invoke('lobby_stop');

// ---- profiles and relations ----

/** @returns {Promise<Profile>} */
export const getProfile = () => invoke('get_profile');
/** @param {{patch: ProfilePatch}} a @returns {Promise<Profile>} */
export const updateProfile = ({ patch }) => invoke('update_profile', { patch });
/** @param {{name: string}} a @returns {Promise<Profile|null>} */
export const getPeerProfile = ({ name }) => invoke('get_peer_profile', { name });
/** @param {{owner: string}} a @returns {Promise<Relations>} */
export const getRelations = ({ owner }) => invoke('get_relations', { owner });
/** @param {{owner: string, peer: string, kind: 'friend'|'black', on: boolean}} a */
export const setRelation = ({ owner, peer, kind, on }) => invoke('set_relation', { owner, peer, kind, on });
/** @param {{peer: string}} a @returns {Promise<number>} */
export const getFriendCount = ({ peer }) => invoke('get_friend_count', { peer });
/**
 * @param {{profileName: string, avatarId: string, flagColor1: number, flagColor2: number,
 *   flagSign: number, landName: string, difficulty: number}} a
 */
export const lobbyUpdateSelfProfile = ({ profileName, avatarId, flagColor1, flagColor2, flagSign, landName, difficulty }) =>
  invoke('lobby_update_self_profile', { profileName, avatarId, flagColor1, flagColor2, flagSign, landName, difficulty });
/** @param {{difficulty: number}} a */
export const lobbySetSelfDifficulty = ({ difficulty }) => invoke('lobby_set_self_difficulty', { difficulty });

// ---- chat and private messages ----

/** @param {{text: string, roomId?: (string|null), lang: 'ru'|'en'}} a roomId null: the global channel */
export const lobbySendChat = ({ text, roomId = null, lang }) => invoke('lobby_send_chat', { text, roomId, lang });
/**
 * @param {{toName: string, text: string, roomId?: string, roomTitle?: string}} a the room for an invitation
 * @returns {Promise<PrivateMessageView>}
 */
export const lobbySendPrivate = ({ toName, text, roomId, roomTitle }) =>
  invoke('lobby_send_private', withOptional({ toName, text }, { roomId, roomTitle }));
/** @param {{owner: string, peer: string}} a @returns {Promise<PrivateHistoryEntry[]>} */
export const getPrivateHistory = ({ owner, peer }) => invoke('get_private_history', { owner, peer });
/** @param {{owner: string}} a @returns {Promise<PrivateDialog[]>} */
export const listPrivateDialogs = ({ owner }) => invoke('list_private_dialogs', { owner });
/** @param {{owner: string}} a @returns {Promise<number>} */
export const syncPrivateToServer = ({ owner }) => invoke('sync_private_to_server', { owner });
/** @param {{owner: string, peer: string}} a @returns {Promise<string|null>} */
export const getNote = ({ owner, peer }) => invoke('get_note', { owner, peer });
/** @param {{owner: string, peer: string, text: string}} a */
export const putNote = ({ owner, peer, text }) => invoke('put_note', { owner, peer, text });
/** @param {{fromName: string}} a */
export const gameChatLetter = ({ fromName }) => invoke('game_chat_letter', { fromName });

// ---- rooms ----

/** @param {{title: string, maxPlayers: number, settings: RoomSettings}} a @returns {Promise<string>} the room id */
export const lobbyCreateRoom = ({ title, maxPlayers, settings }) => invoke('lobby_create_room', { title, maxPlayers, settings });
/** @param {{title: string, gameId: string, turn: number, continueBranch: boolean}} a */
export const lobbyCreateRoomFromSave = ({ title, gameId, turn, continueBranch }) =>
  invoke('lobby_create_room_from_save', { title, gameId, turn, continueBranch });
/** @param {{roomId: string}} a */
export const lobbyJoinRoom = ({ roomId }) => invoke('lobby_join_room', { roomId });
export const lobbyLeaveRoom = () => invoke('lobby_leave_room');
/** @param {{roomId: string}} a */
export const lobbyCloseRoom = ({ roomId }) => invoke('lobby_close_room', { roomId });
/** @param {{roomId: string, settings: RoomSettings}} a */
export const lobbyUpdateRoomSettings = ({ roomId, settings }) => invoke('lobby_update_room_settings', { roomId, settings });

// ---- game starts: each reads the display mode at the moment of the call ----

/** @param {{roomId: string}} a */
export const lobbyLaunchGame = ({ roomId }) => invoke('lobby_launch_game', { roomId, dispMode: readDisplayMode() });
/** @param {{hostIp: string, roomId: string, seed: number, members: string[]}} a */
export const lobbySpawnVormuClient = ({ hostIp, roomId, seed, members }) =>
  invoke('lobby_spawn_vormu_client', { hostIp, roomId, seed, members, dispMode: readDisplayMode() });
/**
 * @param {{selfName: string, selfLand: string, selfC1: number, selfC2: number, selfSign: number,
 *   selfAvatar: number, selfDifficulty: number, settings: RoomSettings, loadGameId?: (string|null),
 *   loadTurn?: (number|null), title?: (string|null)}} a
 * @returns {Promise<string>} the game id
 */
export const launchSolo = ({ selfName, selfLand, selfC1, selfC2, selfSign, selfAvatar, selfDifficulty, settings, loadGameId = null, loadTurn = null, title = null }) =>
  invoke('launch_solo', {
    selfName, selfLand, selfC1, selfC2, selfSign, selfAvatar, selfDifficulty, settings,
    loadGameId, loadTurn, title, dispMode: readDisplayMode(),
  });
/**
 * @param {{selfName: string, selfLand: string, selfC1: number, selfC2: number, selfSign: number,
 *   selfAvatar: number, oppName: string, oppLand: string, settings: RoomSettings}} a
 */
export const launchLocalTest = ({ selfName, selfLand, selfC1, selfC2, selfSign, selfAvatar, oppName, oppLand, settings }) =>
  invoke('launch_local_test', {
    selfName, selfLand, selfC1, selfC2, selfSign, selfAvatar, oppName, oppLand, settings, dispMode: readDisplayMode(),
  });
/**
 * @param {{selfName: string, selfLand: string, selfC1: number, selfC2: number, selfSign: number,
 *   selfAvatar: number, gameId: string, turn: number, continueBranch: boolean}} a
 */
export const launchLocalTestLoad = ({ selfName, selfLand, selfC1, selfC2, selfSign, selfAvatar, gameId, turn, continueBranch }) =>
  invoke('launch_local_test_load', {
    selfName, selfLand, selfC1, selfC2, selfSign, selfAvatar, gameId, turn, continueBranch, dispMode: readDisplayMode(),
  });
/** @param {{fromName: string, text: string}} a */
export const gameChatLocalRoom = ({ fromName, text }) => invoke('game_chat_local_room', { fromName, text });

// ---- saved games ----

/** @returns {Promise<AutosaveEntry[]>} */
export const listAutosaves = () => invoke('list_autosaves');
/** @param {{gameId: string}} a */
export const deleteAutosave = ({ gameId }) => invoke('delete_autosave', { gameId });

// ---- game preferences and turn sounds ----

/** @returns {Promise<number>} */
export const getAnimSpeed = () => invoke('get_anim_speed');
/** @param {{value: number}} a */
export const setAnimSpeed = ({ value }) => invoke('set_anim_speed', { value });
/** @returns {Promise<{tiers: TurnSignalTier[]}>} */
export const getTurnSignal = () => invoke('get_turn_signal');
/** @param {{tier: string}} a @returns {Promise<string>} base64 */
export const getTurnSignalClip = ({ tier }) => invoke('get_turn_signal_clip', { tier });
/** @param {{tier: string}} a @returns {Promise<string>} base64 */
export const getTurnSignalStandard = ({ tier }) => invoke('get_turn_signal_standard', { tier });
/** @param {{tier: string, wavBase64: string}} a @returns {Promise<number>} seconds */
export const setTurnSignal = ({ tier, wavBase64 }) => invoke('set_turn_signal', { tier, wavBase64 });
/** @param {{tier: string}} a */
export const resetTurnSignal = ({ tier }) => invoke('reset_turn_signal', { tier });

// ---- install, update and the window ----

/** @returns {Promise<string>} the install root */
export const installDir = () => invoke('install_dir');
/** @returns {Promise<InstallInfo>} */
export const getInstallInfo = () => invoke('get_install_info');
/** @returns {Promise<string|null>} */
export const pickInstallFolder = () => invoke('pick_install_folder');
/** @param {{path: string}} a */
export const setInstallRoot = ({ path }) => invoke('set_install_root', { path });
export const checkAndUpdate = () => invoke('check_and_update');
/** @returns {Promise<UpdateAvailability>} */
export const checkUpdatesAvailable = () => invoke('check_updates_available');
export const relaunchApp = () => invoke('relaunch_app');
export const frontendReady = () => invoke('frontend_ready');
export const quitApp = () => invoke('quit_app');
