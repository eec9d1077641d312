import { describe, expect, it } from 'vitest';
import { DeveloperNicks, isDeveloperAccount } from './build_settings.js';

describe('developer entries', () => {
  const nicks = ['talisbern', 'vormu_dev'];
  it('follow the signed-in account nick, trimmed and lower-cased', () => {
    expect(isDeveloperAccount({ account_id: '1', nick: '  Vormu_Dev ' }, nicks)).toBe(true);
    expect(isDeveloperAccount({ account_id: '1', nick: 'player' }, nicks)).toBe(false);
    expect(isDeveloperAccount({ account_id: '1', nick: '' }, nicks)).toBe(false);
    expect(isDeveloperAccount(null, nicks)).toBe(false);
  });

  it('come from the build settings: three nicknames by default', () => {
    expect(DeveloperNicks).toHaveLength(3);
    DeveloperNicks.forEach((n) => expect(n).toBe(n.trim().toLowerCase()));
  });
});
