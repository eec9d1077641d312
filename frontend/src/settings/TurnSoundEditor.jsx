// The turn sound editor: the five karma tiers with their current sounds, and the edit of one
// piece cut out of the player's own file, rendered and encoded here and stored by the native
// side. Opened over the settings dialog; Russian only.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { getTurnSignal, getTurnSignalClip, getTurnSignalStandard, resetTurnSignal, setTurnSignal } from '../commands.js';
import { FramedWindow } from '../components/FramedWindow.jsx';
import Text from './Text.jsx';
import { createSoundDesk } from './sound_desk.js';
import {
  InitialPiece,
  LargestChosenFile,
  WaveColumns,
  WaveHeight,
  ZoomStep,
  base64ToBytes,
  bytesToBase64,
  columnOfTime,
  correctCut,
  cutSliderStep,
  encodeWav,
  formatSeconds,
  pieceSummary,
  renderPiece,
  timeAtOffset,
  waveCacheKey,
  wavePeaks,
  zoomView,
} from './turn_sound_audio.js';
import { Tiers, anyCustom, isCustom, tierRecord, tierStateText } from './turn_sound_tiers.js';
import './turn_sound_editor.css';

const Accept = '.wav,.ogg,.mp3,audio/wav,audio/ogg,audio/mpeg';
const GrabPixels = 8;
const DragPixels = 3;

const Colour = {
  text: '#e8d8b8',
  label: '#c0a060',
  muted: '#9a8050',
  button: '#2a1a08',
  error: '#e07050',
  waveOut: '#5a4a30',
  waveIn: '#c0a060',
  band: 'rgba(192,160,96,0.14)',
  marker: '#e8d8b8',
};

const errorText = (e) => (typeof e === 'string' ? e : (e?.message ?? String(e)));
const titleOf = (key) => Tiers.find((t) => t.key === key)?.title ?? key;

