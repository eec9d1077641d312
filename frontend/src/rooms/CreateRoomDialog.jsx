// The dialog that names a new room; the load dialog uses it to name a continued game.
import { useEffect, useRef, useState } from 'react';
import PixelInput from '../components/PixelInput.jsx';
import { cutUnits } from '../lobby/chat_rules.js';
import { TitleLimit } from './saves_rules.js';
import { Dark, Gold, Light, Txt } from './widgets.jsx';

export const defaultRoomTitle = (ownName) => cutUnits(`${ownName || 'Player'}'s game`, TitleLimit);
export const titleAccepted = (text) => {
  const t = String(text).trim();
  return t.length >= 1 && t.length <= TitleLimit;
};

export default function CreateRoomDialog({ title, hint, confirmLabel, cancelLabel, initial, sub, onConfirm, onCancel }) {
  const [text, setText] = useState(() => cutUnits(initial, TitleLimit));
  const field = useRef(null);
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);
  const ok = titleAccepted(text);
  const confirm = () => {
    if (ok) onConfirm(text.trim());
  };
  return (
    <div
      className={sub ? 'modal-backdrop room-subdialog-backdrop' : 'modal-backdrop'}
      onClick={(e) => {
        e.stopPropagation();
        onCancel();
      }}
    >
      <div className="modal create-room" role="dialog" aria-label={title} onClick={(e) => e.stopPropagation()}>
        <Txt scale={2} color={Gold}>
          {title}
        </Txt>
        <div className="create-room-hint">
          <Txt color={Light}>{hint}</Txt>
        </div>
        <PixelInput
          className="input"
          inputRef={field}
          value={text}
          maxLength={TitleLimit}
          aria-label={hint}
          spellCheck={false}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              confirm();
            }
          }}
        />
        <div className="room-dialog-buttons">
          <button type="button" aria-label={confirmLabel} className="btn btn-pill" disabled={!ok} onClick={confirm}>
            <Txt color={Dark}>{confirmLabel}</Txt>
          </button>
          <button type="button" aria-label={cancelLabel} className="btn btn-pill" onClick={onCancel}>
            <Txt color={Dark}>{cancelLabel}</Txt>
          </button>
        </div>
      </div>
    </div>
  );
}
