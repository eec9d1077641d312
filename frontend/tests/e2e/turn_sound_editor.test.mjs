// The turn sound editor against the built page in Chromium: real decoding of generated WAV
// files, the cut and its wave, playback as the page starts it, and the saved WAV as the
// native side receives it. Sizes follow the page's own audio rate.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { closeBrowser } from './support/page_fixture.mjs';
import { clipBase64, eventually, openSettingsWorld, tierList } from './support/settings_world.mjs';
import { readWav, sineWav, wavFile } from './support/sounds.mjs';

const Custom = { saint: 'save\\custom_sounds\\turn_signal_saint.wav', good: ['/home/p/horn.ogg', null] };

let w;
let rate;
before(async () => {
  w = await openSettingsWorld({ answers: { get_turn_signal: tierList(Custom) } });
  rate = await w.sampleRate();
  await w.openEditor();
});
after(async () => {
  await w?.close();
  await closeBrowser();
});

const kb = (bytes) => `${Math.max(1, Math.round(bytes / 1024))} КБ`;
const summary = () => w.text('.ts-summary');
const sliders = () => w.editor.locator('.ts-slider input');
const slider = (label) => w.editor.getByRole('slider', { name: label });
const button = (name) => w.editor.getByRole('button', { name, exact: true });
const closeEnough = (a, b, eps = 0.02) => Math.abs(a - b) <= eps;

async function waveClickAt(fraction) {
  const box = await w.editor.locator('.ts-wave').boundingBox();
  const x = box.x + box.width * fraction;
  await w.page.mouse.click(x, box.y + box.height / 2);
}

async function chooseAndWait(tier, file) {
  await w.choose(tier, file);
  await eventually(async () => (await w.editor.locator('.ts-editor').count()) === 1 && !(await button('Выбрать').first().isDisabled()), 'decoded');
}

test('tier rows: custom, missing file and standard, with their reset pills', async () => {
  const rows = await w.texts('.ts-row .ts-text');
  // Title line and state line, read back as one text.
  assert.deepEqual(rows, [
    'Святой, карма 100 и вышеСвой: turn_signal_saint.wav',
    'Добрый, карма от 10 до 99Свой: horn.ogg (файл не найден)',
    'Нейтральный, карма от -9 до 9Стандартный звук игры',
    'Злой, карма от -99 до -10Стандартный звук игры',
    'Тёмный, карма -100 и нижеСтандартный звук игры',
  ]);
  const resets = await w.editor.locator('.ts-row').evaluateAll((rs) => rs.map((r) => !r.querySelectorAll('button')[2].disabled));
  assert.deepEqual(resets, [true, true, false, false, false]);
  assert.equal(await w.editor.locator('input[type=file]').getAttribute('accept'), '.wav,.ogg,.mp3,audio/wav,audio/ogg,audio/mpeg');
});

test('listening fetches each tier and kind once; a read error shows in the status', async () => {
  const listen = (tier) => w.row(tier).getByRole('button', { name: 'Слушать' }).click();
  for (const tier of ['saint', 'neutral', 'saint', 'neutral', 'evil']) await listen(tier);
  await w.waitPlays(5);
  assert.deepEqual((await w.calls('get_turn_signal_clip')).map((c) => c.args.tier), ['saint']);
  assert.deepEqual((await w.calls('get_turn_signal_standard')).map((c) => c.args.tier), ['neutral', 'evil']);
  const plays = await w.plays();
  assert.deepEqual(plays.map((p) => [p.rate, p.gain, p.offset, p.duration]), new Array(5).fill([1, 1, 0, undefined]));
  assert.ok(closeEnough(plays[0].length, 0.25) && closeEnough(plays[1].length, 0.5));

  await w.setAnswer('get_turn_signal_clip', { $error: '/home/p/horn.ogg: No such file or directory' });
  await listen('good');
  await eventually(async () => (await w.status()) === 'Не проиграть звук ступени: /home/p/horn.ogg: No such file or directory', 'status');
  assert.equal(await w.glyphColour('.ts-status'), 'rgb(224, 112, 80)');
});

