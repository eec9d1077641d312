import { describe, expect, it } from 'vitest';
import {
  LargestWav,
  base64ToBytes,
  bytesToBase64,
  correctCut,
  encodeWav,
  formatSeconds,
  formatSize,
  pieceSummary,
  renderPiece,
  wavSizeEstimate,
  wavePeaks,
  zoomView,
} from './turn_sound_audio.js';

// An AudioBuffer stand-in over plain sample arrays.
function sound(rate, ...channels) {
  const data = channels.map((c) => Float32Array.from(c));
  const length = data[0].length;
  return {
    sampleRate: rate,
    length,
    duration: length / rate,
    numberOfChannels: data.length,
    getChannelData: (c) => data[c],
  };
}

const silent = (rate, length) => sound(rate, new Float32Array(length));

function int16s(wav) {
  const view = new DataView(wav.buffer, 44);
  return Array.from({ length: (wav.length - 44) / 2 }, (_, i) => view.getInt16(2 * i, true));
}

describe('cut correction', () => {
  it.each([
    // start, end, duration, moved, want
    [2, 5, 10, 'start', [2, 5]],
    [-1, 12, 10, 'end', [0, 10]],
    [4.95, 5, 10, 'start', [4.95, 5.05]], // the start pushes the end to a 0.1 s piece
    [9.99, 10, 10, 'start', [9.9, 10]], // a start near the end stops 0.1 s before it
    [5, 5.02, 10, 'end', [4.92, 5.02]], // the end pushes the start back
    [0, 0.03, 10, 'end', [0, 0.1]],
    [0, 3, 0.05, 'end', [0, 0.05]], // shorter than the shortest piece: the whole sound
    [0.02, 0.04, 0.05, 'start', [0, 0.05]],
  ])('%#: (%d, %d) of %d s moving the %s', (s, e, d, moved, want) => {
    const cut = correctCut(s, e, d, moved);
    expect(cut.start).toBeCloseTo(want[0], 9);
    expect(cut.end).toBeCloseTo(want[1], 9);
  });
});

describe('wave peaks', () => {
  const s = sound(10, [0, 0.5, -0.9, 0.1, 0, 0, 0.3, 0, 0, 0], [0.2, 0, 0, 0, 0, -0.4, 0, 0, 0, 0]);

  it('takes the largest absolute value of each column over all channels', () => {
    expect(Array.from(wavePeaks(s, 0, 1, 5))).toEqual([0.5, 0.9, 0.4, 0.3, 0].map(Math.fround));
  });

  it('covers only the view; columns past the samples are empty', () => {
    // Samples 2..5 over 8 columns: one sample each, then nothing.
    expect(Array.from(wavePeaks(s, 0.2, 0.6, 8))).toEqual([0.9, 0.1, 0, 0.4, 0, 0, 0, 0].map(Math.fround));
  });
});

describe('zoom', () => {
  it('keeps the time under the centre in place', () => {
    const v = zoomView(2, 6, 10, 1 / 1.6, 3);
    expect(v.end - v.start).toBeCloseTo(2.5, 9);
    expect((3 - v.start) / (v.end - v.start)).toBeCloseTo((3 - 2) / 4, 9);
  });

  it('stays inside the sound and no narrower than 0.05 s', () => {
    expect(zoomView(0, 8, 10, 1.6, 1)).toEqual({ start: 0, end: 10 });
    const right = zoomView(8, 10, 10, 1.6, 9.9);
    expect(right.end).toBeCloseTo(10, 9);
    const narrow = zoomView(1, 1.06, 10, 1 / 1.6, 1.03);
    expect(narrow.end - narrow.start).toBeCloseTo(0.05, 9);
  });
});

describe('rendering', () => {
  // At 100 Hz the fades are floor(0.5) = 0 samples long, so the raw mix shows.
  it('mixes the channels to one', () => {
    const s = sound(100, [1, 0.5, 0, -1], [0, 0.5, 1, 0]);
    expect(Array.from(renderPiece(s, { start: 0, end: 0.04, gain: 1, speed: 1 }))).toEqual([0.5, 0.5, 0.5, -0.5]);
  });

  it.each([
    [0.5, [0, 0.5, 1, 1.5, 2, 2.5, 3, 3]], // the last sample has no right neighbour in the cut
    [2, [0, 2]],
    [0.25, [0, 0.5, 1, 1.5, 2, 2.5, 3, 3]], // speeds beyond the range are held to it
  ])('reads at speed %d with linear interpolation', (speed, want) => {
    const s = sound(100, [0, 1, 2, 3, 4, 5]);
    expect(Array.from(renderPiece(s, { start: 0, end: 0.04, gain: 1, speed }))).toEqual(want);
  });

  it('fades 5 ms in and out, at most half the piece', () => {
    const s = sound(1000, new Array(20).fill(1));
    expect(Array.from(renderPiece(s, { start: 0, end: 0.02, gain: 1, speed: 1 }))).toEqual(
      [0, 0.2, 0.4, 0.6, 0.8, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0.8, 0.6, 0.4, 0.2, 0].map(Math.fround),
    );
    const short = renderPiece(sound(1000, [1, 1, 1, 1]), { start: 0, end: 0.004, gain: 1, speed: 1 });
    expect(Array.from(short)).toEqual([0, 0.5, 0.5, 0]);
  });

  it('clips a doubled gain to full scale in the WAV', () => {
    const s = sound(100, [0.75, -0.75, 0.25]);
    const wav = encodeWav(renderPiece(s, { start: 0, end: 0.03, gain: 2, speed: 1 }), 100);
    expect(int16s(wav)).toEqual([32767, -32768, 16384]);
  });
});

