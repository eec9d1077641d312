/*
 * Adds and removes title rows through prepared statements; ids and titles are bound as values and
 * never become part of the SQL text.
 */
#include "cmds/game_titles.h"

#include <SQLiteCpp/Statement.h>

namespace vt::cmds {

namespace {
constexpr const char* InsertGameTitle =
    "INSERT OR IGNORE INTO game_titles (game_id, title, created_unix)\n         VALUES (?1, ?2, ?3)";
constexpr const char* DeleteGameTitle = "DELETE FROM game_titles WHERE game_id = ?1";
}  // namespace

void insert_game_title(db::Connection& conn, const std::string& game_id, const std::string& title,
                       std::int64_t created_unix)
{
    SQLite::Statement st(conn, InsertGameTitle);
    st.bind(1, game_id);
    st.bind(2, title);
    st.bind(3, static_cast<int64_t>(created_unix));
    st.exec();
}

// An id without a row deletes nothing and is no error, so the call can be repeated.
void delete_game_title(db::Connection& conn, const std::string& game_id)
{
    SQLite::Statement st(conn, DeleteGameTitle);
    st.bind(1, game_id);
    st.exec();
}

}  // namespace vt::cmds
