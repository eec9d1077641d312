/*
 * Runs commands through the real dispatcher and hands each answer back to the test as a value. The
 * constructor makes the folders, opens the state and fills the environment that dispatch receives.
 * A call turns the answer callback into a future and waits on it, and the text form wraps that
 * call for comparing JSON strings. The fakes share no state with each other; tests set and read
 * their public fields to steer and observe window and exit behaviour.
 */
#pragma once
// A dispatcher with real parts: a database in a per-test folder, a launcher folder of its
// own, a small task runtime, and a stand-in for the shell's window and exit.

#include "cmds/app_state.h"
#include "cmds/dispatch.h"
#include "cmds/task_runtime.h"
#include "fs/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vt::cmds::test {

class FakeWindow : public shell::WindowOps {
public:
    const std::string& label() const override { return label_; }
    Result<void> set_decorations(bool) override { return {}; }
    Result<void> set_fullscreen(bool) override { return {}; }
    Result<bool> is_fullscreen() override { return true; }
    Result<bool> is_visible() override { return shown; }
    Result<void> show() override
    {
        shown = true;
        return {};
    }
    Result<void> unminimize() override { return {}; }
    Result<void> minimize() override { return {}; }
    Result<void> begin_move_drag() override { return {}; }
    Result<void> set_focus() override
    {
        focused = true;
        return {};
    }
    Result<std::uint32_t> style() override { return 0u; }
    void set_style(std::uint32_t) override {}

    bool shown = false;
    bool focused = false;

private:
    std::string label_ = "main";
};

class FakeApp : public shell::AppControl {
public:
    shell::WindowOps* window(const std::string& label) override
    {
        // Clearing has_main makes even "main" resolve to null, which is how a test plays a missing
        // window.
        return has_main && label == "main" ? &main : nullptr;
    }
    void exit(int code) override
    {
        // The lock, with the copy returned by exit_codes, lets a test read the codes while a task
        // thread is still adding one.
        std::lock_guard lock(mutex);
        exits.push_back(code);
    }
    std::vector<int> exit_codes()
    {
        std::lock_guard lock(mutex);
        return exits;
    }

    FakeWindow main;
    bool has_main = true;

private:
    std::mutex mutex;
    std::vector<int> exits;
};

class Harness {
public:
    explicit Harness(lobby::NetServiceConfig net_config = {}, CommandSettings settings = {})
    {
        std::filesystem::create_directories(launcher);
        std::filesystem::create_directories(data);
        // As in the product: the lobby's room lines reach a game through this core's bridge.
        auto bridge = std::make_shared<game::ChatBridge>();
        // A mirror given by the test is kept. This must happen before net_config is moved away
        // below, and the same bridge goes to the state so both ends meet.
        if (!net_config.mirror)
            net_config.mirror = game::ChatBridge::mirror_of(bridge);
        auto opened = open_app_state(data, std::move(net_config), std::move(settings), bridge);
        // On failure state stays null and env unfilled, so a test must not go on to call commands.
        if (!opened) {
            ADD_FAILURE() << opened.error().text;
            return;
        }
        state = opened.value();
        env.app = &app;
        env.state = state;
        env.tasks = &tasks;
        // Capturing this lets a test change the paths after construction, but ties the harness to
        // its address: it must not be copied or moved.
        env.launcher_dir = [this] { return launcher; };
        env.executable = [this] { return executable; };
    }

    // Dispatches and waits (with a deadline) for the one answer; none when the name is unknown.
    std::optional<Outcome> call(const std::string& name, const nlohmann::json& args = nlohmann::json::object())
    {
        auto promise = std::make_shared<std::promise<Outcome>>();
        // The promise and flag are shared because an answer may come after the wait has given up
        // and this frame is gone. The flag drops a second answer, which would otherwise make
        // set_value throw.
        auto answered = std::make_shared<std::once_flag>();
        auto future = promise->get_future();
        auto d = dispatch(env, name, args, [promise, answered](Outcome o) {
            std::call_once(*answered, [&] { promise->set_value(std::move(o)); });
        });
        if (d == shell::Dispatch::NotFound)
            return std::nullopt;
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << name << " was not answered";
            return Outcome{Error{"no answer"}};
        }
        return future.get();
    }

    // The JSON text of a successful answer, or "error: <text>".
    std::string text(const std::string& name, const nlohmann::json& args = nlohmann::json::object())
    {
        // An unknown name yields "not found" without the "error: " prefix, so it can't be mistaken
        // for a command's own failure.
        auto o = call(name, args);
        if (!o)
            return "not found";
        return *o ? o->value().dump() : "error: " + o->error().text;
    }

    // Declared first because launcher and data are built from it, and destroyed last, after the
    // harness has released its state and tasks.
    vt::test::TempDir dir;
    std::filesystem::path launcher = dir.path() / "launcher";
    std::filesystem::path data = dir.path() / "data";
    std::filesystem::path executable;
    FakeApp app;
    TaskRuntime tasks{2};
    std::shared_ptr<AppState> state;
    Env env;
};

}  // namespace vt::cmds::test
