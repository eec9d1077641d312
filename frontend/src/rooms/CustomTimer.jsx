// "Свой таймер": three fields in minutes with arrows, the rounded total, and "Применить",
// which stores the timer and sends it. It takes Escape itself (data-esc-own), so the room
// screen behind it stays.
import { useEffect, useState } from 'react';
import { FramedWindow } from '../components/FramedWindow.jsx';
import PixelInput from '../components/PixelInput.jsx';
import { writeTurnClockCustom } from '../storage.js';
import { clamp, CustomRanges, minutesToClock, readMinutesField, timerText, typedMinutes } from './settings_model.js';
import { Arrow, Dark, Light, Muted, Txt } from './widgets.jsx';

const Rows = [
  ['base', 'Банк на партию', 'Время на старте партии.'],
  ['turn', 'Прибавка за ход', 'Добавляется каждый ход.'],
  ['battle', 'Прибавка на бой', 'Добавляется на бой со стражей.'],
];

const minutesOf = (sec) => String(Number((sec / 60).toFixed(2)));

export default function CustomTimer({ clock, onApply, onClose }) {
  const [fields, setFields] = useState(() => ({
    base: minutesOf(clock.base),
    turn: minutesOf(clock.turn),
    battle: minutesOf(clock.battle),
  }));
  const read = (row) => readMinutesField(fields[row], clock[row] / 60, row);
  const total = { base: minutesToClock(read('base')), turn: minutesToClock(read('turn')), battle: minutesToClock(read('battle')) };

  useEffect(() => {
    const onKey = (e) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);

  const stepRow = (row, dir) => {
    const [lo, hi] = CustomRanges[row];
    const sec = minutesToClock(clamp(read(row) + dir, lo, hi));
    setFields((f) => ({ ...f, [row]: minutesOf(sec) }));
  };
  const apply = () => {
    writeTurnClockCustom(total);
    onApply(total);
  };

  return (
    <div className="modal-backdrop room-subdialog-backdrop" data-esc-own="" onClick={onClose}>
      <FramedWindow title="Свой таймер" width={580} className="custom-timer">
        {Rows.map(([row, title, hint]) => (
          <div key={row} className="custom-timer-row">
            <div className="custom-timer-texts">
              <Txt color={Light}>{title}</Txt>
              <Txt color={Muted}>{hint}</Txt>
            </div>
            <div className="custom-timer-controls">
              <Arrow dir={-1} label="Меньше" onClick={() => stepRow(row, -1)} />
              <div className="custom-timer-field">
                <PixelInput
                  className="input"
                  align="center"
                  inputMode="decimal"
                  maxLength={6}
                  aria-label={`${title}, минут`}
                  value={fields[row]}
                  onChange={(e) => setFields((f) => ({ ...f, [row]: typedMinutes(e.target.value) }))}
                  onKeyDown={(e) => {
                    if (e.key === 'Enter') {
                      e.preventDefault();
                      apply();
                    }
                  }}
                />
              </div>
              <Arrow dir={1} label="Больше" onClick={() => stepRow(row, 1)} />
              <Txt color={Muted}>мин</Txt>
            </div>
          </div>
        ))}
        <div className="custom-timer-row">
          <Txt color={Muted}>Итог, банк / ход / бой:</Txt>
          <Txt color={Light}>{timerText(total)}</Txt>
        </div>
        <div className="room-dialog-buttons">
          <button type="button" aria-label="Применить" className="btn btn-pill" onClick={apply}>
            <Txt color={Dark}>Применить</Txt>
          </button>
          <button type="button" aria-label="Отмена" className="btn btn-pill" onClick={onClose}>
            <Txt color={Dark}>Отмена</Txt>
          </button>
        </div>
      </FramedWindow>
    </div>
  );
}
