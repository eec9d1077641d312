// What the frame (the application component) hands to the views: its state through
// useFrame(), and the operations below, callable from anywhere in the page.
import { createContext, useContext } from 'react';
import { nativeWindow, openUrl } from './bridge.js';
import { accountLogout, quitApp } from './commands.js';
import { closeMenu, pageLeaving, gameStarted as setGameStarted } from './registries.js';

export const FrameContext = createContext(null);

/**
 * The frame's state and setters as views see them:
 *   profile, setProfile, avatarList, herbList, avatarOverride, setAvatarOverride,
 *   account, setAccount, lobbyName, setLobbyName, netUp, mediaReady, uiLang, setUiLang,
 *   soundOn, setSoundOn, musicVolume, setMusicVolume, sfxVolume, setSfxVolume,
 *   hotkey, setHotkey, ownName(fallback), ownPeerId, ownAvatarPicture, avatarPictureOf(id),
 *   isDeveloper, frameState.
 */
export function useFrame() {
  const frame = useContext(FrameContext);
  if (!frame) throw new Error('useFrame outside the application component');
  return frame;
}

// The application component binds itself here while it is mounted.
let host = null;

export function bindFrameHost(h) {
  host = h;
  return () => {
    if (host === h) host = null;
  };
}

// Error window: replaces any text already shown.
export function showError(text) {
  host?.setErrorText(String(text));
}

// Info window.
export function showInfo(text) {
  host?.setInfoText(String(text));
}

// Opens a URL in the default browser; the caller decides what a failure means.
export function openLink(url) {
  return openUrl(url);
}

export function minimize() {
  closeMenu();
  return nativeWindow.minimize().catch((err) => console.error('[lobby] minimize failed: ' + err));
}

// A press on one of the lobby's drag regions: the window manager moves the window.
export function startWindowDrag() {
  return nativeWindow.startDrag().catch(() => {});
}

export function quit() {
  pageLeaving();
  return quitApp().catch(() => {});
}

// "Сменить аккаунт": the native side stops the lobby and forgets the stored token.
export async function signOut() {
  await accountLogout().catch(() => {});
  host?.accountReset();
}

// After every successful game start from the page.
export function gameStarted() {
  setGameStarted();
}

// Account reset listeners: the private-message state clears itself here.
const accountResetListeners = new Set();
export function onAccountReset(fn) {
  accountResetListeners.add(fn);
  return () => accountResetListeners.delete(fn);
}
export function notifyAccountReset() {
  for (const fn of Array.from(accountResetListeners)) fn();
}
