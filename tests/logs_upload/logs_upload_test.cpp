#include "logs_upload/logs_upload.h"

#include "fs/temp_dir.h"
#include "game_standin/standin.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <thread>

namespace vt::logs_upload {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class LogsUpload : public ::testing::Test {
protected:
    ~LogsUpload() override
    {
        // The order matters: with the game ended the task can finish, without the work guard run()
        // can return, and the join then has something to wait for that ends.
        test::end_standins(game_);
        work_.reset();
        thread_.join();
    }

    void follow(platform::StartedProcess game, game::GameExitFlag::Sender exit)
    {
        UploadState state;
        state.session_id = "sid";
        state.game_dir = game_;
        state.launch_time = std::chrono::system_clock::now();
        boost::asio::co_spawn(ioc_, run(std::move(game), std::move(state), std::move(exit), 30ms),
                              boost::asio::detached);
    }

    test::TempDir root_{"vt-upload"};
    fs::path game_ = test::install_standin(root_.path());
    boost::asio::io_context ioc_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_ = boost::asio::make_work_guard(ioc_);
    // Declared last because the thread starts here: it needs ioc_ built and work_ held, or run()
    // could return before a task is posted.
    std::thread thread_{[this] { ioc_.run(); }};
};

TEST_F(LogsUpload, RaisesTheFlagWhenTheGameEndsThenEnds)
{
    auto started = platform::start_process(platform::ProcessStart(game_ / "Vormu.exe", {"qsolo"}, game_));
    ASSERT_TRUE(started);
    auto [sender, receiver] = game::GameExitFlag::make();
    follow(std::move(started.value()), std::move(sender));
    ASSERT_TRUE(test::wait_record(game_, "solo"));

    // At 30 ms between passes this leaves room for about four.
    std::this_thread::sleep_for(120ms);  // several passes while the game runs
    EXPECT_FALSE(receiver.ended());
    EXPECT_FALSE(receiver.sender_gone());

    test::standin_exit(game_, "solo");
    EXPECT_TRUE(test::wait_until([&] { return receiver.ended() && receiver.sender_gone(); }));
}

// A query that fails (here: a process that is not our child) counts as ended.
TEST_F(LogsUpload, FailedQueryCountsAsEnded)
{
    auto [sender, receiver] = game::GameExitFlag::make();
    follow(platform::StartedProcess(1, -1), std::move(sender));
    EXPECT_TRUE(test::wait_until([&] { return receiver.ended() && receiver.sender_gone(); }));
}

}  // namespace
}  // namespace vt::logs_upload
