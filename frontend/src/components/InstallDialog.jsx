// Asks once where the game is to live. No cancel: the update run waits for it.
import { useState } from 'react';
import { pickInstallFolder, setInstallRoot } from '../commands.js';
import { uiText } from '../texts.js';
import BitmapText from './BitmapText.jsx';
import PixelInput from './PixelInput.jsx';

export default function InstallDialog({ lang, path, onPath, onSettled, onError }) {
  const [busy, setBusy] = useState(false);
  const hint = uiText('install.hint', lang);
  const browse = async () => {
    try {
      const chosen = await pickInstallFolder();
      if (typeof chosen === 'string' && chosen !== '') onPath(chosen);
    } catch {
      // The picker failing changes nothing.
    }
  };
  const confirm = async () => {
    if (path.trim() === '' || busy) return;
    setBusy(true);
    try {
      await setInstallRoot({ path });
      onSettled();
    } catch (err) {
      onError(err);
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="modal-backdrop install-backdrop">
      <div className="modal install-modal" role="dialog" aria-label={uiText('install.title', lang)}>
        <div className="install-title">
          <BitmapText scale={2} color="#c0a060">
            {uiText('install.title', lang)}
          </BitmapText>
        </div>
        <div className="install-hint">
          <BitmapText scale={1} color="#e8d8b8">
            {hint}
          </BitmapText>
        </div>
        <div className="install-path-row">
          <div className="install-path-field">
            <PixelInput
              className="input install-path-input"
              value={path}
              aria-label={hint}
              onChange={(e) => onPath(e.target.value)}
            />
          </div>
          <button type="button" className="btn btn-pill" aria-label={uiText('install.browse', lang)} onClick={browse}>
            <BitmapText scale={1} color="#2a1a08">
              {uiText('install.browse', lang)}
            </BitmapText>
          </button>
        </div>
        <button
          type="button"
          className="btn btn-action install-confirm"
          aria-label={uiText('install.confirm', lang)}
          disabled={path.trim() === ''}
          onClick={confirm}
        >
          <BitmapText scale={1} color="#2a1a08">
            {uiText('install.confirm', lang)}
          </BitmapText>
        </button>
      </div>
    </div>
  );
}
