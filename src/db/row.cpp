/*
 * Turns one column of a result row into a C++ value, checking the storage type first. The readers
 * meet in expect(), which throws on a mismatch, and the narrower ones build on the wider: int32_at
 * and bool_at go through int64_at and so share its check.
 */
#include "db/row.h"

#include <limits>

namespace vt::db {

namespace {

const char* type_name(int type)
{
    if (type == SQLite::INTEGER)
        return "Integer";
    if (type == SQLite::FLOAT)
        return "Real";
    if (type == SQLite::TEXT)
        return "Text";
    if (type == SQLite::BLOB)
        return "Blob";
    return "Null";
}

SQLite::Column expect(const SQLite::Statement& row, int index, int type)
{
    SQLite::Column col = row.getColumn(index);
    if (col.getType() != type)
        throw SQLite::Exception(std::string("Invalid column type ") + type_name(col.getType())
                                + " at index: " + std::to_string(index)
                                + ", name: " + row.getColumnName(index));
    return col;
}

}  // namespace

std::string text_at(const SQLite::Statement& row, int index)
{
    return expect(row, index, SQLite::TEXT).getString();
}

std::optional<std::string> optional_text_at(const SQLite::Statement& row, int index)
{
    // Only NULL becomes an empty optional; a blob or a number here still throws in text_at.
    if (row.getColumn(index).getType() == SQLite::Null)
        return std::nullopt;
    return text_at(row, index);
}

int64_t int64_at(const SQLite::Statement& row, int index)
{
    return expect(row, index, SQLite::INTEGER).getInt64();
}

int32_t int32_at(const SQLite::Statement& row, int index)
{
    const int64_t v = int64_at(row, index);
    // Checked while still 64 bits wide: cast first, 2147483648 would turn into -2147483648
    // unnoticed.
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throw SQLite::Exception("Integer " + std::to_string(v) + " is out of range at index "
                                + std::to_string(index));
    return static_cast<int32_t>(v);
}

bool bool_at(const SQLite::Statement& row, int index)
{
    return int64_at(row, index) != 0;
}

}  // namespace vt::db
