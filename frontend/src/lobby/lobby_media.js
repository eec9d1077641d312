// The lobby's music, band pictures, marble overlay and short sounds, run for as long as the
// lobby screen is mounted. Everything is released on unmount (strict mode mounts twice).
import { useEffect, useRef, useState } from 'react';
import { afterFirstFrame } from '../first_frame.js';
import { mediaPath } from '../media.js';
import { onGameStarted, onVisibilityChange } from '../registries.js';
import { readMarbleSettings, readSfxVolume, readSoundOn } from '../storage.js';
import { MusicEngine } from './music.js';
import { pixelRatio, watchPixelRatio } from './pixel_ratio.js';
import {
  BackgroundFadeMs,
  BackgroundPeriodMs,
  Backgrounds,
  ClickPath,
  ClickTargets,
  MarbleNaturalSize,
  NotificationPath,
  UnmeasuredWidth,
  clickVolume,
  fadeKeyframes,
  marbleBackingScale,
  marblePicture,
  marbleTiles,
  nextBackground,
  notificationVolume,
  randomIndex,
  roomLineLook,
} from './scenery.js';

// The sound settings the notification reads, kept by the lobby screen.
const sound = { on: readSoundOn(), sfx: readSfxVolume() };

function playOnce(player) {
  try {
    const r = player.play();
    if (r && typeof r.catch === 'function') r.catch(() => {});
  } catch {
    // refused: nothing to do
  }
}

// The notification sound, from the media base of this moment, in one media element for the
// page's life: an element made for each sound would be one more for the collector and, in the
// web view, one more media session each. A sound asked for while one plays is the same sound:
// a burst of letters sounds once.
let notification = null;
export function playNotification() {
  const volume = notificationVolume(sound.on, sound.sfx);
  if (volume === null || typeof Audio === 'undefined') return;
  if (notification && notification.getAttribute('src') && !notification.paused && !notification.ended) return;
  if (!notification) {
    notification = new Audio();
    // A sound that has ended gives its media pipeline back at once: left to the collector, the
    // pipeline's threads keep part of a core busy while the lobby idles after a letter.
    const release = () => {
      if (!notification.getAttribute('src')) return;
      notification.removeAttribute('src');
      notification.load();
    };
    notification.addEventListener('ended', release);
    notification.addEventListener('error', release);
  }
  notification.src = mediaPath(NotificationPath);
  notification.volume = volume;
  playOnce(notification);
}

const isVisible = () => typeof document === 'undefined' || document.visibilityState !== 'hidden';

export function useMusic({ soundOn, musicVolume, mediaReady }) {
  const engineRef = useRef(null);
  const levelRef = useRef({ soundOn, musicVolume });
  levelRef.current = { soundOn, musicVolume };

  useEffect(() => {
    const engine = new MusicEngine({
      createPlayer: () => new Audio(),
      mediaPath,
      now: () => performance.now(),
      frame: (cb) => requestAnimationFrame(cb),
      cancelFrame: (id) => cancelAnimationFrame(id),
      setTimer: (cb, ms) => setTimeout(cb, ms),
      clearTimer: (id) => clearTimeout(id),
      random: Math.random,
    });
    engineRef.current = engine;
    // A track's load builds a media pipeline, which holds the page's thread for a while (on a
    // first start, while the media framework scans its plug-ins): the music begins once the
    // first view has drawn its first frames.
    let live = true;
    afterFirstFrame().then(() => {
      if (live) engine.start({ ...levelRef.current, visible: isVisible() });
    });
    // A press before the music has started (a quick click into the login window) retries
    // nothing: the listener stays for the first press that finds a track.
    const firstPress = () => {
      if (engine.retry()) window.removeEventListener('pointerdown', firstPress, true);
    };
    window.addEventListener('pointerdown', firstPress, true);
    const offGame = onGameStarted(() => engine.gameStarted());
    const offVisible = onVisibilityChange((visible) => engine.setLevel({ ...levelRef.current, visible }));
    return () => {
      live = false;
      window.removeEventListener('pointerdown', firstPress, true);
      offGame();
      offVisible();
      engine.stop();
      engineRef.current = null;
    };
  }, []);

  useEffect(() => {
    engineRef.current?.setLevel({ soundOn, musicVolume, visible: isVisible() });
  }, [soundOn, musicVolume]);

  useEffect(() => {
    if (mediaReady) engineRef.current?.mediaReady();
  }, [mediaReady]);
}

