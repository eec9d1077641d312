#include "game/game_process.h"

#include "fs/temp_dir.h"
#include "game_standin/standin.h"
#include "platform/running_programs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>

namespace vt::game {
namespace {
namespace fs = std::filesystem;

TEST(GameProcess, CommandLines)
{
    EXPECT_EQ(launch_args(GameRole::Host, "room", "room", 2),
              (std::vector<std::string>{"qlobby", "room", "sid=room", "disp=2"}));
    EXPECT_EQ(launch_args(GameRole::Solo, "", "s-1", 0), (std::vector<std::string>{"qsolo", "sid=s-1", "disp=0"}));
    EXPECT_EQ(launch_args(GameRole::Client, "", "", 255), (std::vector<std::string>{"qclobby", "disp=255"}));
    EXPECT_EQ(spawn_args(GameRole::Client, "sid", std::uint8_t{1}, 0),
              (std::vector<std::string>{"qclobby", "sid", "me=1", "disp=0"}));
    EXPECT_EQ(spawn_args(GameRole::Host, "10.0.0.1", std::nullopt, 1),
              (std::vector<std::string>{"qlobby", "10.0.0.1", "disp=1"}));
    EXPECT_EQ(parse_role("Host"), std::nullopt);
    EXPECT_EQ(argument_list_text({"a b", "q\"x", "back\\"}), R"(["a b", "q\"x", "back\\"])");
}

TEST(GameProcess, LaunchErrorTextForEveryCode)
{
    const std::string sys = "Permission denied (os error 13)";
    const std::string gone = "), часто его забирает антивирус. Проверь карантин и перезапусти лаунчер.";
    const std::string broken = "). Перезапусти лаунчер, он скачает его заново.";
    const std::string virus = "): он считает Vormu.exe опасным. Добавь папку игры в исключения антивируса и верни файл из карантина.";
    const std::string policy = "): это Smart App Control или политика безопасности компьютера.";
    const std::pair<std::optional<int>, std::string> cases[] = {
        {2, "Файл игры пропал (код 2" + gone},
        {3, "Файл игры пропал (код 3" + gone},
        {5, "Windows не дала запустить игру: отказано в доступе (код 5). Обычно это антивирус: добавь папку игры в "
            "его исключения."},
        {32, "Файл игры занят другой программой (код 32). Подожди минуту и попробуй снова."},
        {193, "Файл игры повреждён (код 193" + broken},
        {216, "Файл игры повреждён (код 216" + broken},
        {225, "Антивирус не дал запустить игру (код 225" + virus},
        {226, "Антивирус не дал запустить игру (код 226" + virus},
        {740, "Игра просит права администратора (код 740). Сними в свойствах Vormu.exe галочку «Запускать от имени "
              "администратора»."},
        {1260, "Windows запрещает запуск неподписанных программ (код 1260" + policy},
        {4551, "Windows запрещает запуск неподписанных программ (код 4551" + policy},
        {227, "Windows не дала запустить игру (код 227): " + sys},
        {std::nullopt, "Игра не запустилась: " + sys},
    };
    for (const auto& [code, want] : cases) {
        SCOPED_TRACE(code.value_or(-1));
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(launch_error_text({"qlobby", "a\"b"}, StartError{code, sys}), want);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "[spawn] Vormu.exe [\"qlobby\", \"a\\\"b\"] не запустился: " + sys + "\n");
    }
    EXPECT_EQ(start_error_of(platform::StartFailure{ENOEXEC}).windows_code, 193);
    EXPECT_EQ(start_error_of(platform::StartFailure{ENOMEM}).windows_code, std::nullopt);
    EXPECT_EQ(start_error_of(platform::StartFailure{EACCES}).text, "Permission denied (os error 13)");
}

