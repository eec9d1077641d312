#pragma once
// A database in a per-test folder for the token store, and looks at its kv row and its files.

#include "account/token_store.h"
#include "db/queries.h"
#include "fs/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt::account::test {

class TokenFixture : public ::testing::Test {
protected:
    static std::optional<std::string> kv_row(const db::Db& db)
    {
        auto row = db.with([](db::Connection& c) { return db::kv_get(c, "account_token"); });
        EXPECT_TRUE(row);
        return row ? row.value() : std::nullopt;
    }

    // The files of the folder (lobby.db, its -wal and -shm) that hold these bytes.
    static std::vector<std::string> files_holding(const std::filesystem::path& dir, const std::string& bytes)
    {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            if (vt::test::read_file(entry.path()).find(bytes) != std::string::npos)
                out.push_back(entry.path().filename().string());
        return out;
    }

    vt::test::TempDir dir_;
    std::filesystem::path file_ = dir_.file("lobby.db");
    db::Db db_ = db::Db::open(file_).value();
};

}  // namespace vt::account::test