// The click sound on buttons, links, room rows and player rows; one loaded player, played
// from its start for each click, loaded again whenever the switch changes. Its first load waits for the
// first view's first frames, as the music's does.
export function useClickSound({ soundOn, sfxVolume }) {
  const playerRef = useRef(null);
  const levelRef = useRef({ soundOn, sfxVolume });
  levelRef.current = { soundOn, sfxVolume };
  useEffect(() => {
    sound.on = soundOn;
    sound.sfx = sfxVolume;
  }, [soundOn, sfxVolume]);

  useEffect(() => {
    let p = null;
    let live = true;
    afterFirstFrame().then(() => {
      if (!live) return;
      p = new Audio();
      p.preload = 'auto';
      p.src = mediaPath(ClickPath);
      playerRef.current = p;
    });
    return () => {
      live = false;
      if (!p) return;
      p.removeAttribute('src');
      p.load();
      if (playerRef.current === p) playerRef.current = null;
    };
  }, [soundOn]);

  useEffect(() => {
    const onClick = (e) => {
      const t = e.target;
      if (!(t instanceof Element) || !t.closest(ClickTargets)) return;
      const volume = clickVolume(levelRef.current.soundOn, levelRef.current.sfxVolume);
      if (volume === null || !playerRef.current) return;
      const p = playerRef.current;
      p.volume = volume;
      p.currentTime = 0;
      playOnce(p);
    };
    document.addEventListener('click', onClick, true);
    return () => document.removeEventListener('click', onClick, true);
  }, []);
}

// A notification for new lines from another member of the room we are in online, once in
// RoomLineSoundGapMs at most: a member's flood of lines (or a busy room) sounds like one line
// every few seconds, where a sound for each would start a media pipeline each.
export const RoomLineSoundGapMs = 3000;
export function useRoomLineSound({ roomChat, rooms, selfPeerId, soundOn }) {
  const seenRef = useRef(new Map());
  const rangRef = useRef(-Infinity);
  useEffect(() => {
    if (!selfPeerId) return;
    const look = roomLineLook(seenRef.current, roomChat, rooms, selfPeerId);
    seenRef.current = look.seen;
    if (!look.ring) return;
    const now = performance.now();
    if (now - rangRef.current < RoomLineSoundGapMs) return;
    rangRef.current = now;
    playNotification();
  }, [roomChat, rooms, selfPeerId, soundOn]);
}

function measure(src, onDone) {
  const img = new Image();
  let live = true;
  img.onload = () => live && onDone(img.naturalWidth, img.naturalHeight);
  img.onerror = () => live && onDone(0, 0);
  img.src = src;
  return () => {
    live = false;
    img.onload = img.onerror = null;
  };
}

// Band pictures: a random start, a new one every 45 s (never the same twice in a row), the
// outgoing one fading for 2 s. The next picture is drawn when the current one comes in, so the
// band can ready it between fades. Widths are measured at start and at media ready; a picture
// that fails counts as 1920 px wide and is measured again the next time it comes up.
export function useBackgrounds(mediaReady) {
  const [shown, setShown] = useState(() => {
    const current = randomIndex(Backgrounds.length);
    return { current, next: nextBackground(current) };
  });
  const { current, next } = shown;
  const [outgoing, setOutgoing] = useState(null);
  // The outgoing picture's fade: `start` is when it began on the page's clock
  // (performance.now()), taken by whichever comes first once it is on the page, the timer that
  // ends it or the layer that shows it.
  const [fade, setFade] = useState(null);
  const [widths, setWidths] = useState(() => new Map());
  const failedRef = useRef(new Set());
  const cancelsRef = useRef([]);

  const measureOne = (i) => {
    cancelsRef.current.push(
      measure(mediaPath(Backgrounds[i].src), (w) => {
        if (w > 0) failedRef.current.delete(i);
        else failedRef.current.add(i);
        setWidths((m) => new Map(m).set(i, w > 0 ? w : UnmeasuredWidth));
      }),
    );
  };

  useEffect(() => {
    Backgrounds.forEach((_, i) => measureOne(i));
    const cancels = cancelsRef;
    return () => {
      for (const c of cancels.current) c();
      cancels.current = [];
    };
  }, [mediaReady]);

  useEffect(() => {
    const id = setTimeout(() => {
      setOutgoing(current);
      setFade({ start: null });
      setShown({ current: next, next: nextBackground(next) });
    }, BackgroundPeriodMs);
    return () => clearTimeout(id);
  }, [current, next]);

  useEffect(() => {
    if (outgoing === null) return undefined;
    if (fade) fade.start ??= performance.now();
    const id = setTimeout(() => setOutgoing(null), BackgroundFadeMs);
    return () => clearTimeout(id);
  }, [outgoing, fade]);

  useEffect(() => {
    if (failedRef.current.has(current)) measureOne(current);
  }, [current]);

  return { current, next, outgoing, fade, widths };
}

