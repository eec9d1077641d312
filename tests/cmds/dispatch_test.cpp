// The command table and the way commands run: exact names, the sync/task split, tasks off the
// caller's thread, failures of a worker kept inside its command.

#include "harness.h"
#include "platform/launcher_log.h"

#include <stdlib.h>

#include <set>
#include <stdexcept>
#include <thread>

namespace vt::cmds {
namespace {

using nlohmann::json;

// The total and the task set are both spelled out here, so adding a command or moving one between
// sync and task fails this test until the expectation is changed with it.
TEST(CommandTable, FiftyNineNamesTwentyOfThemTasks)
{
    const std::set<std::string_view> tasks = {
        "account_register", "account_login", "account_cached", "account_logout", "account_rename",
        "lobby_start", "get_peer_profile", "get_relations", "set_relation", "get_friend_count",
        "lobby_send_private", "get_private_history", "list_private_dialogs", "sync_private_to_server",
        "get_note", "put_note", "check_and_update", "check_updates_available", "list_autosaves",
        "pick_install_folder"};
    // Names are collected in sets, so two entries with the same name would collapse into one and
    // the size would fall short of 59.
    std::set<std::string_view> names, task_names;
    for (const Command& c : command_table()) {
        names.insert(c.name);
        if (c.runs == Runs::Task)
            task_names.insert(c.name);
        // Exactly one of the two bodies must be set. The two null tests differ when one pointer is
        // null and the other is not, so an entry with both bodies fails, and so does one with
        // neither.
        EXPECT_NE(c.body == nullptr, c.async_body == nullptr) << c.name;
        // Comparing addresses shows that the lookup returns the table's own entry. If a name stood
        // in the table twice, whichever entry the lookup returned, the other one would fail here.
        EXPECT_EQ(find_command(c.name), &c);
    }
    EXPECT_EQ(names.size(), 59u);
    EXPECT_EQ(task_names, tasks);
}

TEST(CommandTable, NamesMatchOnlyExactly)
{
    test::Harness h;
    // Variations one step away from get_profile: other case, a space before or after, a letter
    // missing, a character added, a line feed, and the empty name. A lookup that trims, folds case
    // or matches prefixes would accept some of them.
    for (const char* name : {"Get_profile", "GET_PROFILE", " get_profile", "get_profile ", "get_profil",
                             "get_profile_", "", "get_profile\n"}) {
        SCOPED_TRACE(name);
        bool answered = false;
        // An unknown name is reported through the return value alone and the answer callback stays
        // untouched, so a caller must handle NotFound itself instead of waiting for an answer.
        EXPECT_EQ(dispatch(h.env, name, json::object(), [&](Outcome) { answered = true; }),
                  shell::Dispatch::NotFound);
        EXPECT_FALSE(answered);
    }
}

TEST(CommandTable, CommandWithoutArgumentsIgnoresAnyPayload)
{
    test::Harness h;
    // The payloads include keys of the wrong type and values that are not objects at all; a
    // command that takes no arguments must not even look at them.
    for (const json& payload : {json::object(), json{{"name", 5}, {"patch", nullptr}}, json::array({1}),
                                json("x"), json(nullptr)}) {
        SCOPED_TRACE(payload.dump());
        auto o = h.call("get_profile", payload);
        // There are two levels to check: an empty `o` means the name was not found, while an empty
        // `*o` means the command ran and failed.
        ASSERT_TRUE(o && *o) << (o ? o->error().text : "not found");
        EXPECT_EQ(o->value()["id"], 1);
    }
}

TEST(Dispatch, SyncCommandsAnswerBeforeReturningTasksLater)
{
    test::Harness h;
    std::thread::id answered_on;
    bool answered = false;
    // The lambda refers to locals and the flag is read without a lock. That works because this
    // command answers on the calling thread before dispatch returns.
    dispatch(h.env, "install_dir", json::object(), [&](Outcome) {
        answered = true;
        answered_on = std::this_thread::get_id();
    });
    EXPECT_TRUE(answered);
    EXPECT_EQ(answered_on, std::this_thread::get_id());

    // A task, argument errors included, answers from the runtime.
    auto promise = std::make_shared<std::promise<std::pair<std::thread::id, Outcome>>>();
    // The callback shares ownership of the promise, so the promise stays alive for the runtime
    // thread even if this test has already given up waiting.
    auto future = promise->get_future();
    dispatch(h.env, "get_note", json::object(),
             [promise](Outcome o) { promise->set_value({std::this_thread::get_id(), std::move(o)}); });
    // The wait is bounded, so a task that loses its answer fails the test instead of hanging it.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto [thread, outcome] = future.get();
    EXPECT_NE(thread, std::this_thread::get_id());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().text,
              "invalid args `owner` for command `get_note`: command get_note missing required key owner");
}

TEST(Dispatch, TasksRunSideBySide)
{
    test::Harness h;
    // Two pickers that each wait for the other: both must be running at once.
    std::mutex m;
    std::condition_variable cv;
    int started = 0;
    // The first picker to arrive waits on the condition, which releases the lock and lets the
    // second one in. The second raises `started` to 2 and wakes the first, so both answer "both".
    // If tasks ran one after another, the first would wait out its five seconds with `started` at
    // 1 and answer nullopt.
    h.env.pick_folder = [&](std::function<void(std::optional<std::string>)> done) {
        std::unique_lock lock(m);
        ++started;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(5), [&] { return started == 2; });
        done(started == 2 ? std::optional<std::string>("both") : std::nullopt);
    };
    // h.text waits for the answer, so the first call needs a thread of its own for the second to
    // start meanwhile.
    auto first = std::async(std::launch::async, [&] { return h.text("pick_install_folder"); });
    EXPECT_EQ(h.text("pick_install_folder"), R"("both")");
    EXPECT_EQ(first.get(), R"("both")");
}

