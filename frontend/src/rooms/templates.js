// World templates: one text file per template with a header block, and its picture, in the
// page's content folder; the files are compiled into the page and parsed once at start.

const HeaderBlock = /^---\n([\s\S]*?)\n---(?:\n|$)/;
const HeaderLine = /^([A-Za-z0-9_]+):(.*)$/;

function webLink(text) {
  try {
    const url = new URL(text);
    return url.protocol === 'http:' || url.protocol === 'https:' ? text : null;
  } catch {
    return null;
  }
}

function paragraphs(body) {
  return body
    .split(/\n[ \t]*\n/)
    .map((p) =>
      p
        .split('\n')
        .map((l) => l.trim())
        .filter(Boolean)
        .join(' '),
    )
    .filter(Boolean);
}

// One template from its file text, or null with the log line of why it was left out.
// `pictures` maps a file name of the same folder to its URL.
export function parseTemplate(path, raw, pictures = new Map()) {
  const text = String(raw).replace(/\r\n/g, '\n');
  const m = HeaderBlock.exec(text);
  if (!m) {
    console.warn('[templates] ' + path + ': нет шапки --- id/name/image ---');
    return null;
  }
  const head = new Map();
  for (const line of m[1].split('\n')) {
    const hm = HeaderLine.exec(line.trim());
    if (hm) head.set(hm[1], hm[2].trim());
  }
  const idText = head.get('id') ?? '';
  const name = head.get('name') ?? '';
  if (!/^-?\d+$/.test(idText) || name === '') {
    console.warn('[templates] ' + path + ': в шапке нужны id (число) и name');
    return null;
  }
  const image = head.get('image');
  const changes = head.has('changes') ? webLink(head.get('changes')) : null;
  return {
    id: Number(idText),
    name,
    picture: (image && pictures.get(image)) || null,
    description: paragraphs(text.slice(m[0].length)),
    changes,
  };
}

// files: [path, text]; the list sorted by id.
export function parseTemplates(files, pictures) {
  return files
    .map(([path, raw]) => parseTemplate(path, raw, pictures))
    .filter(Boolean)
    .sort((a, b) => a.id - b.id);
}

const baseName = (p) => p.slice(p.lastIndexOf('/') + 1);

let shipped = null;
// The shipped templates, parsed at the first use.
export function worldTemplates() {
  if (shipped) return shipped;
  const files = import.meta.glob('/public/content/world_templates/*.md', { query: '?raw', import: 'default', eager: true });
  const pics = import.meta.glob('/public/content/world_templates/*.png', { query: '?url', import: 'default', eager: true });
  const pictures = new Map(Object.entries(pics).map(([p, url]) => [baseName(p), url]));
  shipped = parseTemplates(
    Object.entries(files).map(([p, text]) => [p.replace(/^\/public\//, ''), text]),
    pictures,
  );
  return shipped;
}

export const templateIds = () => worldTemplates().map((t) => t.id);

export function templateName(id, list = worldTemplates()) {
  return list.find((t) => t.id === id)?.name ?? 'Обычный мир';
}
