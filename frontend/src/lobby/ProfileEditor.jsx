// "Данные игрока": name, land, flag (two colours and a sign), difficulty and avatar, laid
// on the parchment's 428 × 648 grid. A changed name goes to the account server first.
import { useEffect, useState } from 'react';
import { updateProfile } from '../commands.js';
import { entryById, mediaPath } from '../media.js';
import BitmapText from '../components/BitmapText.jsx';
import PixelInput from '../components/PixelInput.jsx';
import AvatarPicker from './AvatarPicker.jsx';
import { gridPlace } from './design_grid.js';
import HerbEmblem from './HerbEmblem.jsx';
import {
  canSave,
  difficultyName,
  editorFields,
  flagColor,
  isRename,
  profilePatch,
  stepAvatar,
  stepIndex,
} from './profile_rules.js';

const at = gridPlace(428, 648);

function Arrow({ x, y, w, h, mirror, label, onClick }) {
  return (
    <button
      type="button"
      className={mirror ? 'pm-layer pm-arrow pm-arrow-mirror' : 'pm-layer pm-arrow'}
      style={at(x, y, w, h)}
      aria-label={label}
      onClick={onClick}
    />
  );
}

export default function ProfileEditor({ profile, avatars, herbSigns, validateNick, onSaved, onClose }) {
  const [fields, setFields] = useState(() => editorFields(profile, avatars));
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState(null);
  const [picker, setPicker] = useState(false);

  useEffect(() => {
    setFields(editorFields(profile, avatars));
  }, [profile, avatars]);

  const set = (patch) => setFields((f) => ({ ...f, ...patch }));
  const signCount = Math.max(1, herbSigns.length);
  const stepColor = (key, s) => set({ [key]: stepIndex(fields[key], s, 16) });
  const stepSign = (s) => set({ flagSign: stepIndex(fields.flagSign, s, signCount) });
  const stepDifficulty = (s) => set({ difficulty: stepIndex(fields.difficulty, s, 7) });
  const avatar = avatars.length ? entryById(avatars, fields.avatarId) : null;
  const sign = entryById(herbSigns, fields.flagSign) ?? null;
  const emblem = { color1: fields.flagColor1, color2: fields.flagColor2, sign };
  const enabled = canSave(fields, profile, saving);
  const diffName = difficultyName(fields.difficulty);

  const save = async () => {
    if (!canSave(fields, profile, saving)) return;
    const rename = isRename(fields, profile);
    setSaving(true);
    setError(null);
    try {
      if (rename) {
        const refusal = await validateNick(fields.name.trim());
        if (refusal) {
          setError(refusal);
          return;
        }
      }
      let saved;
      try {
        saved = await updateProfile({ patch: profilePatch(fields) });
      } catch (err) {
        setError(String(err));
        return;
      }
      await onSaved(saved, { renamed: rename });
      onClose();
    } finally {
      setSaving(false);
    }
  };

  return (
    <>
    <div className="profile-modal-backdrop" onClick={onClose}>
      <div
        className="profile-modal"
        role="dialog"
        aria-label="Данные игрока"
        onClick={(e) => e.stopPropagation()}
        style={{ backgroundImage: 'url("/figma/profile/parchment.png")' }}
      >
        <div className="pm-layer pm-title" style={at(80, 33, 268, 28)}>
          <BitmapText scale={1} color="#1a0500">
            Данные игрока
          </BitmapText>
        </div>
        {[
          ['name', 86, 'Имя'],
          ['landName', 143, 'Название владения'],
        ].map(([key, y, label]) => (
          <div key={key} className="pm-layer pm-field" style={at(45, y, 339, 38)}>
            <PixelInput
              align="center"
              color="#f0d8a8"
              value={fields[key]}
              maxLength={20}
              spellCheck={false}
              aria-label={label}
              onChange={(e) => set({ [key]: e.target.value })}
            />
          </div>
        ))}
        <Arrow x={24} y={219} w={25} h={45} label="color1 prev" onClick={() => stepColor('flagColor1', -1)} />
        <div className="pm-layer pm-swatch" style={{ ...at(58, 224, 32, 32), background: flagColor(fields.flagColor1) }} />
        <Arrow x={104} y={219} w={25} h={45} mirror label="color1 next" onClick={() => stepColor('flagColor1', 1)} />
        <Arrow x={136} y={219} w={25} h={45} label="sign prev" onClick={() => stepSign(-1)} />
        <div className="pm-layer" style={at(189, 212, 50, 58)}>
          <HerbEmblem {...emblem} />
        </div>
        <Arrow x={269} y={219} w={25} h={45} mirror label="sign next" onClick={() => stepSign(1)} />
        <Arrow x={304} y={219} w={25} h={45} label="color2 prev" onClick={() => stepColor('flagColor2', -1)} />
        <div className="pm-layer pm-swatch" style={{ ...at(339, 224, 32, 32), background: flagColor(fields.flagColor2) }} />
        <Arrow x={384} y={219} w={25} h={45} mirror label="color2 next" onClick={() => stepColor('flagColor2', 1)} />
        <Arrow x={80} y={288} w={22} h={30} label="difficulty prev" onClick={() => stepDifficulty(-1)} />
        <button
          type="button"
          className="pm-layer pm-subtitle pm-subtitle-btn"
          style={at(140, 289, 148, 28)}
          aria-label={'Сложность: ' + diffName}
          onClick={(e) => stepDifficulty(e.shiftKey ? -1 : 1)}
          onContextMenu={(e) => {
            e.preventDefault();
            stepDifficulty(-1);
          }}
          onWheel={(e) => stepDifficulty(e.deltaY > 0 ? 1 : -1)}
        >
          <BitmapText scale={1} color="#1a0500">
            {diffName}
          </BitmapText>
        </button>
        <Arrow x={326} y={288} w={22} h={30} mirror label="difficulty next" onClick={() => stepDifficulty(1)} />
        <div className="pm-layer" style={at(37, 333, 50, 58)}>
          <HerbEmblem {...emblem} />
        </div>
        <div className="pm-layer" style={at(342, 333, 50, 58)}>
          <HerbEmblem {...emblem} />
        </div>
        <button
          type="button"
          className="pm-layer pm-portrait"
          style={{ ...at(114, 333, 202, 230), backgroundImage: avatar ? `url("${mediaPath(avatar.large)}")` : 'none' }}
          aria-label="Сменить аватар"
          onClick={() => setPicker(true)}
        >
          <span className="pm-portrait-caption">Сменить</span>
        </button>
        <Arrow x={58} y={404} w={37} h={66} label="Предыдущий аватар" onClick={() => set({ avatarId: stepAvatar(avatars, fields.avatarId, -1) })} />
        <Arrow x={337} y={404} w={37} h={66} mirror label="Следующий аватар" onClick={() => set({ avatarId: stepAvatar(avatars, fields.avatarId, 1) })} />
        <button
          type="button"
          className="pm-layer pm-button pm-btn-cancel"
          style={{ ...at(16, 583, 79, 50), backgroundImage: 'url("/figma/profile/btn_accept.png")' }}
          aria-label="Отмена"
          onClick={onClose}
        />
        <button
          type="button"
          className="pm-layer pm-button pm-btn-save"
          style={{ ...at(330, 586, 79, 47), backgroundImage: 'url("/figma/profile/btn_back.png")' }}
          aria-label={saving ? 'Сохранение...' : 'Сохранить'}
          disabled={!enabled}
          onClick={save}
        />
        {error && (
          <div className="pm-error" role="alert">
            <BitmapText scale={1} color="#e8d8b8" className="bitmap-wrap">
              {error}
            </BitmapText>
          </div>
        )}
      </div>
    </div>
      {picker && (
        <AvatarPicker
          avatars={avatars}
          selectedId={fields.avatarId}
          onConfirm={(id) => {
            set({ avatarId: id });
            setPicker(false);
          }}
          onClose={() => setPicker(false)}
        />
      )}
    </>
  );
}
