// Holds the settings dialog's open state for the frame: the lobby menu opens it through the
// lobby action "settings", Escape closes it as its row of the Escape order, and every opening
// mounts the dialog afresh.
import { useEffect, useState } from 'react';
import { useFrame } from '../frame.js';
import { registerLobbyAction } from '../lobby/lobby_actions.js';
import { useEscapeRow } from '../registries.js';
import SettingsDialog from './SettingsDialog.jsx';

export default function SettingsHost() {
  const f = useFrame();
  const [open, setOpen] = useState(false);
  useEscapeRow('settings', open, () => setOpen(false));
  useEffect(() => registerLobbyAction('settings', () => setOpen(true)), []);
  if (!open) return null;
  return (
    <SettingsDialog
      uiLang={f.uiLang}
      onUiLangChange={f.setUiLang}
      musicVolume={f.musicVolume}
      sfxVolume={f.sfxVolume}
      onMusicVolumeChange={f.setMusicVolume}
      onSfxVolumeChange={f.setSfxVolume}
      msgHotkey={f.hotkey}
      onMsgHotkeyChange={f.setHotkey}
      onClose={() => setOpen(false)}
    />
  );
}
