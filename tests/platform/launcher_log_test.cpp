/*
 * Tests the launcher log at three levels: helpers that build names, header and time text; the
 * copier and its thread function working on real descriptors; and the whole log inside a separate
 * probe process. The probe is a process of its own because starting the log takes over stdout and
 * stderr, which the test runner needs for itself. The end-to-end tests wait for the probe to exit
 * before they read what it logged.
 */
#include "platform/launcher_log.h"

#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <vector>

#include "fs/temp_dir.h"

// POSIX has the program declare environ itself; run_probe passes it on so that the probe inherits
// this process's environment.
extern char** environ;

namespace vt::platform {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// The day is fixed at 9 January 2026: tm counts years from 1900 and months from 0. Weekday and day
// of the year stay zero, so the result suits only text built from the date and clock fields.
std::tm at(int h, int m, int s)
{
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 9;
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    return t;
}

// The cases change the variable within one process, so a suffix cached at the first call would
// fail the later ones.
TEST(InstanceFileName, SuffixFromTheEnvironmentOnEveryCall)
{
    struct Case {
        const char* name;
        const char* value;  // nullptr: unset
        const char* log;
        const char* db;
        const char* folder;
    };
    // A value that is blank after trimming, Unicode spaces included, or that is not valid UTF-8
    // counts as unset: "2\xff" gives launcher.log, not launcher.2.log. A folder name has no
    // extension, so its suffix goes last.
    const Case cases[] = {
        {"unset", nullptr, "launcher.log", "lobby.db", "webview"},
        {"empty", "", "launcher.log", "lobby.db", "webview"},
        {"blank", " \t\u00a0\u3000", "launcher.log", "lobby.db", "webview"},
        {"not UTF-8", "2\xff", "launcher.log", "lobby.db", "webview"},
        {"2", "2", "launcher.2.log", "lobby.2.db", "webview.2"},
        {"2 between spaces", " 2 ", "launcher.2.log", "lobby.2.db", "webview.2"},
        {"x between Unicode spaces", "\u2003x\u00a0", "launcher.x.log", "lobby.x.db", "webview.x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.value)
            ::setenv("VORMU_LOBBY_INSTANCE", c.value, 1);
        else
            ::unsetenv("VORMU_LOBBY_INSTANCE");
        EXPECT_EQ(instance_file_name("launcher", "log"), c.log);
        EXPECT_EQ(instance_file_name("lobby", "db"), c.db);
        EXPECT_EQ(instance_folder_name("webview"), c.folder);
    }
    ::unsetenv("VORMU_LOBBY_INSTANCE");
}

// The instance suffix survives, so instance 2 keeps a predecessor apart from that of the plain
// launcher.log.
TEST(Rotation, PredecessorReplacesTheLastExtension)
{
    EXPECT_EQ(predecessor_path("/opt/v/launcher.log"), "/opt/v/launcher.old.log");
    EXPECT_EQ(predecessor_path("/opt/v/launcher.2.log"), "/opt/v/launcher.2.old.log");
}

TEST(Rotation, OnlyALogLargerThanOneMebibyteMovesAside)
{
    struct Case {
        std::uintmax_t size;
        bool moved;
    };
    // One mebibyte is 1024 * 1024 = 1'048'576 bytes. A log of exactly that size stays, and one
    // byte more moves it.
    const Case cases[] = {{1'048'576, false}, {1'048'577, true}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        TempDir dir;
        const fs::path log = dir.path() / "launcher.2.log";
        const fs::path old = dir.path() / "launcher.2.old.log";
        write_file(log, std::string(c.size, 'a'));
        // A predecessor exists in every case, so a move has to overwrite it and a log that stays
        // has to leave it alone.
        write_file(old, "older");
        rotate_launcher_log(log);
        if (c.moved) {
            EXPECT_FALSE(fs::exists(log));
            EXPECT_EQ(fs::file_size(old), c.size) << "the older predecessor is replaced";
        } else {
            EXPECT_EQ(fs::file_size(log), c.size);
            EXPECT_EQ(read_file(old), "older");
        }
    }
}

TEST(Rotation, MissingLogIsNoError)
{
    TempDir dir;
    rotate_launcher_log(dir.path() / "launcher.log");
    // Neither an empty log nor a predecessor may be created along the way.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(Header, DateTimeAndPid)
{
    // Single digits are padded: 7, 5, 3 becomes 07:05:03. The leading line break sets the header
    // apart from the previous start.
    EXPECT_EQ(header_text(at(7, 5, 3), 4242),
              "\n=== запуск лаунчера 2026-01-09 07:05:03 pid=4242 ===\n");
    EXPECT_EQ(time_prefix(at(23, 59, 0)), "23:59:00 ");
}

// The copier writes into a real file; the clock is whatever the test last set.
class CopierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fd_ = ::open((dir_.path() / "out.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ASSERT_GE(fd_, 0);
    }
    // Runs after the test body, when the copier made there is already gone.
    void TearDown() override { ::close(fd_); }
    std::string written() { return read_file(dir_.path() / "out.log"); }

    TempDir dir_;
    int fd_ = -1;
    std::tm now_ = at(10, 0, 0);
    int clock_reads_ = 0;
    // The lambda reads now_ through this at each call, so a test moves the clock by assigning now_
    // between feeds. The copier must not outlive the fixture.
    LogCopier make() { return LogCopier(fd_, [this] { ++clock_reads_; return now_; }); }
};

TEST_F(CopierTest, LinesAreStampedWhenTheirLineBreakArrives)
{
    // The first feed completes "first" and holds back "sec", which gets 10:00:07 because its line
    // break comes with the second feed. The carriage return and the invalid UTF-8 byte pass
    // through unchanged.
    auto copier = make();
    copier.feed("first\nsec");
    now_ = at(10, 0, 7);
    copier.feed("ond\r\n\xff raw\n");
    EXPECT_EQ(written(), "10:00:00 first\n10:00:07 second\r\n10:00:07 \xff raw\n");
    EXPECT_EQ(clock_reads_, 3) << "one stamp per line";
}

TEST_F(CopierTest, PartialLineWaitsAndIsWrittenUnchangedAtEnd)
{
    auto copier = make();
    copier.feed("no line break");
    EXPECT_EQ(written(), "");
    copier.feed(" yet");
    // The pending text gets its stamp here, but no line break is added.
    copier.finish();
    EXPECT_EQ(written(), "10:00:00 no line break yet");
}

TEST_F(CopierTest, LongLinesStayWhole)
{
    auto copier = make();
    const std::string line(20'000, 'x');
    // The 20'000 bytes arrive as 8192, 8192 and 3616, none with a line break, so a copier that
    // flushed per chunk would add stamps inside the line.
    for (size_t i = 0; i < line.size(); i += 8192)
        copier.feed(std::string_view(line).substr(i, 8192));
    copier.feed("\n");
    EXPECT_EQ(written(), "10:00:00 " + line + "\n");
}

TEST(CopyThread, EndOfStreamWritesTheLastPartialLineAndClosesBoth)
{
    TempDir dir;
    const fs::path log = dir.path() / "launcher.log";
    int file_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const char bytes[] = "a\nb";
    // The array has a fourth byte, the terminating NUL, which stays out. Three bytes fit in the
    // pipe buffer, so the write returns before anyone reads.
    ASSERT_EQ(::write(fds[1], bytes, 3), 3);
    ::close(fds[1]);
    // Called directly on this thread. It can return only because the write end is closed; with
    // that end open, the read would wait forever after "a\nb".
    copy_into_launcher_log(fds[0], file_fd);

    const std::regex entries(R"(\d\d:\d\d:\d\d a\n\d\d:\d\d:\d\d b)");
    EXPECT_TRUE(std::regex_match(read_file(log), entries));
    // F_GETFD fails on a closed descriptor, which shows that the copy function owns both once
    // called.
    EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);
    EXPECT_EQ(::fcntl(file_fd, F_GETFD), -1);
}

// Gives the probe's exit code, or -1 if it did not start or was ended by a signal. The probe
// itself returns 2 for wrong arguments and 3 when its child cannot be spawned.
int run_probe(const fs::path& log)
{
    std::string arg = log.string();
    char* argv[] = {const_cast<char*>(LAUNCHER_LOG_PROBE), arg.data(), nullptr};
    // The probe's own stdout and stderr lead nowhere until its log takes them over.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the order they are added: descriptor 1 must be open before it is
    // duplicated onto 2.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, LAUNCHER_LOG_PROBE, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Blank lines are kept, but a line break at the very end adds no extra empty line.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(LauncherLog, EveryThreadAndChildWritesThroughTheLog)
{
    TempDir dir;
    const fs::path log = dir.path() / "launcher.log";
    write_file(log, "previous start\n");
    ASSERT_EQ(run_probe(log), 0);
    // The second run must append to the first one's log rather than truncate it.
    ASSERT_EQ(run_probe(log), 0);

    auto lines = lines_of(read_file(log));
    // One earlier line plus two runs of seven: a blank line, the header and five entries.
    ASSERT_EQ(lines.size(), 15u);
    const std::regex header(
        R"(=== запуск лаунчера \d{4}-\d\d-\d\d \d\d:\d\d:\d\d pid=\d+ ===)");
    const std::regex entry(R"(\d\d:\d\d:\d\d (.*))");
    // In the order the probe writes them, with the two stderr pieces joined. The child's lines
    // precede "last words" because the probe waits for the child first.
    const std::vector<std::string> want = {"out line", "err joined", "child out", "child err",
                                           "last words"};
    EXPECT_EQ(lines[0], "previous start");
    // The first run begins at index 1, after "previous start", and the second at 1 + 7 = 8.
    for (size_t start : {1u, 8u}) {
        EXPECT_EQ(lines[start], "") << "a blank line before each header";
        EXPECT_TRUE(std::regex_match(lines[start + 1], header)) << lines[start + 1];
        std::vector<std::string> got;
        for (size_t i = start + 2; i < start + 7; ++i) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(lines[i], m, entry)) << lines[i];
            got.push_back(m[1]);
        }
        EXPECT_EQ(got, want);
    }
}

TEST(LauncherLog, RotatesAnOversizedLogAtStart)
{
    TempDir dir;
    const fs::path log = dir.path() / "launcher.log";
    write_file(log, std::string(1'048'577, 'a'));
    ASSERT_EQ(run_probe(log), 0);
    EXPECT_EQ(fs::file_size(dir.path() / "launcher.old.log"), 1'048'577u);
    // Starting with the header's own line break shows that nothing of the old log was carried
    // over.
    EXPECT_THAT(read_file(log), ::testing::StartsWith("\n=== запуск лаунчера "));
}

TEST(LauncherLog, UnwritableFolderMeansNoLogAndNoFailure)
{
    TempDir dir;
    // The probe returns 0 only after it has also started its child, so a log that cannot open must
    // not stop the program.
    EXPECT_EQ(run_probe(dir.path() / "missing" / "launcher.log"), 0);
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

}  // namespace
}  // namespace vt::platform
