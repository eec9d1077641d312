// The login window's checks before anything is sent, and the texts it shows.
// Login and e-mail lengths count UTF-16 units (as a text field does); nick and password
// count code points.

const codePoints = (s) => Array.from(s).length;
const LoginChars = /^[\p{L}\p{Nd}._-]+$/u;
const Russian = /[а-яёА-ЯЁ]/;

export const LoginTexts = Object.freeze({
  loginLength: 'Логин: от 3 до 24 символов',
  loginChars: 'Логин: только буквы, цифры, . _ -',
  nickEmpty: 'Введи ник, под которым тебя увидят',
  nickLength: 'Ник: не больше 24 символов',
  email: 'Введи корректную почту',
  passwordLength: 'Пароль: минимум 8 символов',
  passwordRepeat: 'Пароли не совпадают',
  signInEmpty: 'Введи логин или почту и пароль',
  capsLock: 'Включён Caps Lock',
  russian: 'В пароле русские буквы',
  takenHint: '. Если ты только что регистрировался, попробуй войти',
});

// The first failing rule's message, or null.
export function validateLogin({ mode, identifier, registerLogin, nick, email, password, passwordRepeat }) {
  if (mode === 'register') {
    const login = registerLogin.trim();
    if (login.length < 3 || login.length > 24) return LoginTexts.loginLength;
    if (!LoginChars.test(login)) return LoginTexts.loginChars;
    const n = nick.trim();
    if (n === '') return LoginTexts.nickEmpty;
    if (codePoints(n) > 24) return LoginTexts.nickLength;
    if (!email.includes('@') || email.trim().length < 3) return LoginTexts.email;
    if (codePoints(password) < 8) return LoginTexts.passwordLength;
    if (password !== passwordRepeat) return LoginTexts.passwordRepeat;
    return null;
  }
  if (identifier.trim() === '' || password === '') return LoginTexts.signInEmpty;
  return null;
}

export const hasRussianLetter = (text) => Russian.test(text);

// A refused registration whose text says the name is taken gets a hint to sign in instead.
export function requestErrorText(mode, err) {
  const text = String(err);
  if (mode === 'register' && text.toLowerCase().includes('занят')) return text + LoginTexts.takenHint;
  return text;
}

// What the note line shows: the first that applies, or null.
export function noteLine({ error, offlineNote, capsLock, password, passwordRepeat }) {
  if (error) return { kind: 'error', text: error };
  if (offlineNote) return { kind: 'offline', text: offlineNote };
  if (capsLock) return { kind: 'warning', text: LoginTexts.capsLock };
  if (hasRussianLetter(password + passwordRepeat)) return { kind: 'warning', text: LoginTexts.russian };
  return null;
}

export const passwordMask = (password) => '*'.repeat(codePoints(password));
