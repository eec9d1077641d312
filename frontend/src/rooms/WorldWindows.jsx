// The two world windows of a room: the world settings window (map type, ten landscape
// sliders, the border picture) and the world template window. Every change goes out as it
// is made, merged into the room's whole settings.
import { useState } from 'react';
import { openLink } from '../frame.js';
import { FramedWindow } from '../components/FramedWindow.jsx';
import { readMapBorders, writeMapBorders } from '../storage.js';
import windowPicture from '../assets/art/window.png';
import sliderThumb from '../assets/art/slider-thumb.png';
import listPlaque from '../assets/art/listplaque.png';
import btnAccept from '../assets/art/btn-accept.png';
import btnCancel from '../assets/art/btn-cancel.png';
import btnDefault from '../assets/art/btn-default.png';
import border0 from '../assets/art/border-0.png';
import border1 from '../assets/art/border-1.png';
import border2 from '../assets/art/border-2.png';
import border3 from '../assets/art/border-3.png';
import { patchSettings } from './room_flows.js';
import { AmountLabels, LandscapeKeys, NeutralLabels, PageDefaults, completeSettings, mapTypeLabel, flipMapType } from './settings_model.js';
import { worldTemplates } from './templates.js';
import { Arrow, Dark, Gold, Light, Muted, Txt } from './widgets.jsx';

const Borders = [border0, border1, border2, border3];
const ColumnX = [127, 331, 535];
const TrackX = [50, 254, 458];
const rowY = (r) => ({ title: 55 + 74 * r, value: 81 + 74 * r, track: 101 + 74 * r });

// [key, title, column, row]
const Sliders = [
  ['map_isles', 'Острова / Озёра', 0, 1],
  ['map_dissolve', 'Смешение земель', 0, 2],
  ['map_water', 'Вода', 1, 0],
  ['map_forest', 'Леса', 1, 1],
  ['map_hill', 'Горы / Холмы', 1, 2],
  ['map_swamp', 'Болота', 1, 3],
  ['map_population', 'Населённость', 2, 0],
  ['map_neutrals', 'Сила нейтралов', 2, 1],
  ['map_resource', 'Ресурсы', 2, 2],
  ['map_site', 'Особые места', 2, 3],
];

// The value under the pointer: 0..4 over the 129 px between the first and the last mark.
export const sliderValue = (x, left) => Math.min(4, Math.max(0, Math.round(((x - left - 5.5) / 129) * 4)));

function Centered({ x, y, children }) {
  return (
    <div className="ws-centered" style={{ left: x, top: y }}>
      {children}
    </div>
  );
}

function Slider({ x, y, value, disabled, label, onValue }) {
  const set = (e) => {
    const rect = e.currentTarget.getBoundingClientRect();
    onValue(sliderValue(e.clientX, rect.left));
  };
  return (
    <>
      {Number.isInteger(value) && value >= 0 && value <= 4 && (
        <img className="ws-thumb" src={sliderThumb} alt="" draggable={false} style={{ left: x + (value * 129) / 4, top: y }} />
      )}
      <div
        className={disabled ? 'ws-slider ws-disabled' : 'ws-slider'}
        role="slider"
        aria-label={label}
        aria-valuemin={0}
        aria-valuemax={4}
        aria-valuenow={value}
        aria-disabled={disabled}
        style={{ left: x, top: y - 4 }}
        onPointerDown={(e) => {
          if (disabled || e.button !== 0) return;
          e.currentTarget.setPointerCapture?.(e.pointerId);
          set(e);
        }}
        onPointerMove={(e) => {
          if (!disabled && (e.buttons & 1) === 1) set(e);
        }}
      />
    </>
  );
}

