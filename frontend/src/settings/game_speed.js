// The game's frame delay in milliseconds (lower is faster) and its named presets.

export const SpeedPresets = [
  { ms: 40, ru: 'Медленно', en: 'Slow' },
  { ms: 28, ru: 'Нормально', en: 'Normal' },
  { ms: 20, ru: 'Быстро', en: 'Fast' },
  { ms: 13, ru: 'Очень быстро', en: 'Very fast' },
  { ms: 8, ru: 'Молниеносно', en: 'Instant' },
  { ms: 3, ru: 'Мгновенно', en: 'Blink' },
];
export const DefaultSpeed = 20;
export const SpeedLimits = { min: 1, max: 40 };

// Place of the preset nearest to ms; on a tie the earlier, slower one.
export function nearestPreset(ms) {
  let best = 0;
  for (let i = 1; i < SpeedPresets.length; i++) {
    if (Math.abs(SpeedPresets[i].ms - ms) < Math.abs(SpeedPresets[best].ms - ms)) best = i;
  }
  return best;
}

// What the number field holds after any edit: an empty field is 0 and so 1.
export function speedFromField(text) {
  const v = Number(text);
  if (!Number.isFinite(v)) return DefaultSpeed;
  return Math.min(SpeedLimits.max, Math.max(SpeedLimits.min, Math.round(v)));
}
