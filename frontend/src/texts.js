// Interface texts in the two interface languages, dates, and the messages hotkey's label and
// test. Views draw these through BitmapText; a key that is missing reads as itself.

export const UiTexts = Object.freeze({
  'topbar.menu': ['Меню', 'Menu'],
  'topbar.rating': ['Рейтинг', 'Rating'],
  'topbar.profile': ['Профиль', 'Profile'],
  'topbar.messages': ['Личные сообщения', 'Private messages'],
  'topbar.messages_new': ['Новые письма от', 'New messages from'],
  'topbar.matches': ['Количество матчей', 'Matches played'],

  'menu.sound_on': ['Звук: вкл', 'Sound: on'],
  'menu.sound_off': ['Звук: выкл', 'Sound: off'],
  'menu.settings': ['Настройки', 'Settings'],
  'menu.about': ['О проекте', 'About'],
  'menu.vk': ['Vk', 'Vk'],
  'menu.telegram': ['Telegram', 'Telegram'],
  'menu.rules': ['Правила онлайн игры', 'Online game rules'],
  'menu.minimize': ['Свернуть', 'Minimize'],
  'menu.quit': ['Выйти', 'Quit'],

  'actions.new': ['Новая игра', 'New game'],
  'actions.load': ['Загрузить игру', 'Load game'],
  'actions.solo': ['Одиночная игра', 'Single player'],

  'resume.button': ['Продолжить', 'Continue'],

  'games.host': ['Имя игрока', 'Host'],
  'games.title': ['Название', 'Title'],
  'games.filled': ['Н/Н', 'Filled'],
  'games.empty': ['Нет открытых игр', 'No open games'],

  'players.online': ['Игроков онлайн:', 'Players online:'],
  'players.search': ['Поиск', 'Search'],

  'chat.title': ['Чат', 'Chat'],
  'chat.placeholder': ['...', '...'],

  'settings.title': ['Настройки', 'Settings'],
  'settings.uilang': ['Язык интерфейса', 'Interface language'],
  'settings.volume_music': ['Музыка', 'Music'],
  'settings.volume_sfx': ['Звуки', 'Sounds'],
  'settings.gamelang': ['Язык игры (скоро)', 'Game language (soon)'],
  'settings.hotkey_messages': ['Личные сообщения', 'Private messages'],
  'settings.hotkey_change': ['Изменить', 'Change'],
  'settings.hotkey_press': ['Нажмите клавишу…', 'Press a key…'],

  'common.close': ['Закрыть', 'Close'],
  'common.cancel': ['Отмена', 'Cancel'],
  'common.in_dev': ['В разработке', 'In development'],

  'room.create_title': ['Новая игра', 'New game'],
  'room.name_hint': ['Название комнаты', 'Room name'],
  'room.create': ['Создать', 'Create'],

  'update.available': ['Доступно обновление', 'Update available'],
  'update.restart': ['Перезапустить', 'Restart'],
  'update.forced': ['Обязательное обновление. Перезапуск через', 'Mandatory update. Restarting in'],
  'update.now': ['Перезапустить сейчас', 'Restart now'],

  'install.title': ['Установка игры', 'Game installation'],
  'install.hint': ['Куда скачать файлы игры?', 'Where should the game files be installed?'],
  'install.browse': ['Обзор…', 'Browse…'],
  'install.confirm': ['Установить сюда', 'Install here'],

  'load.title': ['Загрузка игры', 'Load game'],
  'load.search': ['Поиск:', 'Search:'],
  'load.search_ph': ['ник или название', 'nick or title'],
  'load.search_aria': ['Поиск по нику или названию', 'Search by nick or title'],
  'load.reset': ['Сбросить поиск', 'Clear search'],
  'load.of': ['из', 'of'],
  'load.loading': ['Загрузка...', 'Loading...'],
  'load.error': ['Ошибка:', 'Error:'],
  'load.none_found': ['Ничего не найдено', 'Nothing found'],
  'load.no_saves': ['Нет сохранённых партий', 'No saved games'],
  'load.turn': ['ход', 'turn'],
  'load.turn_cap': ['Ход', 'Turn'],
  'load.load': ['Загрузить', 'Load'],
  'load.load_turn_aria': ['Загрузить ход', 'Load turn'],
  'load.no_host_save': ['нет сейва этого хода на этом ПК', 'no save for this turn on this PC'],
  'load.host_starts': ['Загрузку начинает хост', 'The host starts the load'],
  'load.delete': ['Удалить', 'Delete'],
  'load.delete_game': ['Удалить партию', 'Delete game'],
  'load.delete_q': ['Удалить партию со всеми ходами?', 'Delete this game with all its turns?'],
  'load.jump_top': ['В начало списка', 'To the top of the list'],
  'load.jump_bottom': ['В конец списка', 'To the end of the list'],
  // The preset-title rule strips exactly these words.
  'load.preset_continue': ['Продолжение', 'Continue'],
  'load.preset_load': ['Загрузка', 'Load'],
  'load.me': ['Я', 'Me'],
  'load.solo': ['Одиночная', 'Single'],
  'load.solo_ai': ['ИИ:', 'AI:'],
  'load.solo_ally': ['союз:', 'ally:'],
  'load.name_hint_solo': ['Название партии', 'Game title'],

  'opponent.title': ['Об игроке', 'About the player'],
  'opponent.send_message': ['Написать сообщение', 'Send a message'],
  'opponent.join_game': ['Присоединиться к игре', 'Join the game'],
  'opponent.add_friend': ['Добавить в друзья', 'Add friend'],
  'opponent.blacklist': ['В чёрный список', 'Blacklist'],
  'opponent.history': ['История игр', 'Match history'],
  'opponent.copy_name': ['Копировать имя', 'Copy name'],
  'opponent.copied': ['Скопировано', 'Copied'],
  'opponent.remove_friend': ['Убрать из друзей', 'Remove friend'],
  'opponent.unblacklist': ['Убрать из чёрного списка', 'Remove from blacklist'],
  'opponent.invite': ['Пригласить в игру', 'Invite to game'],

  'private.invite_text': ['Приглашаю в свою игру!', 'Come join my game!'],
  'private.invite_gone': ['Игра уже недоступна', 'Game no longer available'],
  'private.invite_card': ['приглашает в игру', 'invites you to a game'],
  'private.invite_accept': ['Принять', 'Accept'],
  'private.invite_decline': ['Отклонить', 'Decline'],
  'private.invite_declined': ['Отклонил(а) приглашение в игру.', 'Declined the game invite.'],
  'private.title': ['Личный чат', 'Private chat'],
  'private.dialogs': ['Диалоги', 'Chats'],
  'private.offline': ['не в сети', 'offline'],
  'private.empty': ['Нет сообщений', 'No messages'],
  'private.no_dialogs': ['Нет диалогов', 'No chats yet'],
  'private.note': ['Заметка', 'Note'],
  'private.hide': ['Скрыть диалог', 'Hide chat'],
  'private.toast': ['написал вам в личку', 'sent you a message'],
  'private.open': ['Открыть переписку', 'Open chat'],
  'private.scale': ['Масштаб окна', 'Window scale'],
  'private.lock': ['Зафиксировать окно', 'Lock window position'],

  'mention.toast': ['упомянул вас в чате', 'mentioned you in chat'],
  'mention.open': ['К сообщению', 'Go to message'],

  'history.title': ['История игр', 'Match history'],
  'history.empty': ['Нет сохранённых партий с этим игроком', 'No saved games with this player'],
});

