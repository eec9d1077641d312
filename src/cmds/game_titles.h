#pragma once
// The game_titles rows the game starts and the autosave commands write. Run inside Db::with.

#include "db/db.h"

#include <cstdint>
#include <string>

namespace vt::cmds {

// INSERT OR IGNORE: an existing row of that game id stays as it was.
void insert_game_title(db::Connection& conn, const std::string& game_id, const std::string& title,
                       std::int64_t created_unix);
void delete_game_title(db::Connection& conn, const std::string& game_id);

}  // namespace vt::cmds