export default function TurnSoundEditor({ onClose, onChanged }) {
  const [tiers, setTiers] = useState(null);
  const [status, setStatus] = useState(null);
  const [busy, setBusy] = useState(false);
  const [edit, setEdit] = useState(null);

  const desk = useRef(null);
  const clips = useRef(new Map());
  const chooseFor = useRef(null);
  const fileInput = useRef(null);
  const alive = useRef(true);
  const editNow = useRef(null);
  useLayoutEffect(() => {
    editNow.current = edit;
  });

  const audio = () => (desk.current ??= createSoundDesk());
  // The parent's handlers may change identity on every render; the editor's life must not.
  const report = useRef(onChanged);
  const close = useRef(onClose);
  useLayoutEffect(() => {
    report.current = onChanged;
    close.current = onClose;
  });

  const readTiers = useCallback(async () => {
    try {
      const list = await getTurnSignal();
      if (!alive.current) return;
      setTiers(list);
      report.current?.(anyCustom(list));
    } catch (e) {
      if (alive.current) setStatus({ text: `Не прочитать настройку: ${errorText(e)}`, error: true });
    }
  }, []);

  useEffect(() => {
    alive.current = true;
    readTiers();
    const onKey = (e) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      close.current();
    };
    window.addEventListener('keydown', onKey, true);
    const cache = clips.current;
    return () => {
      alive.current = false;
      window.removeEventListener('keydown', onKey, true);
      desk.current?.close();
      desk.current = null;
      cache.clear();
    };
  }, [readTiers]);

  const play = (buffer, options) => audio().play(buffer, options).catch(() => {});

  function choose(key) {
    chooseFor.current = key;
    fileInput.current?.click();
  }

  async function chosen(e) {
    const file = e.target.files?.[0];
    const key = chooseFor.current;
    // Reset so that choosing the same file again still reports a change.
    e.target.value = '';
    if (!file || !key) return;
    if (file.size > LargestChosenFile) {
      setStatus({ text: `Файл больше ${LargestChosenFile / (1024 * 1024)} МБ`, error: true });
      return;
    }
    setBusy(true);
    setStatus(null);
    try {
      const sound = await audio().decode(await file.arrayBuffer());
      if (!alive.current) return;
      const d = sound.duration;
      const cut = correctCut(0, Math.min(d, InitialPiece), d, 'end');
      setEdit({ tier: key, fileName: file.name, sound, ...cut, gain: 1, speed: 1, viewStart: 0, viewEnd: d });
    } catch {
      if (alive.current) setStatus({ text: `Файл не читается как звук (${file.name})`, error: true });
    } finally {
      if (alive.current) setBusy(false);
    }
  }

  async function listen(key) {
    const custom = isCustom(tierRecord(tiers, key));
    const cacheKey = `${custom ? 'own' : 'std'}:${key}`;
    try {
      let buffer = clips.current.get(cacheKey);
      if (!buffer) {
        const text = custom ? await getTurnSignalClip({ tier: key }) : await getTurnSignalStandard({ tier: key });
        buffer = await audio().decode(base64ToBytes(text).buffer);
        if (!alive.current) return;
        clips.current.set(cacheKey, buffer);
      }
      await play(buffer);
    } catch (e) {
      if (alive.current) setStatus({ text: `Не проиграть звук ступени: ${errorText(e)}`, error: true });
    }
  }

  async function save() {
    const piece = edit;
    desk.current?.stop();
    setBusy(true);
    try {
      const samples = renderPiece(piece.sound, piece);
      const wavBase64 = bytesToBase64(encodeWav(samples, piece.sound.sampleRate));
      const seconds = await setTurnSignal({ tier: piece.tier, wavBase64 });
      if (!alive.current) return;
      clips.current.delete(`own:${piece.tier}`);
      setEdit(null);
      setStatus({ text: `Сохранено: ${titleOf(piece.tier)}, ${formatSeconds(Number(seconds))}`, error: false });
      readTiers();
    } catch (e) {
      if (alive.current) setStatus({ text: `Не сохранить: ${errorText(e)}`, error: true });
    } finally {
      if (alive.current) setBusy(false);
    }
  }

  async function reset(key) {
    desk.current?.stop();
    setBusy(true);
    try {
      await resetTurnSignal({ tier: key });
      if (!alive.current) return;
      clips.current.delete(`own:${key}`);
      setEdit((cur) => (cur?.tier === key ? null : cur));
      setStatus({ text: `${titleOf(key)}: стандартный звук`, error: false });
      readTiers();
    } catch (e) {
      if (alive.current) setStatus({ text: `Не сбросить: ${errorText(e)}`, error: true });
    } finally {
      if (alive.current) setBusy(false);
    }
  }

  const moveEdge = (edge, t) =>
    setEdit((cur) => {
      const cut = correctCut(edge === 'start' ? t : cur.start, edge === 'end' ? t : cur.end, cur.sound.duration, edge);
      return { ...cur, ...cut };
    });

  const zoom = (factor, centre) =>
    setEdit((cur) => {
      const view = zoomView(cur.viewStart, cur.viewEnd, cur.sound.duration, factor, centre);
      return { ...cur, viewStart: view.start, viewEnd: view.end };
    });

  function playPiece() {
    play(edit.sound, { offset: edit.start, duration: edit.end - edit.start, rate: edit.speed, gain: edit.gain });
  }

  function cancelEdit() {
    desk.current?.stop();
    setEdit(null);
  }

  return (
    <div className="modal-backdrop ts-backdrop" data-esc-own="" onClick={(e) => e.target === e.currentTarget && onClose()}>
      <FramedWindow title="Звук хода" width={760} className="ts-window">
        <div className="ts-head">
          <Text color={Colour.muted} wrap>
            Звук начала хода игра выбирает по карме Владыки. У каждой ступени свой звук.
          </Text>
        </div>
        {Tiers.map((t) => {
          const state = tierStateText(tiers, t.key);
          return (
            <div key={t.key} className={`ts-row gw-cell${edit?.tier === t.key ? ' ts-row-active' : ''}`} data-tier={t.key}>
              <div className="ts-text">
                <Text color={Colour.label}>{`${t.title}, ${t.range}`}</Text>
                <Text color={state.custom ? Colour.text : Colour.muted} wrap>{state.text}</Text>
              </div>
              <div className="ts-ctl">
                <Pill text="Слушать" disabled={busy} onClick={() => listen(t.key)} />
                <Pill text="Выбрать" disabled={busy} onClick={() => choose(t.key)} />
                <Pill text="Сбросить" disabled={busy || !state.custom} onClick={() => reset(t.key)} />
              </div>
            </div>
          );
        })}
        <input ref={fileInput} type="file" accept={Accept} hidden onChange={chosen} />
        {edit && (
          <PieceEditor
            edit={edit}
            editNow={editNow}
            busy={busy}
            onEdge={moveEdge}
            onZoom={zoom}
            onWhole={() => setEdit((cur) => ({ ...cur, viewStart: 0, viewEnd: cur.sound.duration }))}
            onGain={(gain) => setEdit((cur) => ({ ...cur, gain }))}
            onSpeed={(speed) => setEdit((cur) => ({ ...cur, speed }))}
            onNewPiece={(t) =>
              setEdit((cur) => ({ ...cur, ...correctCut(t, Math.min(cur.sound.duration, t + 0.1), cur.sound.duration, 'start') }))
            }
            onPlayFrom={(t) => {
              const cur = editNow.current;
              play(cur.sound, { offset: t, duration: cur.end - t, rate: cur.speed, gain: cur.gain });
            }}
            onPlayPiece={playPiece}
            onSave={save}
            onCancel={cancelEdit}
          />
        )}
        {status && (
          <div className="ts-status">
            <Text color={status.error ? Colour.error : Colour.text} wrap>{status.text}</Text>
          </div>
        )}
        <div className="ts-actions">
          <Pill text="Закрыть" onClick={onClose} />
        </div>
      </FramedWindow>
    </div>
  );
}

