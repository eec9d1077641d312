// The turn sound editor's one audio context: decoding whole files and playing at most one
// sound at a time through a gain stage. Made on first use, closed with the editor.

export function createSoundDesk() {
  let context = null;
  let playing = null;
  let plays = 0;

  const audio = () => (context ??= new AudioContext());

  function stop() {
    plays++;
    const source = playing;
    playing = null;
    try {
      source?.stop();
    } catch {
      // Already ended or never started.
    }
  }

  return {
    get sampleRate() {
      return audio().sampleRate;
    },

    // Resolves with an AudioBuffer at the context's rate; rejects on anything undecodable.
    decode(bytes) {
      return audio().decodeAudioData(bytes);
    },

    // offset and duration in the sound's own time; duration undefined plays to the end.
    async play(buffer, { offset = 0, duration, rate = 1, gain = 1 } = {}) {
      stop();
      const ticket = plays;
      const ctx = audio();
      // A context made outside a user gesture may start suspended (WebKitGTK does this).
      if (ctx.state === 'suspended') await ctx.resume().catch(() => {});
      if (ticket !== plays || context !== ctx) return;
      const source = ctx.createBufferSource();
      source.buffer = buffer;
      source.playbackRate.value = rate;
      const stage = ctx.createGain();
      stage.gain.value = gain;
      source.connect(stage).connect(ctx.destination);
      source.start(0, offset, duration);
      playing = source;
    },

    stop,

    close() {
      stop();
      const ctx = context;
      context = null;
      ctx?.close().catch(() => {});
    },
  };
}
