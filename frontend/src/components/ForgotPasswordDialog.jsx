// How to get a new password: contact the administrator. Closed by its button, a click on
// its backdrop or Escape (which the frame leaves to it: "data-esc-own").
import { useEffect, useRef, useState } from 'react';
import { SupportHandle, SupportLink, SupportText } from '../build_settings.js';
import { openLink } from '../frame.js';
import BitmapText from './BitmapText.jsx';
import { FramedWindow } from './FramedWindow.jsx';

const CopiedMs = 1500;

export default function ForgotPasswordDialog({ onClose }) {
  const close = useRef(null);
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    close.current?.focus();
    const onKey = (e) => {
      if (e.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);
  useEffect(() => {
    if (!copied) return undefined;
    const id = setTimeout(() => setCopied(false), CopiedMs);
    return () => clearTimeout(id);
  }, [copied]);

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(SupportText);
      setCopied(true);
    } catch {
      // No clipboard: nothing to show.
    }
  };
  const contactLabel = copied ? 'Скопировано' : SupportText;

  return (
    <div className="login-backdrop auth-forgot-backdrop" data-esc-own="" onClick={onClose}>
      <FramedWindow title="Восстановление пароля" width={440}>
        <BitmapText scale={1} color="#e8d8b8" className="bitmap-wrap">
          Напишите администратору: укажите логин или почту аккаунта. Он выдаст временный пароль, его можно сменить после входа.
        </BitmapText>
        <div className="auth-contact gw-cell">
          <BitmapText scale={1} color="#c0a060">
            Telegram
          </BitmapText>
          <button type="button" className="btn btn-pill" aria-label={SupportHandle} onClick={() => openLink(SupportLink).catch(() => {})}>
            <BitmapText scale={1} color="#2a1a08">
              {SupportHandle}
            </BitmapText>
          </button>
        </div>
        <div className="auth-contact gw-cell">
          <BitmapText scale={1} color="#c0a060">
            Discord
          </BitmapText>
          <button type="button" className="btn btn-pill" aria-label={contactLabel} onClick={copy}>
            <BitmapText scale={1} color="#2a1a08">
              {contactLabel}
            </BitmapText>
          </button>
        </div>
        <button ref={close} type="button" className="btn btn-action auth-submit" aria-label="Закрыть" onClick={onClose}>
          <BitmapText scale={1} color="#2a1a08">
            Закрыть
          </BitmapText>
        </button>
      </FramedWindow>
    </div>
  );
}
