// The update overlay (the start-up update run), the update toast and the forced-update
// overlay (the availability poll).
import { uiText } from '../texts.js';
import BitmapText from './BitmapText.jsx';

const MiB = 1048576;
const Text = '#e8d8b8';
const Gold = '#c0a060';
const Muted = '#806848';
const Label = '#2a1a08';

// Whole percent of a download, halves upward; the running file counts by its bytes.
export function downloadPercent({ current = 0, total = 0, bytes_done = 0, bytes_total = 0 }) {
  if (!(total > 0)) return 0;
  const part = bytes_total > 0 ? Math.min(1, (bytes_done || 0) / bytes_total) : 0;
  return Math.floor(((current + part) / total) * 100 + 0.5);
}

export function downloadCounter(p) {
  return `${(p.current ?? 0) + 1} / ${p.total}  (${downloadPercent(p)}%)`;
}

// "12.5 / 40.0 MB", only for a file above 4 MiB.
export function megabyteLine({ bytes_done = 0, bytes_total = 0 }) {
  if (!(bytes_total > 4 * MiB)) return null;
  return `${((bytes_done || 0) / MiB).toFixed(1)} / ${(bytes_total / MiB).toFixed(1)} MB`;
}

export function updateTitle(phase) {
  if (phase === 'error') return 'Ошибка обновления';
  if (phase === 'launcher') return 'Обновление лаунчера, перезапуск…';
  return 'Обновление игры…';
}

export function UpdateOverlay({ progress }) {
  const download = progress.phase === 'download' && progress.total > 0;
  const mb = download ? megabyteLine(progress) : null;
  return (
    <div className="update-overlay" role="status">
      <BitmapText scale={2} color={Text}>
        {updateTitle(progress.phase)}
      </BitmapText>
      {download && (
        <>
          <BitmapText scale={1} color={Gold}>
            {downloadCounter(progress)}
          </BitmapText>
          <div className="update-bar">
            <div className="update-bar-fill" style={{ width: `${downloadPercent(progress)}%` }} />
          </div>
          {mb && (
            <BitmapText scale={1} color={Muted}>
              {mb}
            </BitmapText>
          )}
        </>
      )}
      {progress.phase === 'error' && (
        <BitmapText scale={1} color={Muted}>
          Можно играть на текущей версии
        </BitmapText>
      )}
    </div>
  );
}

export function UpdateToast({ lang, onRestart }) {
  const label = uiText('update.restart', lang);
  return (
    <div className="update-toast">
      <BitmapText scale={1} color={Text}>
        {uiText('update.available', lang)}
      </BitmapText>
      <button type="button" className="btn btn-pill" aria-label={label} onClick={onRestart}>
        <BitmapText scale={1} color={Label}>
          {label}
        </BitmapText>
      </button>
    </div>
  );
}

export function ForceUpdateOverlay({ lang, seconds, onRestart }) {
  const label = uiText('update.now', lang);
  return (
    <div className="force-update-overlay">
      <BitmapText scale={2} color={Text}>
        {`${uiText('update.forced', lang)} ${seconds}`}
      </BitmapText>
      <button type="button" className="btn btn-action" aria-label={label} onClick={onRestart}>
        <BitmapText scale={1} color={Label}>
          {label}
        </BitmapText>
      </button>
    </div>
  );
}
