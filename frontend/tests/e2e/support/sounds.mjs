// Test sound files written here, independent of the page's own encoder: 16-bit PCM WAV at
// any rate and channel count, each channel a sine of its own frequency.

export function sineWav({ rate = 22050, channels = 1, seconds = 1, freqs = [440, 660], amplitude = 0.5 } = {}) {
  const frames = Math.round(rate * seconds);
  const data = frames * channels * 2;
  const out = Buffer.alloc(44 + data);
  out.write('RIFF', 0, 'latin1');
  out.writeUInt32LE(36 + data, 4);
  out.write('WAVE', 8, 'latin1');
  out.write('fmt ', 12, 'latin1');
  out.writeUInt32LE(16, 16);
  out.writeUInt16LE(1, 20);
  out.writeUInt16LE(channels, 22);
  out.writeUInt32LE(rate, 24);
  out.writeUInt32LE(rate * channels * 2, 28);
  out.writeUInt16LE(channels * 2, 32);
  out.writeUInt16LE(16, 34);
  out.write('data', 36, 'latin1');
  out.writeUInt32LE(data, 40);
  for (let i = 0; i < frames; i++) {
    for (let c = 0; c < channels; c++) {
      const v = amplitude * Math.sin((2 * Math.PI * freqs[c % freqs.length] * i) / rate);
      out.writeInt16LE(Math.round(v * 32767), 44 + 2 * (i * channels + c));
    }
  }
  return out;
}

// What setInputFiles takes.
export function wavFile(name, options) {
  return { name, mimeType: 'audio/wav', buffer: sineWav(options) };
}

// Reads a mono or stereo 16-bit WAV's format and data length.
export function readWav(bytes) {
  const b = Buffer.from(bytes);
  return {
    riff: b.toString('latin1', 0, 4),
    wave: b.toString('latin1', 8, 12),
    format: b.readUInt16LE(20),
    channels: b.readUInt16LE(22),
    rate: b.readUInt32LE(24),
    bits: b.readUInt16LE(34),
    dataId: b.toString('latin1', 36, 40),
    dataBytes: b.readUInt32LE(40),
    length: b.length,
  };
}
