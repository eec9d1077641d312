// Each wrapper sends its command's argument keys exactly, optional ones absent unless the
// command gives null a meaning, and passes the result or error text through unchanged.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import * as commands from './commands.js';
import { installScriptedBridge, removeScriptedBridge } from '../tests/support/scripted_bridge.js';

const settings = { map_size_index: 2, solo: false };
const self = { selfName: 'Игрок', selfLand: 'Удел', selfC1: 1, selfC2: 2, selfSign: 3, selfAvatar: 4 };

// [wrapper, its input, the command, the arguments the native side gets]
const Table = [
  ['accountCached', undefined, 'account_cached', {}],
  ['accountLogin', { identifier: 'a', password: ' p ' }, 'account_login', { identifier: 'a', password: ' p ' }],
  ['accountRegister', { login: 'l', email: 'e@x', password: 'p', nick: 'n' }, 'account_register', { login: 'l', email: 'e@x', password: 'p', nick: 'n' }],
  ['accountLogout', undefined, 'account_logout', {}],
  ['accountRename', { nick: 'n' }, 'account_rename', { nick: 'n' }],
  ['lobbyStart', { nickname: 'n', avatarIds: ['lords/00'] }, 'lobby_start', { nickname: 'n', avatarIds: ['lords/00'] }],
  ['lobbyStop', undefined, 'lobby_stop', {}],
  ['getProfile', undefined, 'get_profile', {}],
  ['updateProfile', { patch: { name: 'x' } }, 'update_profile', { patch: { name: 'x' } }],
  ['getPeerProfile', { name: 'x' }, 'get_peer_profile', { name: 'x' }],
  ['getRelations', { owner: 'o' }, 'get_relations', { owner: 'o' }],
  ['setRelation', { owner: 'o', peer: 'p', kind: 'black', on: false }, 'set_relation', { owner: 'o', peer: 'p', kind: 'black', on: false }],
  ['getFriendCount', { peer: 'p' }, 'get_friend_count', { peer: 'p' }],
  [
    'lobbyUpdateSelfProfile',
    { profileName: 'n', avatarId: 'lords/01', flagColor1: 1, flagColor2: 2, flagSign: 3, landName: 'l', difficulty: 4 },
    'lobby_update_self_profile',
    { profileName: 'n', avatarId: 'lords/01', flagColor1: 1, flagColor2: 2, flagSign: 3, landName: 'l', difficulty: 4 },
  ],
  ['lobbySetSelfDifficulty', { difficulty: 6 }, 'lobby_set_self_difficulty', { difficulty: 6 }],
  ['lobbySendChat', { text: 't', lang: 'en' }, 'lobby_send_chat', { text: 't', roomId: null, lang: 'en' }],
  ['lobbySendChat', { text: 't', roomId: 'r', lang: 'ru' }, 'lobby_send_chat', { text: 't', roomId: 'r', lang: 'ru' }],
  ['lobbySendPrivate', { toName: 'b', text: 'hi' }, 'lobby_send_private', { toName: 'b', text: 'hi' }],
  ['lobbySendPrivate', { toName: 'b', text: 'hi', roomId: 'r', roomTitle: 'T' }, 'lobby_send_private', { toName: 'b', text: 'hi', roomId: 'r', roomTitle: 'T' }],
  ['getPrivateHistory', { owner: 'o', peer: 'p' }, 'get_private_history', { owner: 'o', peer: 'p' }],
  ['listPrivateDialogs', { owner: 'o' }, 'list_private_dialogs', { owner: 'o' }],
  ['syncPrivateToServer', { owner: 'o' }, 'sync_private_to_server', { owner: 'o' }],
  ['getNote', { owner: 'o', peer: 'p' }, 'get_note', { owner: 'o', peer: 'p' }],
  ['putNote', { owner: 'o', peer: 'p', text: 't' }, 'put_note', { owner: 'o', peer: 'p', text: 't' }],
  ['gameChatLetter', { fromName: 'f' }, 'game_chat_letter', { fromName: 'f' }],
  ['lobbyCreateRoom', { title: 't', maxPlayers: 2, settings }, 'lobby_create_room', { title: 't', maxPlayers: 2, settings }],
  ['lobbyCreateRoomFromSave', { title: 't', gameId: 'g', turn: 3, continueBranch: true }, 'lobby_create_room_from_save', { title: 't', gameId: 'g', turn: 3, continueBranch: true }],
  ['lobbyJoinRoom', { roomId: 'r' }, 'lobby_join_room', { roomId: 'r' }],
  ['lobbyLeaveRoom', undefined, 'lobby_leave_room', {}],
  ['lobbyCloseRoom', { roomId: 'r' }, 'lobby_close_room', { roomId: 'r' }],
  ['lobbyUpdateRoomSettings', { roomId: 'r', settings }, 'lobby_update_room_settings', { roomId: 'r', settings }],
  ['lobbyLaunchGame', { roomId: 'r' }, 'lobby_launch_game', { roomId: 'r', dispMode: 2 }],
  ['lobbySpawnVormuClient', { hostIp: '', roomId: 'r', seed: 7, members: ['a', 'b'] }, 'lobby_spawn_vormu_client', { hostIp: '', roomId: 'r', seed: 7, members: ['a', 'b'], dispMode: 2 }],
  [
    'launchSolo',
    { ...self, selfDifficulty: 5, settings },
    'launch_solo',
    { ...self, selfDifficulty: 5, settings, loadGameId: null, loadTurn: null, title: null, dispMode: 2 },
  ],
  [
    'launchSolo',
    { ...self, selfDifficulty: 5, settings, loadGameId: 'g', loadTurn: 4, title: 'T' },
    'launch_solo',
    { ...self, selfDifficulty: 5, settings, loadGameId: 'g', loadTurn: 4, title: 'T', dispMode: 2 },
  ],
  ['launchLocalTest', { ...self, oppName: 'Тест', oppLand: 'Полигон', settings }, 'launch_local_test', { ...self, oppName: 'Тест', oppLand: 'Полигон', settings, dispMode: 2 }],
  ['launchLocalTestLoad', { ...self, gameId: 'g', turn: 2, continueBranch: false }, 'launch_local_test_load', { ...self, gameId: 'g', turn: 2, continueBranch: false, dispMode: 2 }],
  ['gameChatLocalRoom', { fromName: 'f', text: 't' }, 'game_chat_local_room', { fromName: 'f', text: 't' }],
  ['listAutosaves', undefined, 'list_autosaves', {}],
  ['deleteAutosave', { gameId: 'g' }, 'delete_autosave', { gameId: 'g' }],
  ['getAnimSpeed', undefined, 'get_anim_speed', {}],
  ['setAnimSpeed', { value: 13 }, 'set_anim_speed', { value: 13 }],
  ['getTurnSignal', undefined, 'get_turn_signal', {}],
  ['getTurnSignalClip', { tier: 'good' }, 'get_turn_signal_clip', { tier: 'good' }],
  ['getTurnSignalStandard', { tier: 'dark' }, 'get_turn_signal_standard', { tier: 'dark' }],
  ['setTurnSignal', { tier: 'evil', wavBase64: 'UklGRg==' }, 'set_turn_signal', { tier: 'evil', wavBase64: 'UklGRg==' }],
  ['resetTurnSignal', { tier: 'saint' }, 'reset_turn_signal', { tier: 'saint' }],
  ['installDir', undefined, 'install_dir', {}],
  ['getInstallInfo', undefined, 'get_install_info', {}],
  ['pickInstallFolder', undefined, 'pick_install_folder', {}],
  ['setInstallRoot', { path: '  /games ' }, 'set_install_root', { path: '  /games ' }],
  ['checkAndUpdate', undefined, 'check_and_update', {}],
  ['checkUpdatesAvailable', undefined, 'check_updates_available', {}],
  ['relaunchApp', undefined, 'relaunch_app', {}],
  ['frontendReady', undefined, 'frontend_ready', {}],
  ['quitApp', undefined, 'quit_app', {}],
];