export const UiLangs = Object.freeze(['ru', 'en']);

// The text of a key in a language ("ru" or "en"); the key itself when either is unknown.
export function uiText(key, lang) {
  const pair = Object.hasOwn(UiTexts, key) ? UiTexts[key] : undefined;
  const i = UiLangs.indexOf(lang);
  if (!pair || i < 0) return key;
  return pair[i] ?? key;
}

const MonthNames = Object.freeze({
  ru: ['января', 'февраля', 'марта', 'апреля', 'мая', 'июня', 'июля', 'августа', 'сентября', 'октября', 'ноября', 'декабря'],
  en: ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'],
});

export function monthName(index, lang) {
  const names = Object.hasOwn(MonthNames, lang) ? MonthNames[lang] : null;
  return (Number.isInteger(index) && names?.[index]) || '';
}

const two = (n) => String(n).padStart(2, '0');

// "14 декабря 2026, 16:21" in local time; empty for 0 or no time.
export function formatUiDate(unixSeconds, lang) {
  if (!unixSeconds || !Number.isFinite(unixSeconds)) return '';
  const d = new Date(unixSeconds * 1000);
  return `${d.getDate()} ${monthName(d.getMonth(), lang)} ${d.getFullYear()}, ${two(d.getHours())}:${two(d.getMinutes())}`;
}

// "Ctrl+M", "Alt+Shift+5", "F5": modifiers in a fixed order, then the key without its prefix.
export function hotkeyLabel(hk) {
  const parts = [];
  if (hk.ctrl) parts.push('Ctrl');
  if (hk.alt) parts.push('Alt');
  if (hk.shift) parts.push('Shift');
  const code = String(hk.code ?? '');
  const bare = code.replace(/^Key/, '');
  parts.push(bare !== code ? bare : code.replace(/^(Digit|Arrow)/, ''));
  return parts.join('+');
}

// The key press is the hotkey: same code and the same Ctrl, Shift and Alt states (Meta is
// neither recorded nor compared).
export function matchesHotkey(event, hk) {
  return event.code === hk.code && !!event.ctrlKey === !!hk.ctrl && !!event.shiftKey === !!hk.shift && !!event.altKey === !!hk.alt;
}

export const isFunctionKeyCode = (code) => /^F\d{1,2}$/.test(String(code));