describe('WAV bytes', () => {
  it('writes a 44-byte PCM header and 16-bit samples', () => {
    const wav = encodeWav(Float32Array.from([0, 1, -1, 0.5, -0.5, 3]), 8000);
    const header = new DataView(wav.buffer, 0, 44);
    const text = (at) => String.fromCharCode(...wav.subarray(at, at + 4));
    expect([text(0), text(8), text(12), text(36)]).toEqual(['RIFF', 'WAVE', 'fmt ', 'data']);
    expect([4, 16, 24, 28, 40].map((at) => header.getUint32(at, true))).toEqual([48, 16, 8000, 16000, 12]);
    expect([20, 22, 32, 34].map((at) => header.getUint16(at, true))).toEqual([1, 1, 2, 16]);
    expect(int16s(wav)).toEqual([0, 32767, -32768, 16384, -16384, 32767]);
  });
});

describe('size estimate', () => {
  it.each([
    [48000, 0, 3, 1],
    [44100, 0.123457, 2.98765, 1],
    [44100, 1.0000113, 1.3333337, 0.5],
    [44100, 0.33333, 4.7777, 2],
    [22050, 0.011, 0.1113, 1.35],
  ])('%i Hz (%d .. %d) at speed %d equals the rendered file', (rate, start, end, speed) => {
    const s = silent(rate, rate * 5);
    const rendered = encodeWav(renderPiece(s, { start, end, gain: 1, speed }), rate);
    expect(wavSizeEstimate(s, start, end, speed)).toBe(rendered.length);
  });

  it('counts the samples the cut touches, not its length in time', () => {
    // 1,999,978.9 samples long by the time, so 44 + 2 × 1,999,978 = 4,000,000 fits; but the
    // cut touches samples 0 to 1,999,979, and that file is over the limit.
    const s = silent(48000, 2_000_000);
    const start = 0.9 / 48000;
    const end = 1999979.8 / 48000;
    expect(44 + 2 * Math.floor((end - start) * 48000)).toBe(LargestWav);
    expect(wavSizeEstimate(s, start, end, 1)).toBe(4_000_004);
    expect(pieceSummary(s, { start, end, speed: 1 }).tooLarge).toBe(true);
  });
});

describe('summary and formats', () => {
  it.each([
    [48000, 10, 0, 3, 1, 'Кусок 3.00 с из 10.00 с, файл 281 КБ', false],
    [44100, 10, 0, 3, 1, 'Кусок 3.00 с из 10.00 с, файл 258 КБ', false],
    [44100, 10, 0, 3, 2, 'Кусок 1.50 с из 10.00 с, файл 129 КБ', false],
    [48000, 45, 0, 41.66, 1, 'Кусок 41.66 с из 45.00 с, файл 4.0 МБ', false],
    [48000, 45, 0, 41.67, 1, 'Кусок 41.67 с из 45.00 с, файл 4.0 МБ, это больше предела 4.0 МБ', true],
  ])('%i Hz, %d s sound, cut %d .. %d at %d', (rate, d, start, end, speed, text, tooLarge) => {
    expect(pieceSummary(silent(rate, rate * d), { start, end, speed })).toEqual({ text, tooLarge });
  });

  it.each([
    [formatSeconds(3), '3.00 с'],
    [formatSeconds(0.05), '0.05 с'],
    [formatSize(10), '1 КБ'],
    [formatSize(999_999), '977 КБ'],
    [formatSize(1_000_000), '1.0 МБ'],
    [formatSize(4_000_000), '4.0 МБ'],
  ])('%s', (got, want) => expect(got).toBe(want));
});

describe('base64', () => {
  it.each([0, 1, 2, 3, 32767, 32768, 32769, 65536 + 5])('%i bytes round trip', (n) => {
    const bytes = Uint8Array.from({ length: n }, (_, i) => (i * 131 + (i >> 8)) & 255);
    const text = bytesToBase64(bytes);
    expect(text).toBe(Buffer.from(bytes).toString('base64'));
    // Compared as buffers: a deep compare of a typed array walks it element by element.
    expect(Buffer.from(base64ToBytes(text)).equals(Buffer.from(bytes))).toBe(true);
  });
});