describe('command layer', () => {
  let script;
  beforeEach(() => {
    localStorage.clear();
    localStorage.setItem('displayMode', '2');
    const answers = Object.fromEntries(Table.map(([, , name]) => [name, { ok: name }]));
    script = installScriptedBridge({ answers });
  });
  afterEach(() => removeScriptedBridge());

  it('has one wrapper for each of the 53 commands the page calls', () => {
    const names = new Set(Table.map(([, , name]) => name));
    expect(names.size).toBe(53);
    expect(new Set(Table.map(([w]) => w))).toEqual(new Set(Object.keys(commands)));
  });

  it.each(Table.map((row) => [`${row[0]} ${JSON.stringify(row[1] ?? {}).slice(0, 40)}`, ...row]))(
    '%s',
    async (_, wrapper, input, name, args) => {
      await expect(commands[wrapper](input)).resolves.toEqual({ ok: name });
      const sent = script.calls();
      expect(sent).toHaveLength(1);
      expect(sent[0].name).toBe(name);
      // toStrictEqual: a key that should be absent must not arrive as null, and the reverse.
      expect(sent[0].args).toStrictEqual(args);
    },
  );

  it('reads the display mode afresh at each game start; anything but 1 and 2 is a window', async () => {
    for (const [stored, mode] of [['1', 1], ['3', 0], ['x', 0], [null, 0], ['2', 2]]) {
      if (stored === null) localStorage.removeItem('displayMode');
      else localStorage.setItem('displayMode', stored);
      await commands.lobbyLaunchGame({ roomId: 'r' });
      expect(script.calls().at(-1).args.dispMode).toBe(mode);
    }
  });

  it('passes a command error text through unchanged', async () => {
    script.setAnswer('lobby_join_room', { $error: 'Комната заполнена' });
    await expect(commands.lobbyJoinRoom({ roomId: 'r' })).rejects.toBe('Комната заполнена');
  });
});
