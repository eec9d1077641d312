#include "platform/process.h"

#include "fs/temp_dir.h"
#include "game_standin/standin.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>

namespace vt::platform {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct StandinRoot {
    test::TempDir root{"vt-process"};
    fs::path game = test::install_standin(root.path());
    ~StandinRoot() { test::end_standins(game); }
};

TEST(Process, ChildGetsArgvFolderEnvironmentAndOnlyThreeFds)
{
    StandinRoot t;
    ::signal(SIGPIPE, SIG_IGN);
    // A blocked signal mask is inherited through exec, so the child would start with SIGUSR1
    // blocked unless start_process clears the mask.
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
    const int leaked = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC on purpose
    // A leaked descriptor below 3 would pass the check on the child's descriptors unnoticed.
    ASSERT_GE(leaked, 3);
    ::setenv("PULSE_PROP", "application.name='launcher'", 1);

    // Relative executable: the child changes folder before the exec, so it must be made absolute.
    const fs::path old_cwd = fs::current_path();
    fs::current_path(t.root.path());
    // Spaces, quotes, a backslash and a star would be changed by a shell or by joining the
    // arguments into one line; each must arrive as given.
    ProcessStart start("code/Wex/Vormu.exe", {"qlobby", "with space", "quote\"s", "back\\slash", "*"}, t.game);
    // PULSE_PROP is already set in this process, so the override has to replace the inherited
    // value, while VT_EXTRA is given only here.
    start.env_overrides = {"PULSE_PROP=application.name='game'", "VT_EXTRA=1"};
    auto started = start_process(start);
    // The working folder belongs to the whole process, so it is restored before the assertion on
    // started can leave the test.
    fs::current_path(old_cwd);
    ::close(leaked);
    pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
    ASSERT_TRUE(started);

    auto rec = test::wait_record(t.game, "host");
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->pid, started->pid());
    EXPECT_GE(started->pidfd(), 0);
    EXPECT_EQ(rec->args, (std::vector<std::string>{"qlobby", "with space", "quote\"s", "back\\slash", "*"}));
    // Both sides are compared in canonical form, since the temporary folder may be reached through
    // a symbolic link.
    EXPECT_EQ(fs::path(rec->argv0), fs::canonical(t.game / "Vormu.exe"));
    EXPECT_EQ(fs::path(rec->cwd), fs::canonical(t.game));
    EXPECT_EQ(rec->pulse_prop, "application.name='game'");
    // With an empty list the loop below would pass without checking anything.
    EXPECT_FALSE(rec->fds.empty());
    for (int fd : rec->fds)
        EXPECT_LE(fd, 2);
    EXPECT_EQ(rec->sid, rec->pid);  // its own session
    EXPECT_EQ(std::stoull(rec->sig_blocked, nullptr, 16), 0u);
    // Signal n is bit n - 1 of the mask: SIGPIPE is 13 on Linux, so bit 12, 0x1000. Unlike the
    // blocked mask, the ignored SIGPIPE is expected to carry over.
    EXPECT_NE(std::stoull(rec->sig_ignored, nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u);

    EXPECT_FALSE(started->ended());
    test::standin_exit(t.game, "host", 7);
    EXPECT_TRUE(test::wait_until([&] { return started->ended(); }));
    EXPECT_EQ(started->exit_code(), 7);
    // The descriptor is given up once the end has been seen, but the exit code stays readable.
    EXPECT_EQ(started->pidfd(), -1);
    EXPECT_TRUE(started->ended());  // stays ended
}

TEST(Process, FailedStartsGiveTheExecError)
{
    test::TempDir dir{"vt-process"};
    const fs::path no_x = dir.file("no_x");
    // A working program with only its mode wrong, so nothing but the missing x bit can cause the
    // error.
    fs::copy_file(test::standin_program(), no_x);
    fs::permissions(no_x, fs::perms(0644));
    const fs::path junk = dir.file("junk");
    test::write_file(junk, std::string("\x7f\x01junk bytes, no ELF\n", 20));
    fs::permissions(junk, fs::perms(0755));
    // The script itself exists; the kernel reports its missing interpreter as ENOENT.
    const fs::path script = dir.file("script");
    test::write_file(script, "#!/nonexistent/interpreter\n");
    fs::permissions(script, fs::perms(0755));
    const fs::path busy = dir.file("busy");
    fs::copy_file(test::standin_program(), busy);
    fs::permissions(busy, fs::perms(0755));
    // An open writer makes exec fail with ETXTBSY, so this descriptor stays open until the loop is
    // done.
    const int writer = ::open(busy.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);

    struct Case {
        const char* name;
        fs::path exe;
        fs::path cwd;
        int err;
        std::optional<int> windows;
    };
    // The last case reuses the busy program: ENOENT instead of ETXTBSY shows that the folder
    // change comes before the exec.
    const Case cases[] = {
        {"no x bit", no_x, {}, EACCES, 5},
        {"junk bytes", junk, {}, ENOEXEC, 193},
        {"missing interpreter", script, {}, ENOENT, 2},
        {"held open for writing", busy, {}, ETXTBSY, 32},
        {"missing file", dir.file("absent"), {}, ENOENT, 2},
        {"missing working folder", busy, dir.file("no_folder"), ENOENT, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto started = start_process(ProcessStart(c.exe, {}, c.cwd));
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().code, c.err);
        EXPECT_EQ(windows_error_code(started.error().code), c.windows);
    }
    ::close(writer);
}

TEST(Process, WindowsCodes)
{
    // Different errno values may share a code, as EACCES and EPERM do with 5; those without a
    // counterpart here give nullopt.
    const std::pair<int, std::optional<int>> cases[] = {
        {ENOENT, 2}, {ENOTDIR, 3}, {EACCES, 5}, {EPERM, 5}, {ETXTBSY, 32},
        {ENOEXEC, 193}, {ELIBBAD, 193}, {ENOMEM, std::nullopt}, {E2BIG, std::nullopt},
    };
    for (auto [err, want] : cases) {
        SCOPED_TRACE(err);
        EXPECT_EQ(windows_error_code(err), want);
    }
}

// A child nobody follows any more leaves no zombie: /proc/<pid> goes once it is reaped.
TEST(Process, DroppedChildIsReaped)
{
    StandinRoot t;
    test::standin_exit(t.game, "solo", 0);  // exits right after its record
    int pid = 0;
    {
        auto started = start_process(ProcessStart(t.game / "Vormu.exe", {"qsolo"}, t.game));
        ASSERT_TRUE(started);
        // Kept apart because the handle is gone by the time /proc is checked.
        pid = started->pid();
    }
    EXPECT_TRUE(test::wait_until([&] { return !fs::exists("/proc/" + std::to_string(pid)); }));

    // Moved handles: only the last owner follows the child.
    auto a = start_process(ProcessStart(t.game / "Vormu.exe", {"qsolo"}, t.game));
    ASSERT_TRUE(a);
    StartedProcess b = std::move(a.value());
    // A moved-from handle reports pid 0 and counts as ended, so a loop waiting on it does not
    // hang.
    EXPECT_EQ(a->pid(), 0);
    EXPECT_TRUE(a->ended());
    EXPECT_TRUE(test::wait_until([&] { return b.ended(); }));
    // The exit request made at the top still applies to this second child.
    EXPECT_EQ(b.exit_code(), 0);
}

}  // namespace
}  // namespace vt::platform