// Only the same executable counts, reached by any path; a copy elsewhere does not.
TEST(GameProcess, IsRunningComparesTheResolvedImage)
{
    test::TempDir a{"vt-running"};
    test::TempDir b{"vt-running"};
    const fs::path game = test::install_standin(a.path());
    const fs::path copy = test::install_standin(b.path());
    fs::create_directory_symlink(game, a.file("link"));
    const fs::path exe = game / "Vormu.exe";

    EXPECT_FALSE(is_running(exe));
    auto started = platform::start_process(platform::ProcessStart(exe, {"qsolo"}, game));
    ASSERT_TRUE(started);
    auto rec = test::wait_record(game, "solo");
    ASSERT_TRUE(rec);
    EXPECT_TRUE(is_running(exe));
    EXPECT_TRUE(is_running(a.file("link") / "Vormu.exe"));
    EXPECT_FALSE(is_running(copy / "Vormu.exe"));
    EXPECT_FALSE(is_running(a.file("absent") / "Vormu.exe"));  // does not resolve
    EXPECT_EQ(canonical_lower(a.file("link") / "Vormu.exe"), canonical_lower(exe));

    test::standin_exit(game, "solo");
    ASSERT_TRUE(test::wait_until([&] { return started->ended(); }));
    EXPECT_FALSE(is_running(exe));
}

// Started as the launcher starts a game: from its folder, until its stand-in is told to end.
struct RunningGame {
    explicit RunningGame(const fs::path& game) : game_dir(game)
    {
        started.emplace(platform::start_process(platform::ProcessStart(game / "Vormu.exe", {"keep"}, game)).value());
        record = test::wait_record(game, "other");
    }
    ~RunningGame() { test::end_standins(game_dir); }
    bool end()
    {
        test::standin_exit(game_dir, "other");
        return test::wait_until([&] { return started->ended(); });
    }

    fs::path game_dir;
    std::optional<platform::StartedProcess> started;
    std::optional<test::StandinRecord> record;
};

// As Wine runs Vormu.exe: the process's image is the interpreter, its name the game file's. It
// is found from the game folder, also once its file was replaced, and only there.
TEST(GameProcess, IsRunningFindsAGameWhoseImageIsWines)
{
    for (bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "file replaced while it runs" : "file as started");
        test::TempDir a{"vt-running"};
        test::TempDir b{"vt-running"};
        const fs::path game = test::install_script_standin(a.path());
        const fs::path other = test::install_script_standin(b.path());
        {
            RunningGame elsewhere(other);
            ASSERT_TRUE(elsewhere.record);
            EXPECT_FALSE(is_running(game / "Vormu.exe"));
            EXPECT_TRUE(is_running(other / "Vormu.exe"));
            ASSERT_TRUE(elsewhere.end());
        }
        RunningGame running(game);
        ASSERT_TRUE(running.record);
        std::error_code ec;
        EXPECT_NE(fs::read_symlink("/proc/" + std::to_string(running.started->pid()) + "/exe", ec).filename(),
                  "Vormu.exe");
        if (replaced)
            test::replace_game_file(game);
        EXPECT_TRUE(is_running(game / "Vormu.exe"));
        EXPECT_FALSE(is_running(other / "Vormu.exe"));
        ASSERT_TRUE(running.end());
        EXPECT_FALSE(is_running(game / "Vormu.exe"));
    }
}

// A game run by the kernel itself whose file an update replaced: its image link ends in
// " (deleted)" and names the path it had.
TEST(GameProcess, IsRunningFindsAGameWhoseFileWasReplaced)
{
    test::TempDir a{"vt-running"};
    const fs::path game = test::install_standin(a.path());
    RunningGame running(game);
    ASSERT_TRUE(running.record);
    test::replace_game_file(game);
    std::error_code ec;
    EXPECT_TRUE(fs::read_symlink("/proc/" + std::to_string(running.started->pid()) + "/exe", ec)
                    .native()
                    .ends_with(" (deleted)"));
    EXPECT_TRUE(is_running(game / "Vormu.exe"));
    ASSERT_TRUE(running.end());
    EXPECT_FALSE(is_running(game / "Vormu.exe"));
}

