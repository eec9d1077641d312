// The five karma tiers in the order the editor lists them, and what a tier row says.

export const Tiers = [
  { key: 'saint', title: 'Святой', range: 'карма 100 и выше' },
  { key: 'good', title: 'Добрый', range: 'карма от 10 до 99' },
  { key: 'neutral', title: 'Нейтральный', range: 'карма от -9 до 9' },
  { key: 'evil', title: 'Злой', range: 'карма от -99 до -10' },
  { key: 'dark', title: 'Тёмный', range: 'карма -100 и ниже' },
];

export function isCustom(record) {
  return typeof record?.path === 'string' && record.path !== '';
}

export function anyCustom(list) {
  return (list?.tiers ?? []).some(isCustom);
}

export function tierRecord(list, key) {
  return (list?.tiers ?? []).find((t) => t?.tier === key) ?? null;
}

export function pathLastPart(path) {
  return path.slice(Math.max(path.lastIndexOf('\\'), path.lastIndexOf('/')) + 1);
}

// { text, custom } of a row, or "..." before the list is known.
export function tierStateText(list, key) {
  if (!list) return { text: '...', custom: false };
  const record = tierRecord(list, key);
  if (!isCustom(record)) return { text: 'Стандартный звук игры', custom: false };
  const missing = record.bytes === null || record.bytes === undefined ? ' (файл не найден)' : '';
  return { text: `Свой: ${pathLastPart(record.path)}${missing}`, custom: true };
}
