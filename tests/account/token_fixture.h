#pragma once
// A database in a per-test folder for the token store, looks at its kv row and its files, and
// the next start of a launcher on it.

#include "account/token_store.h"
#include "db/queries.h"
#include "fs/temp_dir.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace vt::account::test {

class TokenFixture : public ::testing::Test {
protected:
    static std::optional<std::string> kv_row(const db::Db& db)
    {
        auto row = db.with([](db::Connection& c) { return db::kv_get(c, "account_token"); });
        EXPECT_TRUE(row);
        return row ? row.value() : std::nullopt;
    }

    // Whether a log holds the keyring's line for a call its deadline cut: a call that waited on
    // a dialog nobody could answer, or a service that hung.
    static bool ran_out_of_time(const std::string& log) { return log.find(": no answer within ") != std::string::npos; }

    // The files of the folder (lobby.db, its -wal and -shm) that hold these bytes.
    static std::vector<std::string> files_holding(const std::filesystem::path& dir, const std::string& bytes)
    {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            if (vt::test::read_file(entry.path()).find(bytes) != std::string::npos)
                out.push_back(entry.path().filename().string());
        return out;
    }

    struct Start {
        std::string out, log;
        std::chrono::steady_clock::duration took;
    };

    // Another launcher process starting on this database: what its token store loads, as the
    // program load_token (at `exe`) prints it.
    static Start next_start(const std::string& exe, const std::filesystem::path& file, const vt::test::TempDir& scratch)
    {
        return run({exe, file.string()}, scratch);
    }

    // A test program run to its end, its output and log kept in `scratch`.
    static Start run(std::vector<std::string> args, const vt::test::TempDir& scratch)
    {
        const std::string out = scratch.file("out").string(), log = scratch.file("log").string();
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&files, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const auto started = std::chrono::steady_clock::now();
        pid_t pid = -1;
        int status = -1;
        if (posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ) == 0)
            (void)waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&files);
        Start s{vt::test::read_file(out), vt::test::read_file(log), std::chrono::steady_clock::now() - started};
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << s.log;
        return s;
    }

    vt::test::TempDir dir_;
    std::filesystem::path file_ = dir_.file("lobby.db");
    db::Db db_ = db::Db::open(file_).value();
};

}  // namespace vt::account::test
