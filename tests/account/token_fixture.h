#pragma once
// A database in a per-test folder for the token store, and a look at its kv row.

#include "account/token_store.h"
#include "db/queries.h"
#include "fs/temp_dir.h"

#include <gtest/gtest.h>

namespace vt::account::test {

class TokenFixture : public ::testing::Test {
protected:
    static std::optional<std::string> kv_row(const db::Db& db)
    {
        auto row = db.with([](db::Connection& c) { return db::kv_get(c, "account_token"); });
        EXPECT_TRUE(row);
        return row ? row.value() : std::nullopt;
    }

    vt::test::TempDir dir_;
    std::filesystem::path file_ = dir_.file("lobby.db");
    db::Db db_ = db::Db::open(file_).value();
};

}  // namespace vt::account::test
