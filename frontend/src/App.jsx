// The application component: the page's state (profile, account, lobby name, install and
// update gating, the frame's windows), the lobby entry, and which view and overlays show.
// Start-up and teardown live in boot.js; views get data and actions through useFrame().
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { attachFrame, detachFrame, isCurrentBoot, bootGeneration, lobbyNameChanged, restart, runAccountCheck, startUpdateRun } from './boot.js';
import { isDeveloperAccount } from './build_settings.js';
import { lobbyStart } from './commands.js';
import { firstViewShown } from './first_frame.js';
import { FrameContext, bindFrameHost, notifyAccountReset, quit } from './frame.js';
import { useLobby } from './lobby_store.js';
import { avatarPicture } from './media.js';
import {
  readHotkeyMessages,
  readMusicVolume,
  readSfxVolume,
  readSoundOn,
  readUiLang,
  writeHotkeyMessages,
  writeMusicVolume,
  writeSfxVolume,
  writeSoundOn,
  writeUiLang,
} from './storage.js';
import { useEscapeRow } from './registries.js';
import LobbyScreen from './lobby/LobbyScreen.jsx';
import SettingsHost from './settings/SettingsHost.jsx';
import LoadingSplash from './components/LoadingSplash.jsx';
import LoginWindow from './components/LoginWindow.jsx';
import { ErrorWindow, InfoWindow } from './components/MessageWindows.jsx';
import NetBanner from './components/NetBanner.jsx';
import Tooltip from './components/Tooltip.jsx';
import InstallDialog from './components/InstallDialog.jsx';
import { ForceUpdateOverlay, UpdateOverlay, UpdateToast } from './components/UpdateScreens.jsx';

// Frame states, the first matching row wins.
export function frameStateOf({ profile, accountCheckDone, account, entering, lobbyName, self }) {
  if (!profile) return 'loading-profile';
  if (accountCheckDone && !account) return 'signed-out';
  if (!accountCheckDone) return 'checking-account';
  if (entering) return 'entering';
  if (!lobbyName) return 'waiting-entry';
  if (!self) return 'connecting';
  return 'lobby';
}

const SplashLines = {
  'loading-profile': 'Загрузка профиля...',
  'signed-out': '...',
  'checking-account': '...',
  entering: 'Вход в аккаунт...',
  'waiting-entry': '...',
  connecting: 'Подключение к лобби...',
};

