/*
 * Reads and writes profile rows through SQLite statements with bound values. Reads share one
 * column list and one row reader, so the order of the list and the reader's positions must change
 * together. The update text is put together from the fields a patch sets, with the values
 * collected in the same order for binding. Statement work runs inside db::guarded, which hands
 * back a Result.
 */
#include "profile/repo.h"

#include "base/text.h"
#include "db/row.h"

#include <string>
#include <variant>
#include <vector>

namespace vt::profile::repo {

namespace {

// The next two texts are built from this one when the program starts. Initialisation follows the
// order of definition within a source file, so this one must stay first.
const std::string SelectAll = "SELECT " + std::string(PROFILE_COLUMNS) + " FROM profile";
const std::string SelectById = SelectAll + " WHERE id = ?1";
const std::string SelectMain = SelectAll + " WHERE id = 1";
constexpr const char* Insert =
    "INSERT INTO profile (name, land_name, avatar_id, email, flag_color1, flag_color2, flag_sign,"
    " difficulty, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";

Profile read_row(const SQLite::Statement& row)
{
    // Positions follow PROFILE_COLUMNS, where email stands at 4, ahead of the flags, unlike in the
    // struct.
    Profile p;
    p.id = db::int64_at(row, 0);
    p.name = db::text_at(row, 1);
    p.land_name = db::text_at(row, 2);
    p.avatar_id = db::text_at(row, 3);
    p.email = db::optional_text_at(row, 4);
    p.flag_color1 = db::int32_at(row, 5);
    p.flag_color2 = db::int32_at(row, 6);
    p.flag_sign = db::int32_at(row, 7);
    p.difficulty = db::int32_at(row, 8);
    p.created_at = db::int64_at(row, 9);
    p.updated_at = db::int64_at(row, 10);
    return p;
}

std::optional<Profile> select_one(SQLite::Statement& st)
{
    // A false step means no row matched, which is an empty result and not an error. The columns
    // can be read only while the statement stands on the row.
    if (!st.executeStep())
        return std::nullopt;
    return read_row(st);
}

}  // namespace

Result<Profile> from_row(const SQLite::Statement& row)
{
    return db::guarded([&] { return read_row(row); });
}

Result<std::optional<Profile>> get(db::Connection& conn, int64_t id)
{
    return db::guarded([&] {
        SQLite::Statement st(conn, SelectById);
        st.bind(1, id);
        return select_one(st);
    });
}

Result<std::optional<Profile>> get_main(db::Connection& conn)
{
    return db::guarded([&] {
        SQLite::Statement st(conn, SelectMain);
        return select_one(st);
    });
}

Result<std::optional<Profile>> find_by_name(db::Connection& conn, std::string_view name)
{
    return db::guarded([&]() -> std::optional<Profile> {
        // Compared in C++ because SQLite's built-in lower() and NOCASE fold only ASCII letters, so
        // "ИГРОК" would not match "Игрок". The price is a scan that stops at the first match.
        const std::string wanted = lower_unicode(name);
        SQLite::Statement st(conn, SelectAll);
        while (st.executeStep()) {
            Profile p = read_row(st);
            if (lower_unicode(p.name) == wanted)
                return p;
        }
        return std::nullopt;
    });
}

Result<Profile> insert(db::Connection& conn, const Profile& p)
{
    return db::guarded([&] {
        SQLite::Statement st(conn, Insert);
        st.bind(1, p.name);
        st.bind(2, p.land_name);
        st.bind(3, p.avatar_id);
        // Binding with the index alone stores NULL, which keeps a missing email apart from an
        // empty one.
        if (p.email)
            st.bind(4, *p.email);
        else
            st.bind(4);
        st.bind(5, p.flag_color1);
        st.bind(6, p.flag_color2);
        st.bind(7, p.flag_sign);
        st.bind(8, p.difficulty);
        st.bind(9, p.created_at);
        st.bind(10, p.updated_at);
        st.exec();
        // The row id belongs to the connection's latest insert, so it must be read before another
        // insert runs on it. The id in `p` is ignored.
        Profile stored = p;
        stored.id = conn.getLastInsertRowid();
        return stored;
    });
}

Result<void> update(db::Connection& conn, int64_t id, const ProfileUpdate& patch)
{
    if (patch.empty())
        return {};
    // Column names are fixed here; only the values travel as parameters.
    std::string sql = "UPDATE profile SET ";
    std::vector<std::variant<std::string, int32_t, int64_t>> values;
    // An empty value list marks the first assignment, so the comma test must come before the value
    // is added. Setting name and difficulty gives "name = ?, difficulty = ?", to which updated_at
    // is then added.
    auto assign = [&](const char* column, auto value) {
        if (!values.empty())
            sql += ", ";
        sql += column;
        sql += " = ?";
        values.emplace_back(std::move(value));
    };
    if (patch.name)
        assign("name", *patch.name);
    if (patch.land_name)
        assign("land_name", *patch.land_name);
    if (patch.avatar_id)
        assign("avatar_id", *patch.avatar_id);
    if (patch.flag_color1)
        assign("flag_color1", *patch.flag_color1);
    if (patch.flag_color2)
        assign("flag_color2", *patch.flag_color2);
    if (patch.flag_sign)
        assign("flag_sign", *patch.flag_sign);
    if (patch.difficulty)
        assign("difficulty", *patch.difficulty);
    if (patch.email)
        assign("email", *patch.email);
    assign("updated_at", unix_now());
    sql += " WHERE id = ?";
    // SQLite numbers bare question marks from left to right, so the id goes in last, as its mark
    // is the last in the text.
    values.emplace_back(id);

    return db::guarded([&] {
        SQLite::Statement st(conn, sql);
        int index = 1;
        // Visiting gives bind() the value's real type, text or integer, while the index counts up
        // from SQLite's first parameter, 1.
        for (const auto& v : values)
            std::visit([&](const auto& x) { st.bind(index++, x); }, v);
        st.exec();
    });
}

}  // namespace vt::profile::repo