// The outgoing band picture's fade: the style sheet's 2 s ease, its opacity changed only at
// the fade's steps (each change repaints the band), the same steps the band's canvas shows. The layer also takes a fade over from the
// band's canvas in its middle (at a new size the canvas cannot show), so it goes on from the
// time since the fade's start (useBackgrounds' `fade`) and ends when the fade does. Where the
// page cannot animate from script the style sheet's own animation runs, set back as far.
export function fadeOutLayer(el, fade) {
  if (!el) return;
  const now = performance.now();
  if (fade) fade.start ??= now;
  const elapsed = fade ? Math.max(0, Math.min(BackgroundFadeMs, now - fade.start)) : 0;
  if (typeof el.animate !== 'function') {
    el.style.animationDelay = `${-elapsed}ms`;
    return;
  }
  for (const a of el.getAnimations?.() ?? []) a.cancel();
  const a = el.animate(fadeKeyframes(), { duration: BackgroundFadeMs, fill: 'forwards' });
  a.currentTime = elapsed;
}

// The marble overlay: settings read once, the picture measured at start and at media ready.
export function useMarble(mediaReady) {
  const [settings] = useState(readMarbleSettings);
  const [natural, setNatural] = useState({ size: MarbleNaturalSize, measured: false });
  const src = marblePicture(settings.variant);
  useEffect(
    () =>
      measure(mediaPath(src), (w, h) => {
        if (w > 0 && h > 0) setNatural({ size: { width: w, height: h }, measured: true });
      }),
    [src, mediaReady],
  );
  return { settings, natural: natural.size, measured: natural.measured, url: mediaPath(src) };
}

// The marble drawn once into two canvases at its layer's size, where the layer's CSS background
// would show it, again only when that size or the device pixel ratio changes: `underRef` from
// the top to the band's lower edge, at the device pixel ratio, and `restRef` below it. Every step
// of the band's fade repaints what lies under the band, and a picture scaled at each repaint
// cost a fifth of a step, a store coarser than the screen scaled up a quarter of a frame at a
// ratio of 2: the part under the band is copied pixel for pixel instead, and the rest, which no
// step repaints, keeps no more pixels than the picture shows there (marbleBackingScale). True
// once drawn; until then, and for a picture that cannot be loaded or is tiled too finely, the
// layer keeps its own background.
export function useMarblePicture(underRef, restRef, src, settings) {
  const [drawn, setDrawn] = useState(false);
  useEffect(() => {
    const parts = [underRef.current, restRef.current];
    const box = parts[0]?.parentElement;
    const contexts = parts.map((c) => c?.getContext?.('2d'));
    if (!box || !contexts.every(Boolean) || typeof Image === 'undefined') return undefined;
    const img = new Image();
    let live = true;
    let drawnAt = '';
    let watch = null;
    let unwatchRatio = null;
    const draw = () => {
      const width = box.clientWidth;
      const height = box.clientHeight;
      if (!width || !height) return;
      const natural = { width: img.naturalWidth, height: img.naturalHeight };
      const tiles = marbleTiles(settings, natural, { width, height });
      if (!tiles) return;
      const ratio = pixelRatio();
      const band = box.parentElement?.querySelector(':scope > .hero');
      const edge = band ? Math.round(band.getBoundingClientRect().bottom - box.getBoundingClientRect().top) : 0;
      const split = Math.min(height, Math.max(0, edge));
      const at = `${width}x${height}@${ratio}/${split}`;
      if (at === drawnAt) return;
      drawnAt = at;
      const pieces = [
        [0, split, ratio],
        [split, height - split, marbleBackingScale(tiles, natural, ratio)],
      ];
      pieces.forEach(([top, rows, scale], k) => {
        const canvas = parts[k];
        const g = contexts[k];
        canvas.style.top = `${top}px`;
        canvas.style.height = `${rows}px`;
        canvas.width = Math.max(1, Math.round(width * scale));
        canvas.height = Math.max(1, Math.round(rows * scale));
        g.imageSmoothingEnabled = true;
        g.imageSmoothingQuality = 'high';
        for (const t of tiles) g.drawImage(img, t.x * scale, (t.y - top) * scale, t.width * scale, t.height * scale);
      });
      setDrawn(true);
    };
    img.onload = () => {
      if (!live || !img.naturalWidth || !img.naturalHeight) return;
      draw();
      if (typeof ResizeObserver !== 'undefined') {
        watch = new ResizeObserver(draw);
        watch.observe(box);
      }
      unwatchRatio = watchPixelRatio(draw);
    };
    img.src = src;
    return () => {
      live = false;
      img.onload = null;
      watch?.disconnect();
      unwatchRatio?.();
      setDrawn(false);
    };
  }, [underRef, restRef, src, settings]);
  return drawn;
}
