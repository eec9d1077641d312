// The log upload against a recording endpoint on the loopback server, following the stand-in
// game with a short pass interval.

#include "logs_upload/logs_upload.h"

#include "fs/temp_dir.h"
#include "game_standin/standin.h"
#include "hub/loopback_hub.h"
#include "update_server/update_server.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace vt::logs_upload {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::header_of;
using test::UpdateServer;
using Request = test::LoopbackHub::HttpRequest;

constexpr const char* Session = "6f1c1c4e-3a55-4b7e-9d4c-1f6f3f3e9a01";

void append(const fs::path& p, std::string_view bytes)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::app) << bytes;
}

std::string bytes_of(std::size_t n, char seed)
{
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<char>(seed + i * 7 + i / 65536);
    return out;
}

class LogUpload : public ::testing::Test {
protected:
    LogUpload()
    {
        ca_.trust_via_environment();
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        ::setenv("VT_STANDIN_LIFETIME_MS", "60000", 1);
    }
    ~LogUpload() override
    {
        test::end_standins(game_);
        work_.reset();
        thread_.join();
    }

    // Starts the game and its upload task; `token` as the account's.
    void start(std::string token = "", std::chrono::milliseconds request_limit = 120s)
    {
        auto started = platform::start_process(platform::ProcessStart(game_ / "Vormu.exe", {"qsolo"}, game_));
        ASSERT_TRUE(started);
        UploadState state;
        state.session_id = Session;
        state.game_dir = game_;
        state.token = std::move(token);
        state.launch_time = launched_;
        state.base_url = base_url_.value_or(server_.base_url());
        state.request_limit = request_limit;
        auto [sender, receiver] = game::GameExitFlag::make();
        receiver_.emplace(std::move(receiver));
        boost::asio::co_spawn(ioc_, run(std::move(started.value()), std::move(state), std::move(sender), 50ms),
                              boost::asio::detached);
        ASSERT_TRUE(test::wait_record(game_, "solo"));
    }

    // Ends the game and waits for the task's end.
    void end_game()
    {
        test::standin_exit(game_, "solo");
        ASSERT_TRUE(test::wait_until([&] { return receiver_->ended() && receiver_->sender_gone(); }, 30s));
    }

    std::vector<Request> uploads() const { return server_.requests("/api/logs/"); }

    // Waits until the uploads so far reach `count` and no further one follows for a while.
    bool wait_uploads(std::size_t count)
    {
        // A loaded machine takes its time over the large logs: the wait goes on for as long as
        // the uploads keep coming, and ends when they stop short.
        for (std::size_t seen = server_.upload_count(); seen < count; seen = server_.upload_count()) {
            if (!test::wait_until([&] { return server_.upload_count() != seen; }, 30s)) {
                ADD_FAILURE() << "the uploads stopped at " << seen << " of " << count;
                return false;
            }
        }
        std::this_thread::sleep_for(200ms);
        return server_.upload_count() == count;
    }

    static std::vector<std::string> offsets_of(const std::vector<Request>& reqs, const std::string& name)
    {
        std::vector<std::string> out;
        for (const auto& r : reqs)
            if (header_of(r, "X-Log-Name") == name)
                out.push_back(header_of(r, "X-Log-Offset"));
        return out;
    }

    // The game's launch as the upload task is told it: the test's start, so every file a test
    // writes counts as the game's own, however long the writing and the game's start take.
    const std::chrono::system_clock::time_point launched_ = std::chrono::system_clock::now();
    test::TestCa ca_;
    test::LoopbackHub hub_{ca_};
    UpdateServer server_{hub_};
    test::TempDir root_{"vt-logs"};
    fs::path game_ = test::install_standin(root_.path());
    std::optional<std::string> base_url_;  // none: the server's
    std::optional<game::GameExitFlag::Receiver> receiver_;
    boost::asio::io_context ioc_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_ = boost::asio::make_work_guard(ioc_);
    std::thread thread_{[this] { ioc_.run(); }};
};