TEST(Dispatch, WorkerExceptionBecomesTheCommandsErrorText)
{
    test::Harness h;
    // The exception leaves a hook that the command calls, and its what() text must come back as
    // the command's error.
    h.env.fix_window_style = [](shell::WindowOps&) { throw std::runtime_error("style broke"); };
    EXPECT_EQ(h.text("frontend_ready"), "error: style broke");
    h.env.pick_folder = [](std::function<void(std::optional<std::string>)>) { throw std::runtime_error("no dialog"); };
    // The folder choice has no failure of its own: a failed picker answers null.
    EXPECT_EQ(h.text("pick_install_folder"), "null");
    // Everything goes on: the lock and the runtime are usable.
    EXPECT_TRUE(*h.call("get_profile"));
    h.env.pick_folder = [](std::function<void(std::optional<std::string>)> done) { done("/x"); };
    EXPECT_EQ(h.text("pick_install_folder"), R"("/x")");
}

TEST(AppStateOpen, DatabaseFileFollowsTheInstance)
{
    vt::test::TempDir dir;
    ::unsetenv(std::string(platform::InstanceVariable).c_str());
    EXPECT_EQ(database_path(dir.path()), dir.path() / "lobby.db");
    ::setenv(std::string(platform::InstanceVariable).c_str(), " 2 ", 1);
    // The spaces around the 2 are trimmed before the value goes into the file name.
    EXPECT_EQ(database_path(dir.path()), dir.path() / "lobby.2.db");
    // The state is opened while the variable is still set. The variable is cleared before the
    // result is asserted, so a failed assertion, which leaves the test at once, cannot pass it on
    // to later tests.
    auto state = open_app_state(dir.path());
    ::unsetenv(std::string(platform::InstanceVariable).c_str());
    ASSERT_TRUE(state) << state.error().text;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "lobby.2.db"));
    // Opening the state does not start the lobby, so a request made right away gets the "not
    // running" error.
    EXPECT_EQ((*state)->net.rpc_send("profile_put", json::object()).error().message(), lobby::NotRunningText);

    // This folder does not exist and opening must not create it. The instance variable is cleared
    // by now, so the error names plain lobby.db.
    const auto missing = dir.path() / "missing";
    auto failed = open_app_state(missing);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().text.starts_with("open " + (missing / "lobby.db").string() + ": "))
        << failed.error().text;
}

}  // namespace
}  // namespace vt::cmds
