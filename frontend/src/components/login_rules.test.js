import { describe, expect, it } from 'vitest';
import { LoginTexts as T, noteLine, passwordMask, requestErrorText, validateLogin } from './login_rules.js';

const reg = (over = {}) => ({
  mode: 'register', identifier: '', registerLogin: 'player_1', nick: 'Ник', email: 'a@b.c', password: 'secret-pw', passwordRepeat: 'secret-pw', ...over,
});
const emoji = (n) => '😀'.repeat(n);

describe('login validation', () => {
  it.each([
    ['a 2-letter login, all else wrong too', reg({ registerLogin: 'ab', nick: '', email: 'x', password: '1' }), T.loginLength],
    ['a 25-letter login', reg({ registerLogin: 'a'.repeat(25) }), T.loginLength],
    ['a login of 12 emoji (24 UTF-16 units)', reg({ registerLogin: emoji(12) }), T.loginChars],
    ['a login with a space inside', reg({ registerLogin: 'ab cd' }), T.loginChars],
    ['Latin and Cyrillic letters, digits, . _ -', reg({ registerLogin: ' Ab.вГ_9-٣ ' }), null],
    ['an empty nick', reg({ nick: '   ' }), T.nickEmpty],
    ['a nick of 24 emoji', reg({ nick: emoji(24) }), null],
    ['a nick of 25 letters', reg({ nick: 'н'.repeat(25) }), T.nickLength],
    ['an e-mail without @', reg({ email: 'ab.c' }), T.email],
    ['an e-mail shorter than 3', reg({ email: ' @b ' }), T.email],
    ['a password of 8 emoji', reg({ password: emoji(8), passwordRepeat: emoji(8) }), null],
    ['a password of 7 letters', reg({ password: 'abcdefg', passwordRepeat: 'abcdefg' }), T.passwordLength],
    ['passwords that differ', reg({ passwordRepeat: 'secret-pW' }), T.passwordRepeat],
    ['sign-in without identifier', { mode: 'login', identifier: '  ', password: 'x' }, T.signInEmpty],
    ['sign-in without password', { mode: 'login', identifier: 'me', password: '' }, T.signInEmpty],
    ['sign-in with both', { mode: 'login', identifier: 'me', password: ' ' }, null],
  ])('%s', (_, fields, want) => {
    expect(validateLogin({ registerLogin: '', nick: '', email: '', passwordRepeat: '', ...fields })).toBe(want);
  });
});

describe('note line', () => {
  const base = { error: null, offlineNote: null, capsLock: false, password: '', passwordRepeat: '' };
  it('shows the first that applies: error, offline note, Caps Lock, Russian letters', () => {
    expect(noteLine({ ...base, password: 'пароль' }).text).toBe(T.russian);
    expect(noteLine({ ...base, passwordRepeat: 'Ё' }).text).toBe(T.russian);
    expect(noteLine({ ...base, password: 'пароль', capsLock: true }).text).toBe(T.capsLock);
    expect(noteLine({ ...base, capsLock: true, offlineNote: 'нет связи' })).toEqual({ kind: 'offline', text: 'нет связи' });
    expect(noteLine({ ...base, offlineNote: 'нет связи', error: 'bad' })).toEqual({ kind: 'error', text: 'bad' });
    expect(noteLine(base)).toBeNull();
  });

  it('adds the sign-in hint to a "taken" refusal on the registration tab only', () => {
    expect(requestErrorText('register', 'Логин Занят')).toBe('Логин Занят' + T.takenHint);
    expect(requestErrorText('login', 'Логин занят')).toBe('Логин занят');
  });

  it('masks a password with one star per code point', () => {
    expect(passwordMask('a😀б')).toBe('***');
  });
});
