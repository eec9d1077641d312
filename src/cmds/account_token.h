#pragma once
// The signed-in account's token as every reader sees it (the account commands, lobby_start,
// the game launch). Empty when there is none or it cannot be read. Served from memory once
// the token store has been read: the set-up hook starts that read on a task thread, so a
// reader on the GTK thread finds it there (and gets none before, rather than wait for D-Bus).

#include <string>

namespace vt::cmds {

struct AppState;

std::string account_token(AppState& state);

}  // namespace vt::cmds
