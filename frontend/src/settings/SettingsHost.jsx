// Holds the settings dialog's open state for the frame: the lobby menu opens it through
// openSettings(), Escape closes it as its row of the Escape order, and every opening mounts
// the dialog afresh.
import { useEffect, useState } from 'react';
import { useFrame } from '../frame.js';
import { useEscapeRow } from '../registries.js';
import SettingsDialog from './SettingsDialog.jsx';

let opener = null;

// The settings dialog's open operation; does nothing while no host is mounted.
export const openSettings = () => opener?.();

export default function SettingsHost() {
  const f = useFrame();
  const [open, setOpen] = useState(false);
  useEscapeRow('settings', open, () => setOpen(false));
  useEffect(() => {
    const fn = () => setOpen(true);
    opener = fn;
    return () => {
      if (opener === fn) opener = null;
    };
  }, []);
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
