import { describe, expect, it } from 'vitest';
import {
  canSave,
  difficultyName,
  editorFields,
  flagColor,
  isRename,
  profilePatch,
  renameErrorText,
  stepAvatar,
  stepIndex,
} from './profile_rules.js';

describe('stepping', () => {
  it.each([
    [0, -1, 16, 15],
    [15, 1, 16, 0],
    [20, 1, 16, 5],
    [-3, 0, 16, 13],
    [115, 1, 116, 0],
    [0, -1, 7, 6],
    [6, 1, 7, 0],
    [3, 1, 0, 0],
    [-1, -1, 1, 0],
  ])('(%i %+i) within %i is %i', (v, s, n, want) => expect(stepIndex(v, s, n)).toBe(want));

  it('steps avatars by their place in the list, from the first when the id is unknown', () => {
    const avatars = [{ id: 'a' }, { id: 'b' }, { id: 'c' }];
    expect(['a', 'c', 'zz'].map((id) => stepAvatar(avatars, id, 1))).toEqual(['b', 'a', 'b']);
    expect(stepAvatar(avatars, 'a', -1)).toBe('c');
    expect(stepAvatar([], 'keep', 1)).toBe('keep');
  });
});

describe('flag colours and difficulty names', () => {
  it.each([
    [0, 'rgb(239, 43, 22)'],
    [4, 'rgb(255, 255, 255)'],
    [15, 'rgb(97, 102, 24)'],
    [20, 'rgb(255, 255, 255)'],
    [-1, 'rgb(97, 102, 24)'],
    [-16, 'rgb(239, 43, 22)'],
  ])('colour %i is %s', (i, want) => expect(flagColor(i)).toBe(want));

  it('names difficulties 0..6 and nothing else', () => {
    expect([0, 6, 7, -1].map(difficultyName)).toEqual(['Начинающий', 'Властелин', '', '']);
  });
});

describe('save rules', () => {
  const profile = { name: 'Борис', landName: 'Удел', avatarId: 'lords/05', flagColor1: 1, flagColor2: 2, flagSign: 3, difficulty: 4 };
  const avatars = [{ id: 'lords/00' }, { id: 'lords/05' }];

  it('starts from the profile, with an unknown avatar shown as the first one and counted as a change', () => {
    expect(editorFields(profile, avatars).avatarId).toBe('lords/05');
    const odd = { ...profile, avatarId: 'gone' };
    const fields = editorFields(odd, avatars);
    expect(fields.avatarId).toBe('lords/00');
    expect(canSave(fields, odd, false)).toBe(true);
    expect(editorFields(odd, []).avatarId).toBe('gone');
  });

  it.each([
    ['unchanged', {}, false, false],
    ['a new name', { name: 'Глеб' }, true, true],
    ['only case and blanks differ', { name: '  БОРИС ' }, true, false],
    ['blank name', { name: '   ' }, false, true],
    ['another colour', { flagColor1: 9 }, true, false],
  ])('%s', (_, over, save, rename) => {
    const fields = { ...editorFields(profile, avatars), ...over };
    expect(canSave(fields, profile, false)).toBe(save);
    expect(isRename(fields, profile)).toBe(rename);
  });

  it('never saves while saving, trims the patch and strips "Error:" from rename refusals', () => {
    const fields = { ...editorFields(profile, avatars), name: ' Глеб ', landName: ' Край ' };
    expect(canSave(fields, profile, true)).toBe(false);
    expect(profilePatch(fields)).toEqual({ ...profile, name: 'Глеб', landName: 'Край' });
    expect(renameErrorText('Error:   ник занят')).toBe('ник занят');
    expect(renameErrorText('сервер не ответил (таймаут)')).toBe('сервер не ответил (таймаут)');
  });
});
