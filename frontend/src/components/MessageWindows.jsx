// The error window and the info window: any view's two message boxes.
import { useEffect, useRef } from 'react';
import BitmapText from './BitmapText.jsx';

function MessageWindow({ title, text, wrap, onClose }) {
  const ok = useRef(null);
  useEffect(() => ok.current?.focus(), []);
  return (
    <div className="error-modal-backdrop" onClick={onClose}>
      <div className="error-modal" role="alertdialog" aria-label={title} onClick={(e) => e.stopPropagation()}>
        <div className="error-modal-title">
          <BitmapText scale={2} color="#c0a060">
            {title}
          </BitmapText>
        </div>
        {wrap ? (
          // Line breaks of the text stay line breaks; each line wraps on its own.
          <div className="error-modal-body">
            {String(text).split(/\r?\n/).map((line, i) => (
              <div key={i} className="error-modal-line">
                <BitmapText scale={1} color="#e8d8b8" className="bitmap-wrap">
                  {line}
                </BitmapText>
              </div>
            ))}
          </div>
        ) : (
          <div className="error-modal-body error-modal-body-line">
            <BitmapText scale={1} color="#e8d8b8">
              {text}
            </BitmapText>
          </div>
        )}
        <button ref={ok} type="button" className="btn btn-action error-modal-close" aria-label="OK" onClick={onClose}>
          <BitmapText scale={1} color="#2a1a08">
            OK
          </BitmapText>
        </button>
      </div>
    </div>
  );
}

export function ErrorWindow({ text, onClose }) {
  return <MessageWindow title="Ошибка" text={text} wrap onClose={onClose} />;
}

export function InfoWindow({ text, onClose }) {
  return <MessageWindow title="Vormu Talisbern" text={text} wrap={false} onClose={onClose} />;
}
