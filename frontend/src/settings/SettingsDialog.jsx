// The settings dialog. The language, the volumes and the messages hotkey are the frame's
// state and come in as props; the dialog owns the display mode (its storage key), the game
// speed (the game's preference file, through native commands) and the turn sound summary.
import { useEffect, useRef, useState } from 'react';
import { getAnimSpeed, getTurnSignal, setAnimSpeed } from '../commands.js';
import PixelInput from '../components/PixelInput.jsx';
import { readDisplayMode, writeDisplayMode } from '../storage.js';
import { hotkeyLabel, uiText } from '../texts.js';
import Text from './Text.jsx';
import { DefaultSpeed, SpeedPresets, nearestPreset, speedFromField } from './game_speed.js';
import TurnSoundEditor from './TurnSoundEditor.jsx';
import { anyCustom } from './turn_sound_tiers.js';
import './settings_dialog.css';

// The rows the text table does not hold carry their own pairs.
const Own = {
  displayMode: { ru: 'Режим экрана', en: 'Display mode' },
  modes: [
    { ru: 'Окно', en: 'Window', tipRu: 'Окно 1024×768', tipEn: 'Window 1024×768' },
    {
      ru: 'Поля',
      en: 'Bars',
      tipRu: 'Полный экран, чёрные поля (без искажений)',
      tipEn: 'Fullscreen, black bars (no distortion)',
    },
    {
      ru: 'Растяжка',
      en: 'Stretch',
      tipRu: 'Полный экран, растянуть (искажает на не-4:3)',
      tipEn: 'Fullscreen, stretch (distorts non-4:3)',
    },
  ],
  speed: { ru: 'Скорость игры', en: 'Game speed' },
  speedSliderTip: {
    ru: 'Общая скорость игры (карта и бой). Больше вправо = быстрее.',
    en: 'Overall game speed (map and battle). Further right = faster.',
  },
  speedSliderAria: { ru: 'Скорость игры (пресет)', en: 'Game speed (preset)' },
  speedFieldTip: {
    ru: 'Общая скорость игры (карта и бой). Задержка кадра, мс: меньше = быстрее (1 = почти мгновенно, 40 = как ваниль)',
    en: 'Overall game speed (map and battle). Frame delay, ms: lower = faster (1 = near-instant, 40 = vanilla)',
  },
  speedFieldAria: { ru: 'Скорость игры, мс', en: 'Game speed, ms' },
  turnSound: { ru: 'Звук хода', en: 'Turn sound' },
  custom: { ru: 'Свой', en: 'Custom' },
  standard: { ru: 'Стандартный', en: 'Default' },
  setUp: { ru: 'Настроить', en: 'Set up' },
};

const Colour = { label: '#e8d8b8', value: '#c0a060', disabled: '#806848', button: '#2a1a08' };
const ModifierKeys = new Set(['Control', 'Shift', 'Alt', 'Meta']);