export default function App() {
  const [profile, setProfile] = useState(null);
  const [avatarList, setAvatarList] = useState([]);
  const [herbList, setHerbList] = useState([]);
  const [avatarOverride, setAvatarOverride] = useState(null);
  const [account, setAccount] = useState(null);
  const [accountCheckDone, setAccountCheckDone] = useState(false);
  const [accountNote, setAccountNote] = useState(null);
  const [lobbyName, setLobbyName] = useState(null);
  const [entering, setEntering] = useState(false);
  const [netUp, setNetUp] = useState(true);
  const [installSettled, setInstallSettled] = useState(false);
  const [installDialog, setInstallDialog] = useState(null); // {path} while open
  const [updateProgress, setUpdateProgress] = useState(null);
  const [mediaReady, setMediaReady] = useState(false);
  const [errorText, setErrorText] = useState(null);
  const [infoText, setInfoText] = useState(null);
  const [updateNotice, setUpdateNotice] = useState(null);
  const [countdown, setCountdown] = useState(null);
  const [uiLang, setUiLangState] = useState(readUiLang);
  const [soundOn, setSoundOnState] = useState(readSoundOn);
  const [musicVolume, setMusicVolumeState] = useState(readMusicVolume);
  const [sfxVolume, setSfxVolumeState] = useState(readSfxVolume);
  const [hotkey, setHotkeyState] = useState(readHotkeyMessages);
  const self = useLobby((s) => s.self);

  const hotkeyRef = useRef(hotkey);
  hotkeyRef.current = hotkey;
  const startValues = useRef({ uiLang, soundOn, musicVolume, sfxVolume });

  const accountReset = useCallback(() => {
    notifyAccountReset();
    setNetUp(true);
    setLobbyName(null);
    setAccount(null);
  }, []);

  // The interface boot.js drives; every member is stable.
  const sink = useMemo(
    () => ({
      getHotkey: () => hotkeyRef.current,
      writeStartSettings: () => {
        const v = startValues.current;
        writeSoundOn(v.soundOn);
        writeMusicVolume(v.musicVolume);
        writeSfxVolume(v.sfxVolume);
        writeUiLang(v.uiLang);
      },
      setProfileLoad: (p, avatars, herbs) => {
        setProfile(p);
        setAvatarList(avatars);
        setHerbList(herbs);
      },
      setAccountNote,
      finishAccountCheck: (acc, note) => {
        setAccount(acc);
        if (note !== null) setAccountNote(note);
        setAccountCheckDone(true);
      },
      openInstallDialog: (root) => setInstallDialog({ path: root }),
      setInstallSettled: () => setInstallSettled(true),
      setUpdateProgress,
      setMediaReady: () => setMediaReady(true),
      setUpdateNotice: (n) => setUpdateNotice((old) => old ?? n),
      setCountdown,
      setNetUp,
      setErrorText,
      setInfoText,
      accountReset,
    }),
    [accountReset],
  );

  useEffect(() => {
    attachFrame(sink);
    const unbind = bindFrameHost(sink);
    return () => {
      unbind();
      detachFrame();
    };
  }, [sink]);

  useEffect(() => {
    if (installSettled) startUpdateRun();
  }, [installSettled]);

  // Lobby entry: whenever an account is known, no lobby name is set and the avatars are in.
  const entryGuard = useRef(false);
  useEffect(() => {
    if (!account || lobbyName !== null || avatarList.length === 0 || entryGuard.current) return;
    entryGuard.current = true;
    setEntering(true);
    const gen = bootGeneration();
    const nick = account.nick;
    lobbyStart({ nickname: nick, avatarIds: avatarList.map((a) => a.id) })
      .then(
        (p) => {
          if (!isCurrentBoot(gen)) return;
          if (p) {
            setProfile(p);
            setAvatarOverride(p.avatarId);
          }
          setLobbyName(nick);
        },
        (err) => {
          if (!isCurrentBoot(gen)) return;
          console.error('[lobby] lobby_start failed:', err);
          setErrorText(String(err));
          setAccount(null);
        },
      )
      .finally(() => {
        entryGuard.current = false;
        setEntering(false);
      });
  }, [account, lobbyName, avatarList]);

  useEffect(() => {
    lobbyNameChanged(lobbyName);
  }, [lobbyName]);

  const setUiLang = useCallback((lang) => {
    const v = lang === 'en' ? 'en' : 'ru';
    writeUiLang(v);
    setUiLangState(v);
  }, []);
  const setSoundOn = useCallback((on) => {
    writeSoundOn(!!on);
    setSoundOnState(!!on);
  }, []);
  const setMusicVolume = useCallback((v) => {
    writeMusicVolume(v);
    setMusicVolumeState(readMusicVolume());
  }, []);
  const setSfxVolume = useCallback((v) => {
    writeSfxVolume(v);
    setSfxVolumeState(readSfxVolume());
  }, []);
  const setHotkey = useCallback((hk) => {
    writeHotkeyMessages(hk);
    setHotkeyState(readHotkeyMessages());
  }, []);

  useEscapeRow('error_window', errorText !== null, () => setErrorText(null));
  useEscapeRow('info_window', infoText !== null, () => setInfoText(null));

  const frameState = frameStateOf({ profile, accountCheckDone, account, entering, lobbyName, self });
  const ownPeerId = self?.peer_id ?? null;

  const frame = useMemo(() => {
    const avatarPictureOf = (id) => avatarPicture(avatarList, id);
    return {
      frameState,
      profile,
      setProfile,
      avatarList,
      herbList,
      avatarOverride,
      setAvatarOverride,
      account,
      setAccount,
      lobbyName,
      setLobbyName,
      netUp,
      mediaReady,
      uiLang,
      setUiLang,
      soundOn,
      setSoundOn,
      musicVolume,
      setMusicVolume,
      sfxVolume,
      setSfxVolume,
      hotkey,
      setHotkey,
      ownName: (fallback = 'Player') => lobbyName ?? profile?.name ?? fallback,
      ownPeerId,
      avatarPictureOf,
      ownAvatarPicture: avatarPictureOf(avatarOverride ?? profile?.avatarId ?? ''),
      isDeveloper: isDeveloperAccount(account),
    };
    // mediaReady is listed so that every picture URL is made again once the media base is set.
  }, [frameState, profile, avatarList, herbList, avatarOverride, account, lobbyName, netUp, mediaReady, uiLang, setUiLang, soundOn, setSoundOn, musicVolume, setMusicVolume, sfxVolume, setSfxVolume, hotkey, setHotkey, ownPeerId]);

  // The first view a player gets is on the page once the sign-in check has answered.
  useLayoutEffect(() => {
    if (accountCheckDone) firstViewShown();
  }, [accountCheckDone]);

  const splash = frameState !== 'lobby';
  const showLogin = accountCheckDone && !account;

  return (
    <FrameContext.Provider value={frame}>
      <div className="app-root" data-frame-state={frameState}>
        <LobbyScreen />
        <SettingsHost />
        {splash && <LoadingSplash line={SplashLines[frameState]} />}
        {showLogin && (
          <LoginWindow
            offlineNote={accountNote}
            onRetry={runAccountCheck}
            onQuit={quit}
            onAuthed={(acc) => {
              setAccountNote(null);
              setAccount(acc);
            }}
          />
        )}
        {lobbyName && self && !netUp && <NetBanner />}
        {updateNotice && !updateNotice.force && <UpdateToast lang={uiLang} onRestart={restart} />}
        {updateNotice?.force && countdown !== null && (
          <ForceUpdateOverlay lang={uiLang} seconds={countdown} onRestart={restart} />
        )}
        {updateProgress && updateProgress.phase !== 'done' && <UpdateOverlay progress={updateProgress} />}
        {installDialog && (
          <InstallDialog
            lang={uiLang}
            path={installDialog.path}
            onPath={(path) => setInstallDialog({ path })}
            onSettled={() => {
              setInstallDialog(null);
              setInstallSettled(true);
            }}
            onError={(text) => setErrorText(String(text))}
          />
        )}
        {errorText !== null && <ErrorWindow text={errorText} onClose={() => setErrorText(null)} />}
        {infoText !== null && <InfoWindow text={infoText} onClose={() => setInfoText(null)} />}
        <Tooltip />
      </div>
    </FrameContext.Provider>
  );
}