test('a 10 s stereo file: the first 3 s, its summary, the sliders pushing each other', async () => {
  await chooseAndWait('neutral', wavFile('tone.wav', { rate: 22050, channels: 2, seconds: 10 }));
  assert.equal(await w.editor.locator('.ts-status').count(), 0, 'a new choice clears the status');
  assert.ok((await w.editor.locator('.ts-row[data-tier="neutral"]').getAttribute('class')).includes('ts-row-active'));
  assert.equal(await w.text('.ts-editor-head'), 'Кусок для ступени "Нейтральный"tone.wav');
  assert.equal(await summary(), `Кусок 3.00 с из 10.00 с, файл ${kb(44 + 2 * 3 * rate)}`);
  assert.equal(await w.text('.ts-zoom > .bitmap-text'), 'Видно 0.00 с ... 10.00 с');
  assert.deepEqual(await w.texts('.ts-slider > .bitmap-text:last-child'), ['0.00 с', '3.00 с', '100%', '1.00x']);
  assert.deepEqual(await sliders().evaluateAll((els) => els.map((e) => [e.min, e.max, e.step])), [
    ['0', '10', '0.01'],
    ['0', '10', '0.01'],
    ['0', '200', '5'],
    ['50', '200', '5'],
  ]);

  await w.setRange(slider('Начало куска'), 5);
  await eventually(async () => (await slider('Конец куска').inputValue()) === '5.1', 'end pushed');
  await w.setRange(slider('Конец куска'), 2);
  await eventually(async () => (await slider('Начало куска').inputValue()) === '1.9', 'start pushed');
  assert.match(await summary(), /^Кусок 0\.10 с из 10\.00 с/);
});

test('the wave: a click makes and plays a 0.1 s piece, a drag moves an edge, the wheel and buttons zoom', async () => {
  let plays = (await w.plays()).length;
  await waveClickAt(0.5);
  await w.waitPlays(plays + 1);
  const click = (await w.plays()).at(-1);
  assert.ok(closeEnough(click.offset, 5, 0.05) && closeEnough(click.duration, 0.1, 0.001), JSON.stringify(click));
  assert.ok(closeEnough(Number(await slider('Начало куска').inputValue()), click.offset, 0.011));

  // Grab the end edge at 7 s and drag it a tenth of the wave right: 8 s, and nothing plays.
  await w.setRange(slider('Конец куска'), 7);
  plays = (await w.plays()).length;
  const box = await w.editor.locator('.ts-wave').boundingBox();
  const endX = box.x + box.width * 0.7;
  await w.page.mouse.move(endX, box.y + 40);
  await w.page.mouse.down();
  await w.page.mouse.move(endX + box.width / 20, box.y + 40, { steps: 4 });
  await w.page.mouse.move(endX + box.width / 10, box.y + 40, { steps: 4 });
  await w.page.mouse.up();
  const end = Number(await slider('Конец куска').inputValue());
  assert.ok(closeEnough(end, 8, 0.03), String(end));
  assert.ok(closeEnough(Number(await slider('Начало куска').inputValue()), click.offset, 0.011));
  await w.page.waitForTimeout(100);
  assert.equal((await w.plays()).length, plays, 'a drag plays nothing');

  await button('Крупнее').click();
  assert.equal(await w.text('.ts-zoom > .bitmap-text'), 'Видно 1.88 с ... 8.13 с');
  await button('Мельче').click();
  assert.equal(await w.text('.ts-zoom > .bitmap-text'), 'Видно 0.00 с ... 10.00 с');
  // The wheel zooms in about the time under the pointer (2.5 s stays at a quarter).
  await w.page.mouse.move(box.x + box.width / 4, box.y + 40);
  await w.page.mouse.wheel(0, -100);
  const view = async () => (await w.text('.ts-zoom > .bitmap-text')).match(/^Видно (\S+) с \.\.\. (\S+) с$/).slice(1).map(Number);
  await eventually(async () => (await view())[0] > 0, 'wheel zoom');
  const [a, b] = await view();
  assert.ok(closeEnough(b - a, 6.25) && closeEnough(a, 2.5 - 2.5 * 0.625), `${a} .. ${b}`);
  await button('Весь трек').click();
  assert.equal(await w.text('.ts-zoom > .bitmap-text'), 'Видно 0.00 с ... 10.00 с');
});