function Pill({ text, disabled, onClick }) {
  return (
    <button type="button" className="btn btn-pill ts-btn" aria-label={text} disabled={disabled} onClick={onClick}>
      <Text color={Colour.button}>{text}</Text>
    </button>
  );
}

function PieceEditor(props) {
  const { edit, busy } = props;
  const d = edit.sound.duration;
  const step = cutSliderStep(d);
  const summary = pieceSummary(edit.sound, edit);
  const title = Tiers.find((t) => t.key === edit.tier)?.title ?? edit.tier;
  return (
    <div className="ts-editor gw-cell">
      <div className="ts-editor-head">
        <Text color={Colour.label}>{`Кусок для ступени «${title}»`}</Text>
        <Text color={Colour.muted} wrap>{edit.fileName}</Text>
      </div>
      <Wave {...props} />
      <div className="ts-zoom">
        <Text color={Colour.muted}>{`Видно ${formatSeconds(edit.viewStart)} ... ${formatSeconds(edit.viewEnd)}`}</Text>
        <div className="ts-zoom-buttons">
          <Pill text="Крупнее" onClick={() => props.onZoom(1 / ZoomStep)} />
          <Pill text="Мельче" onClick={() => props.onZoom(ZoomStep)} />
          <Pill text="Весь трек" onClick={props.onWhole} />
        </div>
      </div>
      <Slider label="Начало" aria="Начало куска" min={0} max={d} step={step} value={edit.start}
        shown={formatSeconds(edit.start)} onChange={(v) => props.onEdge('start', v)} />
      <Slider label="Конец" aria="Конец куска" min={0} max={d} step={step} value={edit.end}
        shown={formatSeconds(edit.end)} onChange={(v) => props.onEdge('end', v)} />
      <Slider label="Громкость" aria="Громкость куска" min={0} max={200} step={5} value={Math.round(edit.gain * 100)}
        shown={`${Math.round(edit.gain * 100)}%`} onChange={(v) => props.onGain(v / 100)} />
      <Slider label="Скорость" aria="Скорость куска" min={50} max={200} step={5} value={Math.round(edit.speed * 100)}
        shown={`${edit.speed.toFixed(2)}x`} onChange={(v) => props.onSpeed(v / 100)} />
      <div className="ts-summary">
        <Text color={summary.tooLarge ? Colour.error : Colour.muted} wrap>{summary.text}</Text>
      </div>
      <div className="ts-actions">
        <Pill text="Слушать кусок" onClick={props.onPlayPiece} />
        <Pill text="Сохранить" disabled={busy || summary.tooLarge} onClick={props.onSave} />
        <Pill text="Отмена" disabled={busy} onClick={props.onCancel} />
      </div>
    </div>
  );
}

