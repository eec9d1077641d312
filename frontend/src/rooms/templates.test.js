import { describe, expect, it, vi } from 'vitest';
import { parseTemplate, parseTemplates, templateName, worldTemplates } from './templates.js';

describe('world templates', () => {
  it('ships "Обычный мир" (0) and "Гераника" (3) with their pictures and paragraphs', () => {
    const list = worldTemplates();
    expect(list.map((t) => [t.id, t.name])).toEqual([
      [0, 'Обычный мир'],
      [3, 'Гераника'],
    ]);
    expect(list[0].description).toEqual(['Обычная игра с модом «Тарвельн», без дополнительных правил.']);
    expect(list[1].description).toHaveLength(3);
    expect(list.every((t) => typeof t.picture === 'string' && t.picture.includes('.png'))).toBe(true);
    expect(templateName(3)).toBe('Гераника');
    expect(templateName(9)).toBe('Обычный мир');
  });

  it.each([
    ['no header', 'id: 1\nname: X\n', null, 'нет шапки'],
    ['a header not at the very start', '\n---\nid: 1\nname: X\n---\n', null, 'нет шапки'],
    ['no name', '---\nid: 1\nname:   \n---\nbody', null, 'в шапке нужны id (число) и name'],
    ['an id that is no integer', '---\nid: one\nname: X\n---\n', null, 'в шапке нужны id (число) и name'],
    ['an ftp link', '---\nid: 1\nname: X\nchanges: ftp://host/x\n---\n', { changes: null }, null],
    ['an https link', '---\nid: 1\nname: X\nchanges: https://host/x\n---\n', { changes: 'https://host/x' }, null],
    [
      'CR LF and paragraphs',
      '---\r\nid: 2\r\n name: X \r\nimage: a.png\r\n---\r\n one\r\n two \r\n\r\n\r\nthree\r\n',
      { id: 2, name: 'X', picture: 'url-a', description: ['one two', 'three'] },
      null,
    ],
    ['a missing picture', '---\nid: 1\nname: X\nimage: b.png\n---\n', { picture: null, description: [] }, null],
  ])('%s', (_, text, expected, log) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const t = parseTemplate('content/world_templates/x.md', text, new Map([['a.png', 'url-a']]));
    if (expected === null) {
      expect(t).toBeNull();
      expect(warn).toHaveBeenCalledWith('[templates] content/world_templates/x.md: ' + (log === 'нет шапки' ? 'нет шапки --- id/name/image ---' : log));
    } else expect(t).toMatchObject(expected);
    warn.mockRestore();
  });

  it('sorts by id', () => {
    const file = (id) => [`${id}.md`, `---\nid: ${id}\nname: T${id}\n---\n`];
    expect(parseTemplates([file(5), file(-1), file(2)]).map((t) => t.id)).toEqual([-1, 2, 5]);
  });
});
