// Sign-in and registration. The frame shows it whenever the account check has finished
// without an account, and hands the Account on to the lobby entry.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { accountLogin, accountRegister } from '../commands.js';
import { LoginDrawnMark, markFirstFrame } from '../first_frame.js';
import { readLastLoginId, writeLastLoginId } from '../storage.js';
import BitmapText from './BitmapText.jsx';
import EyeIcon from './EyeIcon.jsx';
import ForgotPasswordDialog from './ForgotPasswordDialog.jsx';
import { FieldLabel, FramedWindow } from './FramedWindow.jsx';
import PixelInput from './PixelInput.jsx';
import { noteLine, passwordMask, requestErrorText, validateLogin } from './login_rules.js';

const NoteColour = '#e08a6a';

function Field({ label, children }) {
  return (
    <div className="auth-field">
      <FieldLabel>{label}</FieldLabel>
      <div className="auth-box gw-cell">{children}</div>
    </div>
  );
}

export default function LoginWindow({ onAuthed, offlineNote, onRetry, onQuit }) {
  const [mode, setMode] = useState('login');
  const [identifier, setIdentifier] = useState(readLastLoginId);
  const [registerLogin, setRegisterLogin] = useState('');
  const [nick, setNick] = useState('');
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [passwordRepeat, setPasswordRepeat] = useState('');
  const [showPasswords, setShowPasswords] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState(null);
  const [forgotOpen, setForgotOpen] = useState(false);
  const [capsLock, setCapsLock] = useState(false);
  const busyRef = useRef(false);
  const firstField = useRef(null);
  const closeForgot = useCallback(() => setForgotOpen(false), []);

  useEffect(() => {
    firstField.current?.focus();
  }, [mode]);
  useLayoutEffect(() => {
    markFirstFrame(LoginDrawnMark).catch(() => {});
  }, []);

  const switchTab = (next) => {
    if (busy || next === mode) return;
    setMode(next);
    setError(null);
    setPasswordRepeat('');
  };

  const submit = useCallback(async () => {
    if (busyRef.current) return;
    const fields = { mode, identifier, registerLogin, nick, email, password, passwordRepeat };
    const invalid = validateLogin(fields);
    if (invalid) {
      setError(invalid);
      return;
    }
    busyRef.current = true;
    setBusy(true);
    setError(null);
    try {
      const account =
        mode === 'register'
          ? await accountRegister({ login: registerLogin.trim(), email: email.trim(), password, nick: nick.trim() })
          : await accountLogin({ identifier: identifier.trim(), password });
      writeLastLoginId(mode === 'register' ? registerLogin.trim() : identifier.trim());
      // Busy stays set: the frame removes the window.
      onAuthed(account);
    } catch (err) {
      setError(requestErrorText(mode, err));
      busyRef.current = false;
      setBusy(false);
    }
  }, [mode, identifier, registerLogin, nick, email, password, passwordRepeat, onAuthed]);

  const keyDown = (e) => {
    setCapsLock(!!e.getModifierState?.('CapsLock'));
    if (e.key === 'Enter') {
      e.preventDefault();
      submit();
    }
  };
  const passKeyUp = (e) => setCapsLock(!!e.getModifierState?.('CapsLock'));

  const field = (label, value, set, maxLength, extra = {}) => (
    <PixelInput
      className="input auth-input"
      padX={12}
      value={value}
      maxLength={maxLength}
      disabled={busy}
      aria-label={label}
      onChange={(e) => set(e.target.value)}
      onKeyDown={keyDown}
      {...extra}
    />
  );

  const passwordField = (label, value, set, withEye) => (
    <Field label={label}>
      {field(label, value, set, 128, {
        type: showPasswords ? 'text' : 'password',
        className: 'input auth-input auth-pass',
        mirrorText: showPasswords ? undefined : passwordMask(value),
        onKeyUp: passKeyUp,
      })}
      {withEye && (
        <button
          type="button"
          className={showPasswords ? 'auth-eye auth-eye-on' : 'auth-eye'}
          aria-label={showPasswords ? 'Скрыть пароль' : 'Показать пароль'}
          data-tip={showPasswords ? 'Скрыть пароль' : 'Показать пароль'}
          onClick={() => setShowPasswords((v) => !v)}
        >
          <EyeIcon open={showPasswords} />
        </button>
      )}
    </Field>
  );

  const note = noteLine({ error, offlineNote, capsLock, password, passwordRepeat });
  const submitLabel = busy ? 'Подождите...' : mode === 'register' ? 'Создать аккаунт' : 'Войти';

  return (
    <div className="login-backdrop">
      <FramedWindow title="Vormu Talisbern" width={460} className="auth-window">
        <div className="auth-tabs" role="tablist">
          {[
            ['login', 'Вход'],
            ['register', 'Регистрация'],
          ].map(([m, label]) => (
            <button
              key={m}
              type="button"
              role="tab"
              aria-selected={mode === m}
              aria-label={label}
              className={mode === m ? 'auth-tab auth-tab-on' : 'auth-tab'}
              disabled={busy}
              onClick={() => switchTab(m)}
            >
              <BitmapText scale={1} color={mode === m ? '#e8d8b8' : '#9a8050'}>
                {label}
              </BitmapText>
            </button>
          ))}
        </div>
        {mode === 'login' ? (
          <>
            <Field label="Логин или почта">
              {field('Логин или почта', identifier, setIdentifier, 254, { inputRef: firstField })}
            </Field>
            {passwordField('Пароль', password, setPassword, true)}
          </>
        ) : (
          <>
            <Field label="Логин (для входа)">
              {field('Логин (для входа)', registerLogin, setRegisterLogin, 24, { inputRef: firstField })}
            </Field>
            <Field label="Ник (как тебя увидят)">{field('Ник (как тебя увидят)', nick, setNick, 24)}</Field>
            <Field label="Почта (для связи)">{field('Почта (для связи)', email, setEmail, 254)}</Field>
            {passwordField('Пароль (минимум 8 символов)', password, setPassword, true)}
            {passwordField('Повторите пароль', passwordRepeat, setPasswordRepeat, false)}
          </>
        )}
        <div className="auth-note" aria-live="polite">
          {note && (
            <BitmapText scale={1} color={NoteColour} className="bitmap-wrap">
              {note.text}
            </BitmapText>
          )}
          {note?.kind === 'offline' && onRetry && (
            <button type="button" className="auth-retry" aria-label="Повторить" disabled={busy} onClick={onRetry}>
              <BitmapText scale={1} color="#c0a060">
                Повторить
              </BitmapText>
            </button>
          )}
        </div>
        <button type="button" className="btn btn-action auth-submit" aria-label={submitLabel} disabled={busy} onClick={submit}>
          <BitmapText scale={1} color="#2a1a08">
            {submitLabel}
          </BitmapText>
        </button>
        {mode === 'login' && (
          <button type="button" className="auth-link" aria-label="Забыли пароль?" onClick={() => setForgotOpen(true)}>
            <BitmapText scale={1} color="#9a8050">
              Забыли пароль?
            </BitmapText>
          </button>
        )}
        <button type="button" className="auth-link" aria-label="Выйти из игры" onClick={onQuit}>
          <BitmapText scale={1} color="#9a8050">
            Выйти из игры
          </BitmapText>
        </button>
      </FramedWindow>
      {forgotOpen && <ForgotPasswordDialog onClose={closeForgot} />}
    </div>
  );
}