function Slider({ label, aria, min, max, step, value, shown, onChange }) {
  return (
    <div className="ts-slider">
      <Text color={Colour.label}>{label}</Text>
      <input type="range" className="settings-volume ts-range" aria-label={aria} min={min} max={max} step={step}
        value={value} onChange={(e) => onChange(Number(e.target.value))} />
      <Text color={Colour.text}>{shown}</Text>
    </div>
  );
}

function Wave({ edit, editNow, onEdge, onZoom, onNewPiece, onPlayFrom }) {
  const canvas = useRef(null);
  const peaks = useRef({ key: null, values: null });
  const press = useRef(null);

  // Peaks follow the file and the view only; cut changes just redraw.
  useEffect(() => {
    const { sound, fileName, viewStart, viewEnd, start, end } = edit;
    const key = waveCacheKey(fileName, sound, viewStart, viewEnd);
    if (peaks.current.key !== key) peaks.current = { key, values: wavePeaks(sound, viewStart, viewEnd) };
    const g = canvas.current?.getContext('2d');
    if (!g) return;
    const xs = columnOfTime(start, viewStart, viewEnd);
    const xe = columnOfTime(end, viewStart, viewEnd);
    g.clearRect(0, 0, WaveColumns, WaveHeight);
    g.fillStyle = Colour.band;
    g.fillRect(Math.max(0, xs), 0, Math.min(WaveColumns, xe) - Math.max(0, xs), WaveHeight);
    const values = peaks.current.values;
    for (let c = 0; c < WaveColumns; c++) {
      const h = Math.max(1, values[c] * 46);
      g.fillStyle = xs <= c && c <= xe ? Colour.waveIn : Colour.waveOut;
      g.fillRect(c, 48 - h, 1, 2 * h);
    }
    g.fillStyle = Colour.marker;
    if (xs >= 0 && xs <= WaveColumns) g.fillRect(Math.round(xs), 0, 2, WaveHeight);
    if (xe >= 0 && xe <= WaveColumns) g.fillRect(Math.round(xe) - 2, 0, 2, WaveHeight);
  }, [edit]);

  const timeAt = (clientX) => {
    const box = canvas.current.getBoundingClientRect();
    const cur = editNow.current;
    return timeAtOffset(clientX - box.left, box.width, cur.viewStart, cur.viewEnd);
  };

  // A native listener: React's wheel listener is passive and cannot keep the dialog from
  // scrolling under a zoom.
  useEffect(() => {
    const el = canvas.current;
    const onWheel = (e) => {
      e.preventDefault();
      onZoom(e.deltaY > 0 ? ZoomStep : 1 / ZoomStep, timeAt(e.clientX));
    };
    el.addEventListener('wheel', onWheel, { passive: false });
    return () => el.removeEventListener('wheel', onWheel);
  });

  function down(e) {
    if (e.button !== 0) return;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    const box = canvas.current.getBoundingClientRect();
    const cur = editNow.current;
    const screenX = (t) => box.left + (columnOfTime(t, cur.viewStart, cur.viewEnd) / WaveColumns) * box.width;
    let edge = 'end';
    if (Math.abs(e.clientX - screenX(cur.start)) <= GrabPixels) edge = 'start';
    else if (Math.abs(e.clientX - screenX(cur.end)) > GrabPixels) onNewPiece(timeAt(e.clientX));
    press.current = { edge, x: e.clientX, dragged: false };
  }

  function move(e) {
    const p = press.current;
    if (!p || !(e.buttons & 1)) return;
    if (Math.abs(e.clientX - p.x) > DragPixels) p.dragged = true;
    if (p.dragged) onEdge(p.edge, timeAt(e.clientX));
  }

  function up(e) {
    const p = press.current;
    press.current = null;
    if (!p || p.dragged) return;
    const t = timeAt(e.clientX);
    const cur = editNow.current;
    if (t >= cur.start && t <= cur.end) onPlayFrom(t);
  }

  return (
    <canvas ref={canvas} className="ts-wave" width={WaveColumns} height={WaveHeight}
      onPointerDown={down} onPointerMove={move} onPointerUp={up} onPointerCancel={up} />
  );
}