TEST_F(LogUpload, ARequestByteForByteAndTheLastPassAfterTheEnd)
{
    const std::string content = std::string("line one\r\nстрока два\n") + std::string("\0\xff", 2);
    append(game_ / "logs" / "net.log", content);
    start("secret-token");
    ASSERT_TRUE(wait_uploads(1));

    const Request r = uploads()[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, std::string("/api/logs/") + Session);
    EXPECT_EQ(r.body, content);
    std::vector<std::string> names;
    for (const auto& [k, v] : r.headers)
        if (k != "Host" && k != "Content-Length")
            names.push_back(k + ": " + v);
    EXPECT_EQ(names, (std::vector<std::string>{"X-Log-Name: net.log", "X-Log-Offset: 0",
                                               "Content-Type: text/plain; charset=utf-8",
                                               "Authorization: Bearer secret-token"}));
    EXPECT_EQ(header_of(r, "Content-Length"), std::to_string(content.size()));

    // Written while the game ends: the pass that sees the end still takes it, then nothing.
    append(game_ / "logs" / "net.log", "last words\n");
    test::standin_exit(game_, "solo");
    ASSERT_TRUE(wait_uploads(2));
    EXPECT_TRUE(test::wait_until([&] { return receiver_->ended(); }));
    EXPECT_TRUE(test::wait_until([&] { return receiver_->sender_gone(); }));
    EXPECT_EQ(uploads()[1].body, "last words\n");
    EXPECT_EQ(header_of(uploads()[1], "X-Log-Offset"), std::to_string(content.size()));
    append(game_ / "logs" / "net.log", "after the end\n");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(server_.upload_count(), 2u);
}