test('speed and gain: the summary, the piece playback and the saved WAV follow them', async () => {
  await w.setRange(slider('Начало куска'), 0);
  await w.setRange(slider('Конец куска'), 3);
  await w.setRange(slider('Скорость куска'), 200);
  await eventually(async () => (await summary()) === `Кусок 1.50 с из 10.00 с, файл ${kb(44 + 2 * Math.floor((3 * rate) / 2))}`, 'speed 2');
  await w.setRange(slider('Громкость куска'), 150);
  const before = (await w.plays()).length;
  await button('Слушать кусок').click();
  await w.waitPlays(before + 1);
  assert.deepEqual((await w.plays()).at(-1), { offset: 0, duration: 3, rate: 2, gain: 1.5, length: 10 });

  await w.setRange(slider('Скорость куска'), 50);
  await eventually(async () => (await summary()) === `Кусок 6.00 с из 10.00 с, файл ${kb(44 + 2 * 6 * rate)}`, 'speed 0.5');
  await button('Сохранить').click();
  await eventually(async () => (await w.status()) === 'Сохранено: Нейтральный, 6.00 с', 'saved');
  assert.equal(await w.editor.locator('.ts-editor').count(), 0, 'the edit closes');
  const [saved] = await w.calls('set_turn_signal');
  assert.equal(saved.args.tier, 'neutral');
  const bytes = Buffer.from(saved.args.wavBase64, 'base64');
  assert.deepEqual(readWav(bytes), {
    riff: 'RIFF',
    wave: 'WAVE',
    format: 1,
    channels: 1,
    rate,
    bits: 16,
    dataId: 'data',
    dataBytes: 2 * 6 * rate,
    length: 44 + 2 * 6 * rate,
  });
  assert.equal(bytes.readUInt32LE(4), 36 + 2 * 6 * rate);
  assert.equal(bytes.readUInt32LE(28), 2 * rate);
  assert.equal(bytes.readInt16LE(44), 0, 'faded in');
});

test('the saved samples: two channels mixed, the gain clipping at full scale', async () => {
  // Left at +0.5, right at +0.25 as square steps: the mix is 0.375, doubled 0.75; right at
  // +0.9 as well: doubled beyond full scale.
  const dc = (l, r) => {
    const b = sineWav({ rate: 22050, channels: 2, seconds: 1, amplitude: 0 });
    for (let i = 0; i < 22050; i++) {
      b.writeInt16LE(Math.round(l * 32767), 44 + 4 * i);
      b.writeInt16LE(Math.round(r * 32767), 46 + 4 * i);
    }
    return { name: 'dc.wav', mimeType: 'audio/wav', buffer: b };
  };
  const middle = async () => {
    const last = (await w.calls('set_turn_signal')).at(-1);
    const b = Buffer.from(last.args.wavBase64, 'base64');
    return b.readInt16LE(44 + 2 * Math.floor((b.length - 44) / 4));
  };
  for (const [l, r, gain, want] of [
    [0.5, 0.25, 100, Math.round(0.375 * 32767)],
    [0.5, 0.25, 200, Math.round(0.75 * 32767)],
    [0.9, 0.9, 200, 32767],
    [-0.9, -0.9, 200, -32768],
  ]) {
    const n = (await w.calls('set_turn_signal')).length;
    await chooseAndWait('evil', dc(l, r));
    await w.setRange(slider('Громкость куска'), gain);
    await button('Сохранить').click();
    await eventually(async () => (await w.calls('set_turn_signal')).length === n + 1, 'saved');
    assert.ok(Math.abs((await middle()) - want) <= 2, `${l}, ${r} at ${gain}%: ${await middle()} for ${want}`);
  }
});

test('a saved tier is fetched again; refusals and a reset show in the status', async () => {
  const listen = () => w.row('saint').getByRole('button', { name: 'Слушать' }).click();
  await w.setAnswer('get_turn_signal_clip', clipBase64(0.25));
  const fetched = async () => (await w.calls('get_turn_signal_clip')).filter((c) => c.args.tier === 'saint').length;
  const before = await fetched();
  await listen();
  await w.page.waitForTimeout(100);
  assert.equal(await fetched(), before, 'still cached');

  await chooseAndWait('saint', wavFile('short.wav', { rate: 22050, seconds: 0.05 }));
  assert.deepEqual(await w.texts('.ts-slider > .bitmap-text:last-child'), ['0.00 с', '0.05 с', '100%', '1.00x']);
  await w.setAnswer('set_turn_signal', { $error: 'нужен PCM 16 бит, а тут формат 3, 32 бит' });
  await button('Сохранить').click();
  await eventually(async () => (await w.status()) === 'Не сохранить: нужен PCM 16 бит, а тут формат 3, 32 бит', 'refused');
  assert.equal(await w.editor.locator('.ts-editor').count(), 1, 'the edit stays');
  await w.setAnswer('set_turn_signal', 0.05);
  await button('Сохранить').click();
  await eventually(async () => (await w.status()) === 'Сохранено: Святой, 0.05 с', 'saved');
  await listen();
  await eventually(async () => (await fetched()) === before + 1, 'fetched anew');

  // Resetting the tier being edited closes the edit and reads the tiers again.
  await chooseAndWait('saint', wavFile('again.wav', { rate: 22050, seconds: 1 }));
  const reads = (await w.calls('get_turn_signal')).length;
  await w.setAnswer('reset_turn_signal', { $error: 'remove turn_signal_saint.wav: Permission denied' });
  await w.row('saint').getByRole('button', { name: 'Сбросить' }).click();
  await eventually(async () => (await w.status()) === 'Не сбросить: remove turn_signal_saint.wav: Permission denied', 'refused');
  await w.setAnswer('reset_turn_signal', null);
  await w.setAnswer('get_turn_signal', tierList({ good: Custom.good }));
  await w.row('saint').getByRole('button', { name: 'Сбросить' }).click();
  await eventually(async () => (await w.status()) === 'Святой: стандартный звук', 'reset');
  assert.equal(await w.editor.locator('.ts-editor').count(), 0);
  assert.deepEqual((await w.calls('reset_turn_signal')).at(-1).args, { tier: 'saint' });
  await eventually(async () => (await w.calls('get_turn_signal')).length === reads + 1, 'tiers read again');
  await eventually(async () => (await w.texts('.ts-row .ts-text'))[0].endsWith('Стандартный звук игры'), 'row');
});

