/*
 * Runs the profile store against a real SQLite database, opened fresh in a temporary folder for
 * each test. Work goes through with(), which hands the connection to a lambda: ok() wraps the
 * calls that must succeed, while tests of failures call with() directly and compare the error
 * text. Ids count up from 1 in each new database, so expected ids follow from the order of the
 * inserts.
 */
#include "profile/repo.h"
#include "profile/store.h"
#include "fs/temp_dir.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt::profile {
namespace {

class Store : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = db::Db::open(dir_.file("lobby.db"));
        // A fatal failure in SetUp keeps the test body from running with db_ still empty.
        ASSERT_TRUE(opened) << opened.error().text;
        db_.emplace(std::move(*opened));
    }

    // Runs f under the lock; the test fails on an error.
    template <class F>
    auto ok(F&& f)
    {
        auto r = db_->with(std::forward<F>(f));
        // EXPECT rather than ASSERT, because ASSERT returns nothing and this function has to
        // return r. After a failure the caller still gets the error result.
        EXPECT_TRUE(r) << r.error().text;
        return r;
    }

    // Gives back the row as inserted, with its id. The default time of 100 lies far in the past,
    // so an update that sets the current time stands out.
    Profile stored(std::string name, int64_t time = 100)
    {
        Profile p{.name = std::move(name), .land_name = "Land", .avatar_id = "lords/03",
                  .flag_color1 = 4, .flag_color2 = 5, .flag_sign = 6, .difficulty = 2,
                  .email = "a@b", .created_at = time, .updated_at = time};
        return *ok([&](db::Connection& c) { return repo::insert(c, p); });
    }

    int64_t count()
    {
        return *ok([](db::Connection& c) { return c.execAndGet("SELECT COUNT(*) FROM profile").getInt64(); });
    }

    // Declared before db_, so the database is destroyed before its folder is removed.
    test::TempDir dir_;
    std::optional<db::Db> db_;
};

TEST_F(Store, OwnProfileIsCreatedOnceWithTheDefaults)
{
    // Read before the insert, so the comparison holds even if the second changes in between.
    const int64_t before = unix_now();
    auto own = ok([](db::Connection& c) { return profile_current_or_create(c); });
    ASSERT_TRUE(own);
    EXPECT_GE(own->created_at, before);
    EXPECT_EQ(own->created_at, own->updated_at);
    // The creation time is not known in advance, so it is spliced into the expected text.
    const std::string t = std::to_string(own->created_at);
    EXPECT_EQ(profile_to_json(*own),
              R"({"id":1,"name":"Игрок","landName":"Лонзон","avatarId":"lords/00","flagColor1":0,)"
              R"("flagColor2":1,"flagSign":0,"difficulty":6,"email":null,"createdAt":)" + t +
                  R"(,"updatedAt":)" + t + "}");

    auto again = ok([](db::Connection& c) { return profile_current_or_create(c); });
    // The second call must find the first row instead of inserting another, which the count
    // confirms.
    EXPECT_EQ(*again, *own);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(profile_to_json(std::optional<Profile>{}), "null");
}

TEST_F(Store, PatchesSetOnlyTheGivenFields)
{
    const Profile base = stored("Ann");
    ASSERT_EQ(base.id, 1);
    struct Case {
        const char* name;
        ProfileUpdate patch;
        Profile want;  // updated_at is checked apart
        bool touches_time;
    };
    // Each expectation starts as a copy of the stored row, so a field that the patch should not
    // touch is compared as well.
    Profile flag_sign = base, name_only = base, everything = base;
    flag_sign.flag_sign = 3;
    name_only.name = "Новое";
    // Filled by position, from id to updated_at. The final 0 is overwritten before the comparison.
    everything = {1, "Bea", "L2", "a/1", 7, 8, 9, 10, "x@y", base.created_at, 0};
    // A null email reads as an unset field, so that patch holds only the flag sign and the stored
    // "a@b" stays.
    const Case cases[] = {
        {"empty patch", {}, base, false},
        {"email null, flag sign 3", {.flag_sign = 3}, flag_sign, true},
        {"name only", {.name = "Новое"}, name_only, true},
        {"every field", {"Bea", "L2", "a/1", 7, 8, 9, 10, "x@y"}, everything, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the row back before each case; otherwise one case would start from the previous
        // one's result, and updated_at would no longer be 100.
        ASSERT_TRUE(ok([](db::Connection& conn) {
            conn.exec("UPDATE profile SET name = 'Ann', land_name = 'Land', avatar_id = 'lords/03',"
                      " flag_color1 = 4, flag_color2 = 5, flag_sign = 6, difficulty = 2,"
                      " email = 'a@b', updated_at = 100");
        }));
        auto got = ok([&](db::Connection& conn) { return profile_update_by_id(conn, 1, c.patch); });
        ASSERT_TRUE(got);
        Profile want = c.want;
        // A new time cannot be predicted, so it is copied from the result here and checked by
        // range below. An empty patch must leave the old 100.
        want.updated_at = c.touches_time ? got->updated_at : 100;
        EXPECT_EQ(*got, want);
        if (c.touches_time) {
            EXPECT_GE(got->updated_at, unix_now() - 5);
        }
    }
}

TEST_F(Store, UpdateCurrentCreatesTheOwnProfileFirst)
{
    // The table is empty, so the default row has to be inserted before the patch can apply; the
    // name stays the default one.
    auto got = ok([](db::Connection& c) { return profile_update_current(c, {.land_name = "Север"}); });
    ASSERT_TRUE(got);
    EXPECT_EQ(got->id, 1);
    EXPECT_EQ(got->name, "Игрок");
    EXPECT_EQ(got->land_name, "Север");
    EXPECT_EQ(count(), 1);
}

TEST_F(Store, StoreErrorsComeBackUnchanged)
{
    stored("Ann");
    const Profile bob = stored("Bob");

    // No row has id 42, and the update reports that instead of passing silently.
    auto missing = db_->with([](db::Connection& c) { return profile_update_by_id(c, 42, {.flag_sign = 1}); });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text, "Query returned no rows");

    auto duplicate = db_->with([](db::Connection& c) { return repo::insert(c, default_profile()); });
    ASSERT_TRUE(duplicate);  // "Игрок" is new here
    auto again = db_->with([](db::Connection& c) { return repo::insert(c, default_profile()); });
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text, "UNIQUE constraint failed: profile.name");

    // The name clashes with row 1, so the whole patch must fail: the comparison below shows that
    // the flag sign of 9 was not stored either.
    auto rename = db_->with([](db::Connection& c) { return profile_update_by_id(c, 2, {.name = "Ann", .flag_sign = 9}); });
    ASSERT_FALSE(rename);
    EXPECT_EQ(rename.error().text, "UNIQUE constraint failed: profile.name");
    EXPECT_EQ(*ok([](db::Connection& c) { return repo::get(c, 2); }), bob);

    // A flag outside the 32-bit range is a read error, not a wrapped value.
    ASSERT_TRUE(ok([](db::Connection& c) { c.exec("UPDATE profile SET flag_color2 = 4294967296 WHERE id = 2"); }));
    // 4294967296 is 2^32, which would turn into 0 if cut to 32 bits.
    auto wide = db_->with([](db::Connection& c) { return repo::get(c, 2); });
    ASSERT_FALSE(wide);
    EXPECT_EQ(wide.error().text, "Integer 4294967296 is out of range at index 6");
}

