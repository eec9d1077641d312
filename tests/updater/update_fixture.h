/*
 * Runs the updater's coroutines on a thread of their own against a local server and gives the test
 * thread plain blocking results. A test publishes documents signed with the fixture's key, then
 * calls run(), which builds a context, posts the coroutine to the io_context and waits on a
 * future. Progress reports arrive on the runtime thread and gather in a list under a mutex, and
 * exit requests are only counted. Members are declared in the order they depend on each other,
 * with the thread after all that its loop uses.
 */
#pragma once
// An update run's surroundings for tests: the loopback update server with a signing key made
// here, a scratch install root and launcher folder, a runtime to run the coroutines on, and
// the progress events as the page would receive them.

#include "updater/availability.h"
#include "updater/update_run.h"

#include "fs/temp_dir.h"
#include "hub/loopback_hub.h"
#include "signing/signing_key.h"
#include "update_server/update_server.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/detached.hpp>

#include <atomic>
#include <cstdlib>
#include <future>
#include <mutex>
#include <ostream>
#include <thread>

namespace vt::updater {

// GoogleTest finds this by argument-dependent lookup, so failed comparisons show events as JSON
// rather than raw bytes.
inline void PrintTo(const UpdateProgress& p, std::ostream* os) { *os << progress_json(p).dump(); }

// An error's text travels in the file slot, as in ev("error", 0, 0, text).
inline UpdateProgress ev(const char* phase, std::uint64_t current = 0, std::uint64_t total = 0, std::string file = {},
                         std::uint64_t done = 0, std::uint64_t size = 0)
{
    return UpdateProgress{phase, current, total, std::move(file), done, size};
}

class UpdateFixture : public ::testing::Test {
protected:
    UpdateFixture()
    {
        // The runtime thread is already up here, but idle: no task is posted until the constructor
        // has ended.
        ca_.trust_via_environment();
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        std::filesystem::create_directories(root_);
        std::filesystem::create_directories(launcher_dir_);
        test::write_file(exe_, "launcher build 1");
        ::chmod(exe_.c_str(), 0755);
    }
    ~UpdateFixture() override
    {
        // Dropping the guard lets ioc_.run() return once its work is done; with it held, join()
        // would wait forever. Joining here, in the body, comes before any member is destroyed.
        work_.reset();
        thread_.join();
    }

    // The callbacks hold this, so the context must not outlive the fixture.
    UpdateContext context()
    {
        UpdateContext ctx;
        ctx.base_url = server_.base_url();
        ctx.public_key = key_.public_key_base64();
        ctx.install_root = [root = root_] { return root; };
        ctx.executable = exe_;
        ctx.progress = [this](const UpdateProgress& p) {
            std::lock_guard lock(mutex_);
            events_.push_back(p);
        };
        ctx.exit_app = [this] { ++exits_; };
        return ctx;
    }

    // Starts the task on the runtime (Result has no empty state, which use_future needs).
    template <class T>
    std::future<T> spawn(boost::asio::awaitable<T> task)
    {
        // Shared, because the coroutine goes on after this function returns.
        auto promise = std::make_shared<std::promise<T>>();
        auto done = promise->get_future();
        boost::asio::co_spawn(
            ioc_,
            [promise, task = std::move(task)]() mutable -> boost::asio::awaitable<void> {
                // If the task throws, no value is set, detached drops the exception, and get()
                // throws broken_promise.
                promise->set_value(co_await std::move(task));
            },
            boost::asio::detached);
        return done;
    }

    // Call it from the test thread only; on the runtime thread it would wait for itself.
    template <class T>
    T await(boost::asio::awaitable<T> task)
    {
        auto done = spawn(std::move(task));
        if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
            ADD_FAILURE() << "the task did not end";
        return done.get();
    }

    Result<std::string> run() { return await(check_and_update(context())); }
    Result<std::string> run(const UpdateContext& ctx) { return await(check_and_update(ctx)); }

    std::vector<UpdateProgress> events()
    {
        // Returns a copy, so the comparison runs without the lock.
        std::lock_guard lock(mutex_);
        return events_;
    }
    void clear_events()
    {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

    // The launcher is current: launcher.json names the executable's own bytes.
    void launcher_current() { server_.publish_launcher(test::read_file(exe_), key_); }

    test::TestCa ca_;
    test::LoopbackHub hub_{ca_};
    test::UpdateServer server_{hub_};
    test::SigningKey key_ = test::SigningKey::random();
    test::TempDir dir_{"vt-update"};
    std::filesystem::path root_ = dir_.path() / "root";
    std::filesystem::path launcher_dir_ = dir_.path() / "launcher";
    std::filesystem::path exe_ = launcher_dir_ / "vormu-lobby";
    std::atomic<int> exits_{0};

    boost::asio::io_context ioc_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_ = boost::asio::make_work_guard(ioc_);
    // Starts running at once, so ioc_ and work_ must already be built. Without the guard, run()
    // would return immediately for lack of work.
    std::thread thread_{[this] { ioc_.run(); }};

private:
    std::mutex mutex_;
    std::vector<UpdateProgress> events_;  // guarded by mutex_
};

}  // namespace vt::updater