function PictureButton({ x, label, picture, disabled, onClick }) {
  const [hint, setHint] = useState(false);
  return (
    <>
      <button
        type="button"
        className="pic-btn ws-pic-btn"
        aria-label={label}
        disabled={disabled}
        style={{ left: x, top: 336 }}
        onPointerEnter={() => setHint(true)}
        onPointerLeave={() => setHint(false)}
        onClick={onClick}
      >
        <img src={picture} alt="" draggable={false} />
      </button>
      {hint && (
        <div className="ws-hint" style={{ left: x + 25, top: 314 }}>
          <Txt color={Light}>{label}</Txt>
        </div>
      )}
    </>
  );
}

export function WorldSettings({ room, host, onClose }) {
  const s = completeSettings(room.settings);
  const loaded = Boolean(s.load_save);
  const editable = host && !loaded;
  const [border, setBorder] = useState(() => readMapBorders(Number.isInteger(room.settings?.map_borders) ? room.settings.map_borders : 0));
  const send = (patch) => {
    if (editable) patchSettings(room, patch);
  };
  const stepBorder = (d) => {
    const next = (((border + d) % 4) + 4) % 4;
    setBorder(next);
    writeMapBorders(next);
  };
  const valueText = (key, v) => {
    const list = key === 'map_neutrals' ? NeutralLabels : AmountLabels;
    return Number.isInteger(v) && list[v] !== undefined ? list[v] : '?';
  };
  const r0 = rowY(0);
  const r3 = rowY(3);
  return (
    <div className="modal-backdrop" onClick={onClose}>
      <div
        className="world-settings"
        role="dialog"
        aria-label="Настройки мира"
        style={{ backgroundImage: `url("${windowPicture}")` }}
        onClick={(e) => e.stopPropagation()}
      >
        <Centered x={328} y={14}>
          <Txt color={Dark}>{loaded ? 'Настройки мира (из сейва)' : 'Настройки мира'}</Txt>
        </Centered>
        <Centered x={ColumnX[0]} y={r0.title}>
          <Txt color={Dark}>Тип карты</Txt>
        </Centered>
        <Centered x={ColumnX[0]} y={r0.value}>
          <Txt color={Gold}>{mapTypeLabel(s.map_type)}</Txt>
        </Centered>
        {[34, 200].map((x, i) => (
          <Arrow
            key={x}
            dir={i === 0 ? -1 : 1}
            label={`Тип карты: ${i === 0 ? 'назад' : 'вперёд'}`}
            className="ws-arrow"
            disabled={!editable}
            style={{ left: x, top: 70 }}
            onClick={() => send({ map_type: flipMapType(s.map_type) })}
          />
        ))}
        {Sliders.map(([key, title, col, row]) => {
          const y = rowY(row);
          return (
            <div key={key}>
              <Centered x={ColumnX[col]} y={y.title}>
                <Txt color={Dark}>{title}</Txt>
              </Centered>
              <Centered x={ColumnX[col]} y={y.value}>
                <Txt color={Gold}>{valueText(key, s[key])}</Txt>
              </Centered>
              <Slider x={TrackX[col]} y={y.track} value={s[key]} disabled={!editable} label={title} onValue={(v) => send({ [key]: v })} />
            </div>
          );
        })}
        <Centered x={ColumnX[0]} y={r3.title}>
          <Txt color={Dark}>Границы</Txt>
        </Centered>
        <img className="ws-border" src={Borders[border] ?? Borders[0]} alt="" draggable={false} style={{ left: 96, top: 300 }} />
        {[72, 153].map((x, i) => (
          <Arrow
            key={x}
            dir={i === 0 ? -1 : 1}
            label={`Границы: ${i === 0 ? 'назад' : 'вперёд'}`}
            className="ws-arrow"
            disabled={loaded}
            style={{ left: x, top: 300 }}
            onClick={() => stepBorder(i === 0 ? -1 : 1)}
          />
        ))}
        <PictureButton
          x={239}
          label="По умолчанию"
          picture={btnDefault}
          disabled={!editable}
          onClick={() => {
            send({ ...Object.fromEntries(LandscapeKeys.map((k) => [k, PageDefaults[k]])), map_type: PageDefaults.map_type });
            if (editable) {
              setBorder(PageDefaults.map_borders);
              writeMapBorders(PageDefaults.map_borders);
            }
          }}
        />
        <PictureButton x={305} label="Отмена" picture={btnCancel} onClick={onClose} />
        <PictureButton x={370} label="Принять" picture={btnAccept} onClick={onClose} />
      </div>
    </div>
  );
}

