// Settings of the build (CMake cache variables VORMU_PAGE_*, handed to Vite as defines).

const list = (text) =>
  String(text)
    .split(',')
    .map((s) => s.trim().toLowerCase())
    .filter(Boolean);

// Nicknames of the developer accounts that see the local-test entries.
export const DeveloperNicks = Object.freeze(list(__VORMU_PAGE_DEV_NICKS__));
// The forgot-password dialog's support contact: messenger handle and link, other contact text.
export const SupportHandle = __VORMU_PAGE_SUPPORT_HANDLE__;
export const SupportLink = __VORMU_PAGE_SUPPORT_LINK__;
export const SupportText = __VORMU_PAGE_SUPPORT_TEXT__;
// The menu's two community addresses.
export const CommunityVkUrl = __VORMU_PAGE_VK_URL__;
export const CommunityTelegramUrl = __VORMU_PAGE_TELEGRAM_URL__;

// The developer entries follow the signed-in account's nick as the account server gave it,
// never a name the player can set (profile name, the remembered login).
export function isDeveloperAccount(account, nicks = DeveloperNicks) {
  const nick = typeof account?.nick === 'string' ? account.nick.trim().toLowerCase() : '';
  return nick !== '' && nicks.includes(nick);
}