TEST_F(Store, NamesMatchIgnoringCaseWithFullLowerCasing)
{
    stored("игрок");
    stored("İstanbul");
    stored("Straße");
    stored("Bob");
    stored("bob");  // the unique index compares exactly; the lower id wins a lookup
    struct Case {
        const char* query;
        std::optional<int64_t> want_id;
    };
    // Lower casing turns "İ" into "i" plus a combining dot, so plain "istanbul" does not match. It
    // leaves "ß" alone, so "STRASSE" becomes "strasse" and misses "straße". Spaces are not
    // trimmed, so " игрок" finds nothing.
    const Case cases[] = {
        {"игрок", 1},       {"ИГРОК", 1},   {"Игрок", 1},  {" игрок", std::nullopt},
        {"i̇stanbul", 2},    {"İSTANBUL", 2}, {"istanbul", std::nullopt},
        {"STRASSE", std::nullopt}, {"STRAßE", 3},
        {"BOB", 4},         {"bob", 4},     {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto found = ok([&](db::Connection& conn) { return repo::find_by_name(conn, c.query); });
        ASSERT_TRUE(found);
        // Two layers: the outer result carries a database error, the inner optional is empty when
        // no name matches.
        EXPECT_EQ(found->has_value() ? std::optional<int64_t>((*found)->id) : std::nullopt, c.want_id);
    }
}

TEST_F(Store, ByNameOrCreate)
{
    const Profile ann = stored("Ann");
    const std::vector<std::string> none, one{"lords/07"}, many{"a", "b", "c"};

    // The name matches ignoring case, so the stored profile comes back with its own avatar and the
    // list is not used.
    auto found = ok([&](db::Connection& c) { return profile_by_name_or_create(c, "ANN", one); });
    EXPECT_EQ(*found, ann);

    // The name is stored with its spaces, and an empty avatar list falls back to the default
    // avatar.
    auto plain = ok([&](db::Connection& c) { return profile_by_name_or_create(c, " Cid ", none); });
    EXPECT_EQ(plain->id, 2);
    EXPECT_EQ(plain->name, " Cid ");
    EXPECT_EQ(plain->avatar_id, "lords/00");
    EXPECT_EQ(plain->land_name, "Лонзон");

    // A list of one makes the random choice predictable.
    auto picked = ok([&](db::Connection& c) { return profile_by_name_or_create(c, "Dan", one); });
    EXPECT_EQ(picked->avatar_id, "lords/07");
    EXPECT_EQ(*ok([](db::Connection& c) { return repo::get(c, 3); }), *picked);

    // With several avatars only membership can be checked, so the draw is repeated.
    for (int i = 0; i < 20; ++i)
        EXPECT_NE(std::find(many.begin(), many.end(), pick_random_avatar(many)), many.end());
}

TEST_F(Store, JsonKeepsEmailBetweenDifficultyAndCreatedAt)
{
    // The empty email must come out as "" and not as null, and the quote in the name must be
    // escaped. The text is compared whole, so the order of the keys counts too.
    Profile p{.id = 7, .name = "N\"q", .land_name = "", .avatar_id = "a", .flag_color1 = -1,
              .flag_color2 = 2, .flag_sign = 3, .difficulty = 4, .email = "", .created_at = 5,
              .updated_at = 6};
    EXPECT_EQ(profile_to_json(p),
              R"({"id":7,"name":"N\"q","landName":"","avatarId":"a","flagColor1":-1,"flagColor2":2,)"
              R"("flagSign":3,"difficulty":4,"email":"","createdAt":5,"updatedAt":6})");
}

}  // namespace
}  // namespace vt::profile
