// The turn sound editor's audio work that needs no browser: the cut rules, the wave peaks,
// the zoom, rendering a piece to one channel, its WAV bytes, base64 both ways and the texts
// of times and sizes. A decoded sound is anything shaped like an AudioBuffer
// (sampleRate, length, duration, numberOfChannels, getChannelData).

export const ShortestPiece = 0.1;
export const InitialPiece = 3;
export const LargestChosenFile = 30 * 1024 * 1024;
// The native side refuses a larger WAV.
export const LargestWav = 4_000_000;
export const WavHeaderBytes = 44;
export const FadeSeconds = 0.005;
export const WaveColumns = 560;
export const WaveHeight = 96;
export const ZoomStep = 1.6;
export const NarrowestView = 0.05;
export const GainRange = { min: 0, max: 2 };
export const SpeedRange = { min: 0.5, max: 2 };

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

// Keeps a cut inside the sound and at least the shortest piece long, moving the edge that was
// not touched when the touched one runs into it.
export function correctCut(start, end, duration, moved) {
  const m = Math.min(ShortestPiece, duration);
  let s = clamp(start, 0, duration);
  let e = clamp(end, 0, duration);
  if (moved === 'start') {
    s = Math.min(s, duration - m);
    if (e - s < m) e = s + m;
  } else {
    e = Math.max(e, m);
    if (e - s < m) s = e - m;
  }
  return { start: s, end: e };
}

export function cutSliderStep(duration) {
  return duration > 0 ? Math.max(0.01, duration / 1000) : 0.01;
}

// Largest absolute sample of every column of the view, over all channels.
export function wavePeaks(sound, viewStart, viewEnd, columns = WaveColumns) {
  const rate = sound.sampleRate;
  const i0 = Math.max(0, Math.floor(viewStart * rate));
  const i1 = Math.min(sound.length, Math.ceil(viewEnd * rate));
  const w = Math.max(1, Math.floor((i1 - i0) / columns));
  const data = Array.from({ length: sound.numberOfChannels }, (_, c) => sound.getChannelData(c));
  const peaks = new Float32Array(columns);
  for (let k = 0; k < columns; k++) {
    const from = i0 + k * w;
    const to = Math.min(i1, from + w);
    let peak = 0;
    for (const ch of data) {
      for (let i = from; i < to; i++) {
        const v = Math.abs(ch[i]);
        if (v > peak) peak = v;
      }
    }
    peaks[k] = peak;
  }
  return peaks;
}

export function waveCacheKey(fileName, sound, viewStart, viewEnd) {
  return `${fileName}|${sound.length}|${viewStart}|${viewEnd}`;
}

// Scales the view by factor about the time centre, which stays where it was on screen.
export function zoomView(viewStart, viewEnd, duration, factor, centre = (viewStart + viewEnd) / 2) {
  const length = viewEnd - viewStart;
  const next = Math.max(NarrowestView, Math.min(duration, length * factor));
  const start = clamp(centre - ((centre - viewStart) * next) / length, 0, Math.max(0, duration - next));
  return { start, end: start + next };
}

export function timeAtOffset(offset, boxWidth, viewStart, viewEnd) {
  const fraction = boxWidth > 0 ? clamp(offset, 0, boxWidth) / boxWidth : 0;
  return viewStart + fraction * (viewEnd - viewStart);
}

export function columnOfTime(t, viewStart, viewEnd) {
  return ((t - viewStart) / Math.max(0.000001, viewEnd - viewStart)) * WaveColumns;
}

// The sample stretch a cut covers and the output length at a speed. Rendering and the size
// shown before saving both come from here, so the shown size is the saved size.
export function pieceFrames(sound, start, end, speed) {
  const rate = sound.sampleRate;
  const i0 = Math.max(0, Math.floor(start * rate));
  const i1 = Math.min(sound.length, Math.ceil(end * rate));
  const n = Math.max(0, i1 - i0);
  const step = clamp(speed, SpeedRange.min, SpeedRange.max);
  return { i0, i1, step, count: Math.floor(n / step) };
}

export function wavSizeEstimate(sound, start, end, speed) {
  return WavHeaderBytes + 2 * pieceFrames(sound, start, end, speed).count;
}

// One channel at the sound's rate: the channels averaged, read at the speed with linear
// interpolation, short fades at both ends against clicks, then the gain.
export function renderPiece(sound, { start, end, gain, speed }) {
  const { i0, i1, step, count: k } = pieceFrames(sound, start, end, speed);
  const data = Array.from({ length: sound.numberOfChannels }, (_, c) => sound.getChannelData(c));
  const out = new Float32Array(k);
  for (let j = 0; j < k; j++) {
    const p = i0 + j * step;
    const i = Math.floor(p);
    const f = p - i;
    let sum = 0;
    for (const ch of data) {
      const a = i < ch.length ? ch[i] : 0;
      const b = i + 1 < i1 ? ch[i + 1] : a;
      sum += a + (b - a) * f;
    }
    out[j] = data.length ? sum / data.length : 0;
  }
  const fade = Math.min(Math.floor(FadeSeconds * sound.sampleRate), Math.floor(k / 2));
  for (let j = 0; j < k; j++) {
    let g = gain;
    if (fade > 0) {
      if (j < fade) g *= j / fade;
      if (k - 1 - j < fade) g *= (k - 1 - j) / fade;
    }
    out[j] *= g;
  }
  return out;
}

// 16-bit PCM, one channel.
export function encodeWav(samples, rate) {
  const n = samples.length;
  const bytes = new Uint8Array(WavHeaderBytes + 2 * n);
  const view = new DataView(bytes.buffer);
  const text = (at, s) => {
    for (let i = 0; i < s.length; i++) bytes[at + i] = s.charCodeAt(i);
  };
  text(0, 'RIFF');
  view.setUint32(4, 36 + 2 * n, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, rate, true);
  view.setUint32(28, 2 * rate, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  text(36, 'data');
  view.setUint32(40, 2 * n, true);
  for (let j = 0; j < n; j++) {
    const v = clamp(samples[j], -1, 1);
    view.setInt16(WavHeaderBytes + 2 * j, Math.round(v < 0 ? v * 32768 : v * 32767), true);
  }
  return bytes;
}

// Through a text of one character per byte, a slice at a time: spreading a whole file into
// one String.fromCharCode call overflows the argument limit.
const Base64Slice = 32768;

export function bytesToBase64(bytes) {
  const parts = [];
  for (let at = 0; at < bytes.length; at += Base64Slice) {
    parts.push(String.fromCharCode.apply(null, bytes.subarray(at, at + Base64Slice)));
  }
  return btoa(parts.join(''));
}

export function base64ToBytes(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function formatSeconds(seconds) {
  return `${seconds.toFixed(2)} с`;
}

export function formatSize(bytes) {
  if (bytes >= 1_000_000) return `${(bytes / 1_000_000).toFixed(1)} МБ`;
  return `${Math.max(1, Math.round(bytes / 1024))} КБ`;
}

export function pieceSummary(sound, cut) {
  const size = wavSizeEstimate(sound, cut.start, cut.end, cut.speed);
  const tooLarge = size > LargestWav;
  let text = `Кусок ${formatSeconds((cut.end - cut.start) / cut.speed)} из ${formatSeconds(sound.duration)}, файл ${formatSize(size)}`;
  if (tooLarge) text += `, это больше предела ${formatSize(LargestWav)}`;
  return { text, tooLarge };
}