TEST_F(LogUpload, SelectionOrderCutoffAndAnonymousToken)
{
    append(game_ / "gamelog.txt", "g");
    append(game_ / "vormu_crash.log", "c");
    append(game_ / "synccore_integration.log", "s");
    append(game_ / "logs" / "a.log", "a");
    append(game_ / "logs" / "notes.txt", "n");
    append(game_ / "logs" / "old.log", "old");
    const auto long_ago = std::chrono::system_clock::now() - 1h;
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(long_ago.time_since_epoch()).count();
    struct timespec times[2] = {{secs, 0}, {secs, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (game_ / "logs" / "old.log").c_str(), times, 0), 0);

    start();
    end_game();
    auto reqs = uploads();
    std::vector<std::string> names;
    for (const auto& r : reqs) {
        names.push_back(header_of(r, "X-Log-Name"));
        EXPECT_EQ(header_of(r, "Authorization"), "Bearer anon");
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a.log", "synccore_integration.log", "vormu_crash.log", "gamelog.txt"}));
}

TEST_F(LogUpload, A10MiBLogGoesIn14ChunksOfOnePass)
{
    append(game_ / "logs" / "ten.log", bytes_of(10 << 20, 1));
    start();
    ASSERT_TRUE(wait_uploads(14));
    std::string joined;
    std::vector<std::size_t> sizes;
    for (const auto& r : uploads()) {
        EXPECT_EQ(header_of(r, "X-Log-Offset"), std::to_string(joined.size()));
        sizes.push_back(r.body.size());
        joined += r.body;
    }
    std::vector<std::size_t> want(13, ChunkBytes);
    want.push_back(262'144);
    EXPECT_EQ(sizes, want);
    EXPECT_EQ(joined, bytes_of(10 << 20, 1));
    end_game();
}

TEST_F(LogUpload, A60MiBLogSends64ChunksAPassAndTheRestInTheNext)
{
    // Written before the start: the first pass finds it whole.
    append(game_ / "logs" / "sixty.log", bytes_of(60 << 20, 2));
    append(game_ / "gamelog.txt", "g");
    start();
    ASSERT_TRUE(wait_uploads(64 + 1 + 16));
    // 64 chunks of the log, then the game folder's file, then the rest in the next pass.
    std::vector<std::string> order, want;
    for (const auto& r : uploads())
        order.push_back(header_of(r, "X-Log-Name") + "@" + header_of(r, "X-Log-Offset"));
    for (std::size_t i = 0; i < 64; ++i)
        want.push_back("sixty.log@" + std::to_string(i * ChunkBytes));
    want.push_back("gamelog.txt@0");
    for (std::size_t i = 64; i < 80; ++i)
        want.push_back("sixty.log@" + std::to_string(i * ChunkBytes));
    EXPECT_EQ(order, want);
    end_game();
}

TEST_F(LogUpload, RefusalsGrowthAndTruncation)
{
    testing::internal::CaptureStderr();
    UpdateServer::Answer conflict;
    conflict.status = 409;
    UpdateServer::Answer broken;
    broken.status = 500;
    UpdateServer::Answer dropped;
    dropped.kind = UpdateServer::Answer::Kind::Close;
    server_.add_upload_rule({"c409.log", 3, std::nullopt, conflict, 1});
    server_.add_upload_rule({"c500.log", 0, std::nullopt, broken, 1});
    // Every time: libcurl sends a request once more by itself when a reused connection closes.
    server_.add_upload_rule({"gone.log", 0, std::nullopt, dropped, -1});
    append(game_ / "logs" / "c409.log", "abc");
    append(game_ / "logs" / "c500.log", "xyz");
    append(game_ / "logs" / "gone.log", "123");
    append(game_ / "logs" / "grows.log", "1");
    start();
    // 409 only after a first chunk was taken: the file must have more to send.
    ASSERT_TRUE(test::wait_until([&] {
        auto reqs = uploads();
        return offsets_of(reqs, "grows.log").size() == 1 && offsets_of(reqs, "c409.log").size() == 1;
    }));
    append(game_ / "logs" / "c409.log", "def");
    append(game_ / "logs" / "grows.log", "23");
    ASSERT_TRUE(test::wait_until([&] { return offsets_of(uploads(), "grows.log").size() == 2; }));
    // Shorter than what was sent: from its start again.
    fs::resize_file(game_ / "logs" / "grows.log", 0);
    append(game_ / "logs" / "grows.log", "x");
    ASSERT_TRUE(test::wait_until([&] { return offsets_of(uploads(), "grows.log").size() == 3; }));
    ASSERT_TRUE(test::wait_until([&] { return offsets_of(uploads(), "c409.log").size() >= 3; }));
    end_game();
    const std::string log = testing::internal::GetCapturedStderr();

    const auto reqs = uploads();
    EXPECT_EQ(offsets_of(reqs, "grows.log"), (std::vector<std::string>{"0", "1", "0"}));
    // Taken at 0, refused with 409 at 3, sent whole from 0 in the next pass.
    auto c409 = offsets_of(reqs, "c409.log");
    ASSERT_GE(c409.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(c409.begin(), c409.begin() + 3), (std::vector<std::string>{"0", "3", "0"}));
    // 500 and no answer keep the offset: the same chunk again next pass.
    EXPECT_EQ(offsets_of(reqs, "c500.log"), (std::vector<std::string>{"0", "0"}));
    for (const auto& offset : offsets_of(reqs, "gone.log"))
        EXPECT_EQ(offset, "0");
    EXPECT_NE(log.find("[logs_upload] upload c500.log (off=0) failed: server status 500\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[logs_upload] upload gone.log (off=0) failed: error sending request for url (" +
                       server_.base_url() + "/api/logs/" + Session + ")\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("c409.log (off="), std::string::npos) << log;
    EXPECT_EQ(log.find("secret"), std::string::npos);
}

TEST_F(LogUpload, AStalledEndpointOrABadNameDoesNotStopTheWatch)
{
    testing::internal::CaptureStderr();
    UpdateServer::Answer hole;
    hole.kind = UpdateServer::Answer::Kind::BlackHole;
    server_.add_upload_rule({"stuck.log", std::nullopt, std::nullopt, hole, -1});
    append(game_ / "logs" / "stuck.log", "s");
    append(game_ / "logs" / "bad\nname.log", "b");
    append(game_ / "gamelog.txt", "g");
    start("", 300ms);
    ASSERT_TRUE(test::wait_until([&] { return offsets_of(uploads(), "gamelog.txt").size() == 1; }));
    end_game();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[logs_upload] upload stuck.log (off=0) failed: error sending request for url"), std::string::npos)
        << log;
    EXPECT_NE(log.find("[logs_upload] upload bad\\nname.log (off=0) failed: builder error: failed to parse header value\n"),
              std::string::npos)
        << log;
    for (const auto& r : uploads())
        EXPECT_NE(header_of(r, "X-Log-Name").find("name.log"), 0u) << header_of(r, "X-Log-Name");
    EXPECT_TRUE(offsets_of(uploads(), "bad\nname.log").empty());
    EXPECT_TRUE(offsets_of(uploads(), "bad").empty());
}

// A build without a server host sends nothing, not even a failing request, and the task still
// notices the game's end.
TEST_F(LogUpload, WithoutAServerHostNothingIsTriedAndTheEndIsStillNoticed)
{
    append(game_ / "logs" / "net.log", "line\n");
    base_url_ = "";
    testing::internal::CaptureStderr();
    start("secret-token");
    end_game();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(uploads().empty());
}

}  // namespace
}  // namespace vt::logs_upload