// Wine writes the program's path, Unix or Windows, as the first argument: that names the game
// even from another working folder.
TEST(GameProcess, IsRunningReadsTheFirstArgumentAsWineWritesIt)
{
    test::TempDir a{"vt-running"};
    const fs::path game = test::install_standin(a.path());
    const fs::path exe = game / "Vormu.exe";
    // A program named Vormu.exe that is not the game file, in a folder that is not the game's.
    const fs::path elsewhere = a.file("elsewhere");
    fs::create_directories(elsewhere);
    fs::copy_file("/bin/sleep", elsewhere / "Vormu.exe");
    fs::create_directories(a.file("prefix/dosdevices"));
    fs::create_directory_symlink("/", a.file("prefix/dosdevices/z:"));
    setenv("WINEPREFIX", a.file("prefix").c_str(), 1);
    std::string windows = "Z:" + exe.native();
    std::replace(windows.begin(), windows.end(), '/', '\\');

    const std::pair<std::string, bool> cases[] = {
        {exe.native(), true},
        {windows, true},
        {(elsewhere / "Vormu.exe").native(), false},
        {"C:\\other\\Vormu.exe", false},
    };
    for (const auto& [first_arg, found] : cases) {
        SCOPED_TRACE(first_arg);
        auto started = platform::start_process(platform::ProcessStart(
            "/bin/bash", {"-c", "exec -a \"$0\" \"$1\" 30", first_arg, (elsewhere / "Vormu.exe").native()}, elsewhere));
        ASSERT_TRUE(started);
        ASSERT_TRUE(test::wait_until([&] {
            return test::read_file("/proc/" + std::to_string(started->pid()) + "/comm") == "Vormu.exe\n";
        }));
        EXPECT_EQ(is_running(exe), found);
        ::kill(started->pid(), SIGKILL);
        ASSERT_TRUE(test::wait_until([&] { return started->ended(); }));
    }
    unsetenv("WINEPREFIX");
}

