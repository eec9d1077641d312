// The lobby with the settings dialog one menu click away, and the turn sound editor's world:
// tier lists, clips as base64 of real WAV files, and a record of every sound the page plays.
import { eventually, openLobby } from './lobby_world.mjs';
import { sineWav } from './sounds.mjs';

export const TierKeys = ['saint', 'good', 'neutral', 'evil', 'dark'];

// {tier: path or [path, bytes]}: every other tier plays its standard clip.
export function tierList(custom = {}) {
  return {
    tiers: TierKeys.map((tier) => {
      const c = custom[tier];
      const [path, bytes] = Array.isArray(c) ? c : [c ?? null, c ? 1000 : null];
      return { tier, path, bytes, legacy: false };
    }),
  };
}

export const clipBase64 = (seconds, rate = 22050) => sineWav({ rate, seconds }).toString('base64');

// The length the native side answers for a saved WAV, read from its own header.
const SavedSeconds = `(args) => {
  const b = atob(args.wavBase64);
  const u32 = (at) => (b.charCodeAt(at) | (b.charCodeAt(at + 1) << 8) | (b.charCodeAt(at + 2) << 16)) + b.charCodeAt(at + 3) * 16777216;
  return u32(40) / 2 / u32(24);
}`;

// Every source the page starts, with its offset, duration, rate and the gain it goes through.
function spyOnPlayback() {
  const plays = [];
  const connect = AudioNode.prototype.connect;
  AudioNode.prototype.connect = function (to, ...rest) {
    this.__to = to;
    return connect.call(this, to, ...rest);
  };
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function (when, offset, duration) {
    plays.push({
      offset,
      duration,
      rate: this.playbackRate.value,
      gain: this.__to?.gain?.value,
      length: this.buffer?.duration,
    });
    return start.apply(this, arguments);
  };
  window.__plays = plays;
}

export async function openSettingsWorld({ answers = {}, storage } = {}) {
  const w = await openLobby({
    answers: {
      get_anim_speed: 20,
      set_anim_speed: null,
      get_turn_signal: tierList(),
      get_turn_signal_standard: clipBase64(0.5),
      get_turn_signal_clip: clipBase64(0.25),
      set_turn_signal: { $fn: SavedSeconds },
      reset_turn_signal: null,
      ...answers,
    },
    storage,
    beforeGoto: (page) => page.addInitScript(spyOnPlayback),
  });
  const { page } = w;
  const dialog = page.locator('.settings-modal');
  const editor = page.locator('.ts-window');
  return Object.assign(w, {
    dialog,
    editor,
    openSettings: async () => {
      await page.getByRole('button', { name: 'Меню' }).click();
      await page.locator('.menu-modal button').nth(1).click();
      await dialog.waitFor();
    },
    openEditor: async () => {
      if (!(await dialog.isVisible())) await w.openSettings();
      await dialog.locator('.settings-row').nth(7).getByRole('button').click();
      await editor.waitFor();
    },
    row: (tier) => page.locator(`.ts-row[data-tier="${tier}"]`),
    // Picks a file for a tier through its "Выбрать" and the chooser it opens.
    choose: async (tier, file) => {
      const chooser = page.waitForEvent('filechooser');
      await page.locator(`.ts-row[data-tier="${tier}"] button`).nth(1).click();
      await (await chooser).setFiles(file);
    },
    plays: () => page.evaluate(() => window.__plays),
    waitPlays: (n) => eventually(async () => (await page.evaluate(() => window.__plays.length)) >= n, `${n} plays`),
    status: async () => ((await page.locator('.ts-status').count()) ? w.text('.ts-status') : null),
    sampleRate: () => page.evaluate(() => new AudioContext().sampleRate),
    // Sets a range input as a player's drag would leave it.
    setRange: (locator, value) =>
      locator.evaluate((el, v) => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, String(v));
        el.dispatchEvent(new Event('input', { bubbles: true }));
      }, value),
    glyphColour: (selector) =>
      page.$eval(selector, (el) => getComputedStyle(el.querySelector('.bitmap-char')).backgroundColor),
  });
}

export { eventually };