test('a piece over 4 MB cannot be saved; too large and undecodable files keep the edit', async () => {
  await chooseAndWait('dark', wavFile('long.wav', { rate: 8000, seconds: 60 }));
  // The most samples that fit; the cut slider moves in steps of a thousandth of the sound.
  const fits = Math.floor((4_000_000 - 44) / 2);
  const step = 0.06;
  await w.setRange(slider('Конец куска'), 60);
  await eventually(async () => (await summary()).endsWith(', это больше предела 4.0 МБ'), 'too large');
  assert.equal(await summary(), `Кусок 60.00 с из 60.00 с, файл ${((44 + 2 * 60 * rate) / 1e6).toFixed(1)} МБ, это больше предела 4.0 МБ`);
  assert.equal(await w.glyphColour('.ts-summary'), 'rgb(224, 112, 80)');
  assert.ok(await button('Сохранить').isDisabled());
  await w.setRange(slider('Конец куска'), Math.floor(fits / rate / step) * step);
  await eventually(async () => !(await summary()).includes('предела'), 'fits');
  assert.ok(!(await button('Сохранить').isDisabled()));
  assert.equal(await w.glyphColour('.ts-summary'), 'rgb(154, 128, 80)');

  // Made in the page: a 30 MB buffer through the driver takes seconds.
  const chooser = w.page.waitForEvent('filechooser');
  await w.row('evil').getByRole('button', { name: 'Выбрать' }).click();
  await (await chooser).element().evaluate((input) => {
    const files = new DataTransfer();
    files.items.add(new File([new Uint8Array(31_457_281)], 'huge.wav', { type: 'audio/wav' }));
    input.files = files.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
  });
  await eventually(async () => (await w.status()) === 'Файл больше 30 МБ', 'too big');
  await w.choose('evil', { name: 'junk.wav', mimeType: 'audio/wav', buffer: Buffer.from('not a sound at all') });
  await eventually(async () => (await w.status()) === 'Файл не читается как звук (junk.wav)', 'undecodable');
  assert.equal(await w.text('.ts-editor-head'), 'Кусок для ступени "Тёмный"long.wav', 'the earlier edit stays');
});

test('Escape closes only the editor; the tier list failure keeps "..."; the summary follows', async () => {
  await w.page.keyboard.press('Escape');
  await w.editor.waitFor({ state: 'detached' });
  assert.equal(await w.dialog.count(), 1, 'the settings dialog stays');
  assert.equal(await w.text('.settings-row:nth-child(9) .settings-volume-val'), 'Свой');

  await w.setAnswer('get_turn_signal', { $error: 'busy' });
  await w.openEditor();
  await eventually(async () => (await w.status()) === 'Не прочитать настройку: busy', 'status');
  assert.ok((await w.texts('.ts-row .ts-text')).every((t) => t.endsWith('...')));
  await w.page.mouse.click(5, 540); // the editor's backdrop
  await w.editor.waitFor({ state: 'detached' });

  await w.setAnswer('get_turn_signal', tierList());
  await w.openEditor();
  await eventually(async () => (await w.text('.settings-row:nth-child(9) .settings-volume-val')) === 'Стандартный', 'summary');
  await button('Закрыть').click();
  await w.editor.waitFor({ state: 'detached' });
  assert.ok(!w.consoleLines.some((l) => l.startsWith('pageerror')), w.consoleLines.join('\n'));
});
