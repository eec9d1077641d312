#pragma once
// Strict column readers for result rows: a column whose storage type is not the expected one
// (a NULL or a blob in a text column, text in an integer column) is an error, never a silent
// conversion. They throw SQLite::Exception; callers run them inside guarded() or Db::with().

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <optional>
#include <string>

namespace vt::db {

std::string text_at(const SQLite::Statement& row, int index);
std::optional<std::string> optional_text_at(const SQLite::Statement& row, int index);
int64_t int64_at(const SQLite::Statement& row, int index);
int32_t int32_at(const SQLite::Statement& row, int index);  // out of the i32 range is an error
bool bool_at(const SQLite::Statement& row, int index);      // an integer, true unless 0

}  // namespace vt::db
