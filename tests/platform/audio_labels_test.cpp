#include "platform/audio_labels.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace vt::platform {
namespace {

class FakeProcesses : public ProcessSource {
public:
    std::vector<ProcessEntry> entries;
    bool ok = true;
    bool list(std::vector<ProcessEntry>& out) override
    {
        out = entries;
        return ok;
    }
};

class FakeSink : public AudioLabelSink {
public:
    Result<int> answer = 0;
    std::vector<LabelSets> passes;
    Result<int> label(const LabelSets& sets) override
    {
        passes.push_back(sets);
        return answer;
    }
};

constexpr Pid Own = 100;

TEST(ScanProcessTree, LabelsOnlyTheLaunchersDescendantsByName)
{
    FakeProcesses procs;
    // Listed before their parents, so the closure needs more than one pass.
    procs.entries = {
        {400, 300, "webkitwebprocess"},   // grandchild through the game: web-view name
        {300, 200, "vormu.exe"},          // second game process below the first
        {200, Own, "vormu.exe"},          // the game the launcher started
        {210, Own, "webkitnetworkprocess"},
        {220, Own, "webkitwebprocess"},
        {230, 220, "pulseaudio-helper"},  // in the tree, name matches nothing
        {240, Own, "vormu-lobby"},
        {Own, 1, "vormu-lobby"},
        {500, 1, "vormu.exe"},            // started from outside the launcher
        {510, 1, "webkitwebprocess"},     // another program's web view
    };
    LabelSets sets = scan_process_tree(procs, Own);
    EXPECT_EQ(sets.lobby, (std::set<Pid>{Own, 210, 220, 400}));
    EXPECT_EQ(sets.game, (std::set<Pid>{200, 300}));
}

TEST(ScanProcessTree, FailedSnapshotLeavesTheOwnProcess)
{
    FakeProcesses procs;
    procs.ok = false;
    procs.entries = {{200, Own, "vormu.exe"}};
    LabelSets sets = scan_process_tree(procs, Own);
    EXPECT_EQ(sets.lobby, (std::set<Pid>{Own}));
    EXPECT_TRUE(sets.game.empty());
}

TEST(LabelPass, WaitsFiveSecondsOnlyAfterLabellingSomething)
{
    FakeProcesses procs;
    procs.entries = {{Own, 1, "vormu-lobby"}, {200, Own, "vormu.exe"}};
    struct Case {
        const char* name;
        Result<int> answer;
        int delay_ms;
    };
    const Case cases[] = {
        {"nothing labelled", 0, 1000},
        {"failed pass", Error{"no audio device"}, 1000},
        {"one stream", 1, 5000},
        {"two streams of one process", 2, 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSink sink;
        sink.answer = c.answer;
        EXPECT_EQ(run_label_pass(procs, sink, Own), c.delay_ms);
        ASSERT_EQ(sink.passes.size(), 1u);
        EXPECT_EQ(sink.passes[0].game, (std::set<Pid>{200}));
    }
}

TEST(WebViewHelpers, WebKitHelperProcessNames)
{
    for (const char* name : {"webkitwebprocess", "webkitnetworkprocess", "webkitgpuprocess"})
        EXPECT_TRUE(is_web_view_helper(name)) << name;
    for (const char* name : {"vormu-lobby", "webkitwebdriver", "bash"})
        EXPECT_FALSE(is_web_view_helper(name)) << name;
}

TEST(PulseProp, PropertiesInPulseAudiosFormat)
{
    EXPECT_EQ(pulse_prop_value("Vormu \u2014 Лобби", "com.vormu.lobby"),
              "application.name='Vormu \u2014 Лобби' application.icon_name='com.vormu.lobby'");
    EXPECT_EQ(pulse_prop_value("it's a \\ test", ""), R"(application.name='it\'s a \\ test')");
    EXPECT_EQ(game_audio_env_entry(), "PULSE_PROP=application.name='Vormu \u2014 Игра'");
}

TEST(EnvironmentSink, CountsProcessesWhoseEnvironmentCarriesTheLabel)
{
    EnvironmentLabelSink sink;
    const Pid own = static_cast<Pid>(::getpid());
    ::unsetenv("PULSE_PROP");
    EXPECT_EQ(*sink.label({{own}, {}}), 0);
    apply_lobby_audio_label();
    EXPECT_EQ(*sink.label({{own}, {}}), 1);
    EXPECT_EQ(*sink.label({{own, 999'999'999}, {}}), 1) << "a vanished process counts nothing";
    ::unsetenv("PULSE_PROP");
}

TEST(ProcSource, ListsThisProcessWithItsParent)
{
    ProcProcessSource source;
    std::vector<ProcessEntry> entries;
    ASSERT_TRUE(source.list(entries));
    const Pid own = static_cast<Pid>(::getpid());
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const auto& e) { return e.pid == own; });
    ASSERT_NE(it, entries.end());
    EXPECT_EQ(it->parent, static_cast<Pid>(::getppid()));
    EXPECT_EQ(it->name, "platform_test");
}

// A pass runs every few seconds for the launcher's life: it reads this process's tree, a child
// and the child's child included, and no process outside it.
TEST(ProcSource, ListsThisProcessesTreeAndNothingElse)
{
    // The child's child is cat on a socket: a byte sent through it comes back only once cat runs
    // its own program, not while it is still the shell that forked it. (An asynchronous list's
    // stdin is /dev/null, hence fd 3.)
    int sock[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sock), 0);
    const char* argv[] = {"sh", "-c", "cat <&3 >&3 & wait", nullptr};
    posix_spawn_file_actions_t fds;
    posix_spawn_file_actions_init(&fds);
    posix_spawn_file_actions_adddup2(&fds, sock[1], 3);
    // In a group of its own, so that the child's child ends with it.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, "/bin/sh", &fds, &attr, const_cast<char**>(argv), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fds);
    ::close(sock[1]);
    ASSERT_EQ(spawned, 0);
    // Ends with the echo, or at end of file if cat could not start.
    char echoed = 0;
    const bool running = ::send(sock[0], "x", 1, MSG_NOSIGNAL) == 1 && ::recv(sock[0], &echoed, 1, 0) == 1;
    const Pid own = static_cast<Pid>(::getpid());
    ProcProcessSource source;
    std::vector<ProcessEntry> entries;
    const bool listed = source.list(entries);
    ::kill(-child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(sock[0]);
    ASSERT_TRUE(running) << "cat never echoed";
    ASSERT_TRUE(listed);
    auto with_parent = [&](Pid parent) {
        return std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.parent == parent; });
    };
    ASSERT_NE(with_parent(static_cast<Pid>(child)), entries.end()) << "the child's child";
    EXPECT_EQ(with_parent(static_cast<Pid>(child))->name, "cat");
    ASSERT_NE(with_parent(own), entries.end());
    EXPECT_EQ(with_parent(own)->pid, static_cast<Pid>(child));
    for (const auto& e : entries)
        EXPECT_TRUE(e.pid == own || e.parent == own || e.parent == static_cast<Pid>(child))
            << e.pid << " " << e.name << " is outside this process's tree";
}

}  // namespace
}  // namespace vt::platform