// Wine as it shows under other names: argv[0] names the game whatever name the process has (a
// renamed main thread, a file name longer than the kernel's 15 bytes), and while it loads the
// program it is Wine's loader with the game file as its next argument. Any other program with
// the game's path among its arguments is not the game.
TEST(GameProcess, IsRunningKnowsWineByItsArguments)
{
    test::TempDir a{"vt-running"};
    const fs::path game = test::install_standin(a.path());
    const fs::path exe = game / "Vormu.exe";
    const fs::path long_exe = game / "VormuTalisbernLobbyGame.exe";
    fs::copy_file(exe, long_exe);
    const fs::path elsewhere = a.file("elsewhere");
    fs::create_directories(elsewhere);
    fs::copy_file(exe, elsewhere / "Vormu.exe");
    fs::create_directories(a.file("prefix/dosdevices"));
    fs::create_directory_symlink("/", a.file("prefix/dosdevices/z:"));
    setenv("WINEPREFIX", a.file("prefix").c_str(), 1);
    auto windows = [](const fs::path& p) {
        std::string w = "Z:" + p.native();
        std::replace(w.begin(), w.end(), '/', '\\');
        return w;
    };

    struct Case {
        const char* name;
        std::string image;  // the stand-in's file name, in `elsewhere`
        std::vector<std::string> argv;
        fs::path cwd;
        fs::path target;
        bool found;
    };
    const Case cases[] = {
        {"renamed main thread", "wine64-preloader", {windows(exe)}, elsewhere, exe, true},
        {"long file name", "VormuTalisbernLobbyGame.exe", {long_exe.native()}, elsewhere, long_exe, true},
        {"long file name, another file", "VormuTalisbernLobbyGame.exe", {(elsewhere / "x.exe").native()}, elsewhere,
         long_exe, false},
        {"loader", "wine64", {"/usr/lib/wine/wine64", "./Vormu.exe"}, game, exe, true},
        {"preloader", "wine64-preloader", {"/usr/lib/wine/wine64-preloader", "/usr/lib/wine/wine64", windows(exe)},
         elsewhere, exe, true},
        {"wrapper script", "wine", {"/bin/sh", "/usr/bin/wine", exe.native()}, elsewhere, exe, true},
        {"loader of another Vormu.exe", "wine64", {"wine64", (elsewhere / "Vormu.exe").native()}, game, exe, false},
        {"not Wine", "viewer", {"viewer", exe.native()}, game, exe, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path image = elsewhere / c.image;
        if (!fs::exists(image))
            fs::copy_file(exe, image);
        std::vector<std::string> args{"-c", "image=$1; shift; exec -a \"$0\" \"$image\" \"$@\"", c.argv[0],
                                      image.native()};
        args.insert(args.end(), c.argv.begin() + 1, c.argv.end());
        fs::remove_all(c.cwd / "standin");
        auto started = platform::start_process(platform::ProcessStart("/bin/bash", args, c.cwd));
        ASSERT_TRUE(started);
        ASSERT_TRUE(test::wait_record(c.cwd, "other"));
        EXPECT_EQ(is_running(c.target), c.found);
        ::kill(started->pid(), SIGKILL);
        ASSERT_TRUE(test::wait_until([&] { return started->ended(); }));
    }
    unsetenv("WINEPREFIX");
}

// A share that no longer answers, as a hard network mount whose server has gone: a FUSE mount
// whose requests nobody reads, so every look below it waits until the connection is cut. It
// lives in a mount namespace of this test process's own, so no other process meets it.
class DeadShare {
public:
    explicit DeadShare(const fs::path& dir) : dir_(dir)
    {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            why_ = std::string("no mount namespace of its own: ") + std::strerror(errno);
            return;
        }
        fd_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fd_ < 0) {
            why_ = std::string("/dev/fuse: ") + std::strerror(errno);
            return;
        }
        fs::create_directories(dir);
        const std::string options = "fd=" + std::to_string(fd_) + ",rootmode=40000,user_id=" +
                                    std::to_string(::getuid()) + ",group_id=" + std::to_string(::getgid());
        if (::mount("vt-dead", dir.c_str(), "fuse.vt-dead", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            why_ = std::string("mount: ") + std::strerror(errno);
            cut();
            return;
        }
        mounted_ = true;
    }
    ~DeadShare()
    {
        cut();
        if (mounted_)
            ::umount2(dir_.c_str(), MNT_DETACH);
    }
    DeadShare(const DeadShare&) = delete;
    DeadShare& operator=(const DeadShare&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    // Ends the connection: whatever waits below the share fails then.
    void cut()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    fs::path dir_;
    int fd_ = -1;
    bool mounted_ = false;
    std::string why_;
};

// Another Wine program is told apart by its file name alone: one started from a share that no
// longer answers must not hold up the scan, which runs when the player presses continue.
TEST(GameProcess, IsRunningLooksOnlyAtTheGamesNamesakes)
{
    test::TempDir a{"vt-running"};
    DeadShare share(a.file("share"));
    if (!share.mounted())
        GTEST_SKIP() << share.why();
    const fs::path game = test::install_standin(a.path());
    const fs::path exe = game / "Vormu.exe";
    const fs::path loader = a.file("wine64-preloader");
    fs::copy_file(exe, loader);
    fs::create_directories(a.file("prefix/dosdevices"));
    fs::create_directory_symlink("/", a.file("prefix/dosdevices/z:"));
    setenv("WINEPREFIX", a.file("prefix").c_str(), 1);
    const fs::path away = a.file("share") / "Games" / "Steam.exe";
    std::string away_windows = "Z:" + away.native();
    std::replace(away_windows.begin(), away_windows.end(), '/', '\\');

    const std::vector<std::string> argvs[] = {
        {away.native()},           // Wine's program by its Unix path
        {away_windows},            // by its Windows path
        {"wine64", away.native()},  // Wine's loader still loading it
    };
    std::vector<platform::StartedProcess> others;
    for (std::size_t i = 0; i < std::size(argvs); ++i) {
        const fs::path cwd = a.file("run" + std::to_string(i));
        fs::create_directories(cwd);
        std::vector<std::string> args{"-c", "image=$1; shift; exec -a \"$0\" \"$image\" \"$@\"", argvs[i][0],
                                      loader.native()};
        args.insert(args.end(), argvs[i].begin() + 1, argvs[i].end());
        auto started = platform::start_process(platform::ProcessStart("/bin/bash", args, cwd));
        ASSERT_TRUE(started);
        others.push_back(std::move(*started));
        ASSERT_TRUE(test::wait_record(cwd, "other"));
    }

    auto scan = std::async(std::launch::async, [&] { return is_running(exe); });
    const bool answered = scan.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    share.cut();  // frees a scan that waits below the share
    EXPECT_TRUE(answered) << "the scan waited on the share";
    EXPECT_FALSE(scan.get());
    for (auto& p : others) {
        ::kill(p.pid(), SIGKILL);
        EXPECT_TRUE(test::wait_until([&] { return p.ended(); }));
    }
    unsetenv("WINEPREFIX");
}

// A Windows path is read in the Wine prefix of the program that shows it (its WINEPREFIX, else
// ~/.wine of its HOME), whatever prefix the launcher has: the game is seen from another prefix
// through that prefix's drive, and another install at the game's Windows path in another prefix
// is not the game.
TEST(GameProcess, IsRunningReadsAWindowsPathInTheProgramsPrefix)
{
    test::TempDir a{"vt-running"};
    // The launcher's prefix holds the game at C:\Games\code\Wex\Vormu.exe.
    const fs::path own = a.file("own");
    const fs::path game = test::install_standin(own / "drive_c" / "Games");
    const fs::path exe = game / "Vormu.exe";
    // The same Windows path in another prefix is a second install.
    const fs::path second = a.file("second");
    test::install_standin(second / "drive_c" / "Games");
    // A prefix whose drive D: is the launcher's C:\Games, and ~/.wine of another home likewise.
    const fs::path seen = a.file("seen");
    const fs::path home = a.file("home");
    for (const fs::path& prefix : {own, second, seen, home / ".wine"})
        fs::create_directories(prefix / "dosdevices");
    fs::create_directory_symlink("../drive_c", own / "dosdevices" / "c:");
    fs::create_directory_symlink("../drive_c", second / "dosdevices" / "c:");
    fs::create_directory_symlink(own / "drive_c" / "Games", seen / "dosdevices" / "d:");
    fs::create_directory_symlink(own / "drive_c" / "Games", home / ".wine" / "dosdevices" / "d:");
    setenv("WINEPREFIX", own.c_str(), 1);
    const fs::path elsewhere = a.file("elsewhere");
    fs::create_directories(elsewhere);
    fs::copy_file(exe, elsewhere / "Vormu.exe");

    struct Case {
        const char* name;
        std::vector<std::string> environment;
        std::string argv0;
        bool found;
    };
    const Case cases[] = {
        {"the launcher's prefix", {"WINEPREFIX=" + own.native()}, "C:\\Games\\code\\Wex\\Vormu.exe", true},
        {"another prefix, another drive", {"WINEPREFIX=" + seen.native()}, "D:\\code\\Wex\\Vormu.exe", true},
        {"the home's ~/.wine", {"HOME=" + home.native()}, "d:/code/Wex/Vormu.exe", true},
        {"a second install at the same path", {"WINEPREFIX=" + second.native()}, "C:\\Games\\code\\Wex\\Vormu.exe",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"-i"};
        args.insert(args.end(), c.environment.begin(), c.environment.end());
        args.insert(args.end(), {"/bin/bash", "-c", "exec -a \"$0\" \"$1\" keep", c.argv0,
                                 (elsewhere / "Vormu.exe").native()});
        fs::remove_all(elsewhere / "standin");
        auto started = platform::start_process(platform::ProcessStart("/usr/bin/env", args, elsewhere));
        ASSERT_TRUE(started);
        ASSERT_TRUE(test::wait_record(elsewhere, "other"));
        EXPECT_EQ(is_running(exe), c.found);
        ::kill(started->pid(), SIGKILL);
        ASSERT_TRUE(test::wait_until([&] { return started->ended(); }));
    }
    unsetenv("WINEPREFIX");
}

// Only the processes the caller picks by name and image have their command line read.
TEST(GameProcess, RunningProgramsReadCommandLinesOnlyWherePicked)
{
    std::vector<platform::RunningProgram> programs;
    ASSERT_TRUE(platform::list_running_programs(programs, [](const platform::RunningProgram& p) {
        EXPECT_TRUE(p.arguments.empty());
        EXPECT_TRUE(p.working_dir.empty());
        return p.pid == ::getpid();
    }));
    ASSERT_GT(programs.size(), 1u);
    for (const auto& p : programs) {
        EXPECT_EQ(p.arguments.empty(), p.pid != ::getpid()) << p.pid << " " << p.name;
        EXPECT_EQ(p.working_dir.empty(), p.pid != ::getpid()) << p.pid << " " << p.name;
    }
}

}  // namespace
}  // namespace vt::game
