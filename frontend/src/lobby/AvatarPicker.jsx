// "Выберите аватар": every avatar in eight columns; a click chooses, a double click or
// "Выбрать" confirms.
import { useState } from 'react';
import { mediaPath } from '../media.js';

export default function AvatarPicker({ avatars, selectedId, onConfirm, onClose }) {
  const [chosen, setChosen] = useState(selectedId);
  return (
    <div className="avatar-picker-backdrop" onClick={onClose}>
      <div className="avatar-picker" role="dialog" aria-label="Выберите аватар" onClick={(e) => e.stopPropagation()}>
        <div className="avatar-picker-title">Выберите аватар</div>
        <div className="avatar-picker-grid">
          {avatars.map((a) => (
            <button
              key={a.id}
              type="button"
              className={a.id === chosen ? 'avatar-thumb avatar-thumb-on' : 'avatar-thumb'}
              aria-label={a.name}
              aria-pressed={a.id === chosen}
              style={{ backgroundImage: `url("${mediaPath(a.small || a.large)}")` }}
              onClick={() => setChosen(a.id)}
              onDoubleClick={() => onConfirm(a.id)}
            />
          ))}
        </div>
        <div className="avatar-picker-actions">
          <button type="button" className="btn btn-action" onClick={() => onConfirm(chosen)}>
            Выбрать
          </button>
          <button type="button" className="btn btn-action" onClick={onClose}>
            Отмена
          </button>
        </div>
      </div>
    </div>
  );
}
