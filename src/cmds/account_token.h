#pragma once
// The signed-in account's token as every reader sees it (the account commands, lobby_start,
// the game launch). Empty when there is none.

#include <string>

namespace vt::cmds {

struct AppState;

std::string account_token(AppState& state);

}  // namespace vt::cmds