export default function SettingsDialog({
  uiLang,
  onUiLangChange,
  musicVolume,
  sfxVolume,
  onMusicVolumeChange,
  onSfxVolumeChange,
  msgHotkey,
  onMsgHotkeyChange,
  onClose,
}) {
  const lang = uiLang === 'en' ? 'en' : 'ru';
  const own = (pair) => pair[lang];
  const [displayMode, setDisplayMode] = useState(readDisplayMode);
  const [speed, setSpeed] = useState(DefaultSpeed);
  const [customSound, setCustomSound] = useState(null);
  const [awaiting, setAwaiting] = useState(false);
  const [editorOpen, setEditorOpen] = useState(false);
  // Commits read the speed the last edit left, which may not have rendered yet.
  const speedNow = useRef(DefaultSpeed);

  const changeSpeed = (ms) => {
    speedNow.current = ms;
    setSpeed(ms);
  };

  useEffect(() => {
    let open = true;
    getAnimSpeed()
      .then((ms) => open && changeSpeed(ms))
      .catch(() => {});
    getTurnSignal()
      .then((list) => open && setCustomSound(anyCustom(list)))
      .catch(() => {});
    return () => {
      open = false;
    };
  }, []);

  const hotkeyChange = useRef(onMsgHotkeyChange);
  useEffect(() => {
    hotkeyChange.current = onMsgHotkeyChange;
  });

  useEffect(() => {
    if (!awaiting) return undefined;
    const onKey = (e) => {
      e.preventDefault();
      e.stopPropagation();
      if (e.key === 'Escape') {
        setAwaiting(false);
        return;
      }
      if (ModifierKeys.has(e.key)) return;
      setAwaiting(false);
      hotkeyChange.current({ code: e.code, ctrl: e.ctrlKey, shift: e.shiftKey, alt: e.altKey });
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [awaiting]);

  const commitSpeed = () => {
    setAnimSpeed({ value: speedNow.current }).catch((e) => console.warn('[lobby] set anim speed failed:', e));
  };

  const chooseMode = (mode) => {
    writeDisplayMode(mode);
    setDisplayMode(mode);
  };

  const preset = nearestPreset(speed);
  const soundSummary = customSound === null ? '' : own(customSound ? Own.custom : Own.standard);

  return (
    <>
      <div className="modal-backdrop" onClick={onClose}>
        <div className="modal settings-modal" role="dialog" onClick={(e) => e.stopPropagation()}>
          <div className="settings-title">
            <Text color={Colour.value} scale={2}>{uiText('settings.title', lang)}</Text>
          </div>

          <Row label={uiText('settings.uilang', lang)}>
            <div className="lang-toggle">
              {['ru', 'en'].map((l) => (
                <Pill key={l} text={l.toUpperCase()} active={lang === l} onClick={() => onUiLangChange(l)} />
              ))}
            </div>
          </Row>

          <VolumeRow label={uiText('settings.volume_music', lang)} value={musicVolume} onChange={onMusicVolumeChange} />
          <VolumeRow label={uiText('settings.volume_sfx', lang)} value={sfxVolume} onChange={onSfxVolumeChange} />

          <Row label={uiText('settings.gamelang', lang)} labelColour={Colour.disabled} disabled>
            <div className="lang-toggle">
              <Pill text="RU" disabled />
              <Pill text="EN" disabled />
            </div>
          </Row>

          <Row label={uiText('settings.hotkey_messages', lang)}>
            <button
              type="button"
              className={`hotkey-btn${awaiting ? ' capturing' : ''}`}
              aria-label={uiText('settings.hotkey_change', lang)}
              onClick={() => setAwaiting((a) => !a)}
            >
              <Text color={Colour.value}>{awaiting ? uiText('settings.hotkey_press', lang) : hotkeyLabel(msgHotkey)}</Text>
            </button>
          </Row>

          <Row label={own(Own.displayMode)}>
            <div className="lang-toggle">
              {Own.modes.map((m, mode) => (
                <Pill
                  key={mode}
                  text={own(m)}
                  tip={lang === 'ru' ? m.tipRu : m.tipEn}
                  active={displayMode === mode}
                  onClick={() => chooseMode(mode)}
                />
              ))}
            </div>
          </Row>

          <Row label={own(Own.speed)}>
            <div className="settings-volume-ctl">
              <input
                type="range"
                className="settings-volume"
                min={0}
                max={SpeedPresets.length - 1}
                step={1}
                value={preset}
                data-tip={own(Own.speedSliderTip)}
                aria-label={own(Own.speedSliderAria)}
                onChange={(e) => changeSpeed(SpeedPresets[Number(e.target.value)].ms)}
                onPointerUp={commitSpeed}
                onKeyUp={commitSpeed}
              />
              <PixelInput
                type="number"
                align="center"
                className="settings-speed-ms"
                min={1}
                max={40}
                step={1}
                value={speed}
                data-tip={own(Own.speedFieldTip)}
                aria-label={own(Own.speedFieldAria)}
                onChange={(e) => changeSpeed(speedFromField(e.target.value))}
                onBlur={commitSpeed}
              />
              <div className="settings-volume-val">
                <Text color={Colour.value}>{own(SpeedPresets[preset])}</Text>
              </div>
            </div>
          </Row>

          <Row label={own(Own.turnSound)}>
            <div className="settings-volume-ctl">
              <div className="settings-volume-val">
                <Text color={Colour.value}>{soundSummary}</Text>
              </div>
              <Pill text={own(Own.setUp)} onClick={() => setEditorOpen(true)} />
            </div>
          </Row>

          <div className="settings-actions">
            <button type="button" className="btn btn-action" aria-label={uiText('common.close', lang)} onClick={onClose}>
              <Text color={Colour.button}>{uiText('common.close', lang)}</Text>
            </button>
          </div>
        </div>
      </div>
      {editorOpen && <TurnSoundEditor onClose={() => setEditorOpen(false)} onChanged={setCustomSound} />}
    </>
  );
}

function Row({ label, labelColour = Colour.label, disabled = false, children }) {
  return (
    <div className={`settings-row${disabled ? ' settings-row-disabled' : ''}`}>
      <Text color={labelColour}>{label}</Text>
      {children}
    </div>
  );
}

function Pill({ text, active = false, disabled = false, tip, onClick }) {
  return (
    <button
      type="button"
      className={`lang-pill${active ? ' active' : ''}`}
      aria-label={text}
      aria-pressed={active}
      disabled={disabled}
      data-tip={tip}
      onClick={onClick}
    >
      <Text color={active ? 'var(--gold-bright)' : 'var(--cream)'}>{text}</Text>
    </button>
  );
}

function VolumeRow({ label, value, onChange }) {
  const percent = Math.round(value * 100);
  return (
    <Row label={label}>
      <div className="settings-volume-ctl">
        <input
          type="range"
          className="settings-volume"
          min={0}
          max={100}
          step={1}
          value={percent}
          aria-label={label}
          onChange={(e) => onChange(Number(e.target.value) / 100)}
        />
        <div className="settings-volume-val">
          <Text color={Colour.value}>{`${percent}%`}</Text>
        </div>
      </div>
    </Row>
  );
}