export function WorldTemplate({ room, host, onClose }) {
  const list = worldTemplates();
  const s = completeSettings(room.settings);
  const loaded = Boolean(s.load_save);
  const editable = host && !loaded;
  const roomId = Number.isInteger(s.world_template) ? s.world_template : 0;
  const [viewed, setViewed] = useState(() => (list.some((t) => t.id === roomId) ? roomId : list[0]?.id));
  const tpl = list.find((t) => t.id === viewed) ?? null;
  const note = loaded
    ? 'Мир берётся из сохранения.'
    : host
      ? viewed === roomId
        ? 'Этот шаблон уже выбран для партии.'
        : ''
      : 'Шаблон выбирает хозяин комнаты.';
  const choose = () => {
    patchSettings(room, { world_template: viewed }, '[lobby] world_template update failed:');
    onClose();
  };
  return (
    <div className="modal-backdrop" onClick={onClose}>
      <FramedWindow title={loaded ? 'Шаблон мира (из сохранения)' : 'Шаблон мира'} width={960} className="world-template">
        <div className="wt-main">
          <div className="wt-plaques">
            {list.map((t) => {
              const cls = ['wt-plaque', t.id === viewed && 'wt-viewed', t.id === roomId && 'wt-chosen'].filter(Boolean).join(' ');
              return (
                <button
                  key={t.id}
                  type="button"
                  className={cls}
                  aria-label={t.name}
                  aria-pressed={t.id === viewed}
                  style={{ backgroundImage: `url("${listPlaque}")` }}
                  onClick={() => setViewed(t.id)}
                >
                  <Txt color={t.id === viewed ? Dark : '#4a3418'}>{t.name}</Txt>
                </button>
              );
            })}
          </div>
          <div className="wt-picture">
            {tpl?.picture ? <img src={tpl.picture} alt="" draggable={false} /> : <Txt color={Muted}>Нет картинки</Txt>}
          </div>
          <div className="wt-text">
            <div className="wt-head">
              <Txt scale={2} color={Gold}>
                {tpl?.name ?? ''}
              </Txt>
              {tpl?.changes && (
                <button
                  type="button"
                  aria-label="Изменения"
                  className="wt-changes"
                  onClick={() => openLink(tpl.changes).catch((err) => console.error('[lobby] open changes url failed:', err))}
                >
                  <Txt color={Gold}>Изменения</Txt>
                </button>
              )}
            </div>
            <div className="wt-description">
              {tpl && tpl.description.length === 0 && <Txt color={Light}>Описание пока не написано.</Txt>}
              {tpl?.description.map((p, i) => (
                <p key={i}>
                  <Txt color={Light} wrap>
                    {p}
                  </Txt>
                </p>
              ))}
            </div>
          </div>
        </div>
        <div className="wt-footer">
          <div className="wt-note">
            <Txt color="#9a8050">{note}</Txt>
          </div>
          <div className="wt-buttons">
            {editable && viewed !== roomId && (
              <button type="button" aria-label="Выбрать" className="btn btn-pill" onClick={choose}>
                <Txt color={Dark}>Выбрать</Txt>
              </button>
            )}
            <button type="button" aria-label="Закрыть" className="btn btn-pill" onClick={onClose}>
              <Txt color={Dark}>Закрыть</Txt>
            </button>
          </div>
        </div>
      </FramedWindow>
    </div>
  );
}
