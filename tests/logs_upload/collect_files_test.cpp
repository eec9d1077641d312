// Which log files a pass considers.

#include "logs_upload/collect_files.h"

#include "fs/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <set>

namespace vt::logs_upload {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using test::TempDir;
using test::write_file;

// Sets the file's last-write time to `t`.
void touch(const fs::path& p, Clock::time_point t)
{
    // Whole seconds go to tv_sec and the remainder to tv_nsec, so a one-nanosecond difference
    // between two files survives the call.
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ns / 1'000'000'000;
    times[0].tv_nsec = times[1].tv_nsec = ns % 1'000'000'000;
    // A failed assertion returns from touch alone; the test that called it goes on.
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

TEST(CollectFiles, LogsSinceTwoSecondsBeforeTheLaunchThenTheThreeGameFolderFiles)
{
    TempDir dir;
    // The 500 microseconds are 5000 whole ticks of 100 ns, so the cutoff two seconds earlier lies
    // exactly on a tick and one nanosecond less falls into the tick before.
    const auto launch = Clock::time_point(std::chrono::seconds(1'700'000'000)) + std::chrono::microseconds(500);
    const fs::path logs = dir.path() / "logs";
    // A folder named like a log. Its name and time are enough for it to be listed, unlike a folder
    // in place of a named file of the game folder.
    fs::create_directories(logs / "sub.log");
    auto put = [&](const fs::path& p, Clock::time_point t) {
        write_file(p, "x");
        touch(p, t);
    };
    using std::chrono::nanoseconds;
    put(logs / "net.log", launch);
    put(logs / "at_cutoff.log", launch - std::chrono::seconds(2));
    // Times compare in 100 ns units.
    put(logs / "one_ns_before.log", launch - std::chrono::seconds(2) - nanoseconds(1));
    // Cut down to 100 ns this is the cutoff's own tick, which still counts.
    put(logs / "same_tick.log", launch - std::chrono::seconds(2) + nanoseconds(99));
    put(logs / "old.log", launch - std::chrono::hours(1));
    // The ending is matched by case, so this one stays out.
    put(logs / "UPPER.LOG", launch);
    put(logs / "notes.txt", launch);
    put(logs / "vormu_crash.log", launch);
    // A name that is all ending has no extension for std::filesystem, and the file is left out.
    put(logs / ".log", launch);
    put(logs / "a.log.bak", launch);
    touch(logs / "sub.log", launch);
    put(dir.file("gamelog.txt"), launch + std::chrono::seconds(5));
    put(dir.file("vormu_crash.log"), launch);
    // One second before the cutoff: the named files are held to the same limit as the listed ones.
    put(dir.file("synccore_integration.log"), launch - std::chrono::seconds(3));
    put(dir.file("other.log"), launch);

    auto files = collect_files(dir.path(), launch);
    // The "logs" entries come first, in listing order (whatever it is), then the named files in
    // their fixed order.
    ASSERT_EQ(files.size(), 7u);
    // The set drops the listing order, and the size check above keeps begin() + 5 in range.
    std::set<fs::path> from_logs(files.begin(), files.begin() + 5);
    EXPECT_EQ(from_logs, (std::set<fs::path>{logs / "net.log", logs / "at_cutoff.log", logs / "same_tick.log",
                                             logs / "vormu_crash.log", logs / "sub.log"}));
    EXPECT_EQ(files[5], dir.file("vormu_crash.log"));
    EXPECT_EQ(files[6], dir.file("gamelog.txt"));

    // Written again after the launch, the old log qualifies.
    touch(logs / "old.log", launch + std::chrono::seconds(1));
    EXPECT_EQ(collect_files(dir.path(), launch).size(), 8u);
}

TEST(CollectFiles, NoLogsFolderNoFiles)
{
    TempDir dir;
    const auto launch = Clock::now();
    EXPECT_TRUE(collect_files(dir.path(), launch).empty());
    // A game folder that does not exist gives an empty list, not an exception.
    EXPECT_TRUE(collect_files(dir.path() / "missing", launch).empty());
    write_file(dir.file("gamelog.txt"), "x");
    fs::create_directories(dir.path() / "vormu_crash.log");  // not a regular file
    EXPECT_EQ(collect_files(dir.path(), launch), (std::vector<fs::path>{dir.file("gamelog.txt")}));
    EXPECT_EQ(file_time_ticks(Clock::time_point(std::chrono::seconds(1))), 10'000'000);
}

}  // namespace
}  // namespace vt::logs_upload
