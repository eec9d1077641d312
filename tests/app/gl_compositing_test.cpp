// The compositor choice: only a renderer read and known to be a software one turns WebKit's GL
// compositor off; a matching record decides at once without a probe; a changed fingerprint or
// a stale record is asked again in a probe process (gl_probe_stub), the stale one off the
// window's path; a first start whose probe is late keeps WebKit's policy, and a probe that
// hangs is ended at its limit.

#include "app/gl_compositing.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "fs/temp_dir.h"

namespace vt::app {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char Llvmpipe[] = "display surfaceless\\nrenderer llvmpipe (LLVM 15.0.6, 256 bits)\\nsoftware yes\\n";
constexpr char Radeon[] = "display GBM on /dev/dri/renderD128\\nrenderer AMD Radeon RX 6600\\nsoftware no\\n";

platform::GlProbeAnswer answer_of(const char* stub_text)
{
    std::string text;
    for (std::string_view in(stub_text); !in.empty(); in.remove_prefix(1)) {
        if (in.starts_with("\\n")) {
            text += '\n';
            in.remove_prefix(1);
        } else {
            text += in.front();
        }
    }
    return *platform::parse_gl_answer(text);
}

struct Probing : testing::Test {
    test::TempDir dir{"gl-choice"};
    fs::path record_file = dir.path() / "data" / "gl_renderer.txt";

    // A start under fingerprint `fp` whose probe answers `answer` after `delay`.
    GlStart start(const std::string& fp, std::chrono::milliseconds delay, const char* answer)
    {
        GlStart s;
        s.record_file = record_file;
        s.fingerprint = fp;
        s.probe = platform::ProcessStart(GL_PROBE_STUB, {std::to_string(delay.count()), answer});
        s.window_limit = 10s;
        s.probe_limit = 20s;
        s.stale_delay = 0ms;
        return s;
    }
    // `answer` none: a probe that gave none.
    void write_record(const std::string& fp, std::chrono::system_clock::duration age, const char* answer,
                      std::optional<std::int64_t> life_s = std::nullopt)
    {
        fs::create_directories(record_file.parent_path());
        const auto asked = std::chrono::system_clock::now() - age;
        std::optional<platform::GlProbeAnswer> a;
        if (answer)
            a = answer_of(answer);
        test::write_file(record_file,
                         format_gl_record({fp, std::chrono::duration_cast<std::chrono::seconds>(asked.time_since_epoch()).count(),
                                           a, life_s}));
    }
    std::optional<GlRecord> record() { return parse_gl_record(test::read_file(record_file)); }
};

TEST(GlCompositing, OnlyAKnownSoftwareRendererTurnsTheCompositorOff)
{
    struct Case {
        platform::GlProbeAnswer answer;
        bool compositing;
        std::string line;
    };
    const Case cases[] = {
        {answer_of(Llvmpipe), false,
         "[shell] GL renderer \"llvmpipe (LLVM 15.0.6, 256 bits)\" is a software one: the page is drawn without "
         "WebKit's GL compositor"},
        {answer_of(Radeon), true, "[shell] GL renderer \"AMD Radeon RX 6600\": the page keeps WebKit's GL compositor"},
        // Named like a software one but not found to be one: the probe's word counts.
        {{"surfaceless", "llvmpipe", false}, true, "[shell] GL renderer \"llvmpipe\": the page keeps WebKit's GL compositor"},
        {{"surfaceless", std::nullopt, false}, true,
         "[shell] GL renderer unknown (the probe found no GLES context): the page keeps WebKit's default policy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const GlChoice choice = gl_choice(c.answer);
        EXPECT_EQ(choice.compositing, c.compositing);
        EXPECT_EQ(choice.log_line, c.line);
    }
}

// What is read back is what was written; anything else is no record (and no answer).
TEST(GlCompositing, RecordsReadBackOnlyWhole)
{
    const GlRecord records[] = {
        {"0123abcd", 1765000000, platform::GlProbeAnswer{"GBM on /dev/dri/renderD129 (x)", "Mesa Intel(R) UHD Graphics 620", false}, std::nullopt},
        {"0123abcd", 1765000000, platform::GlProbeAnswer{"surfaceless (y)", "llvmpipe", true, EBUSY}, 0},
        {"0123abcd", 1765000000, std::nullopt, 3600},
    };
    for (const auto& r : records) {
        const auto back = parse_gl_record(format_gl_record(r));
        ASSERT_TRUE(back) << format_gl_record(r);
        EXPECT_EQ(back->fingerprint, r.fingerprint);
        EXPECT_EQ(back->asked_s, r.asked_s);
        EXPECT_EQ(back->life_s, r.life_s);
        ASSERT_EQ(back->answer.has_value(), r.answer.has_value());
        if (r.answer) {
            EXPECT_EQ(back->answer->display, r.answer->display);
            EXPECT_EQ(back->answer->renderer, r.answer->renderer);
            EXPECT_EQ(back->answer->software, r.answer->software);
            EXPECT_EQ(back->answer->gbm_error, r.answer->gbm_error);
        }
    }
    for (const char* bad : {
             "fingerprint ab\nasked 12\nlife x\nanswer none\n",
             "fingerprint ab\nasked 12\nanswer none\ndisplay s\nsoftware no\n",
             "fingerprint ab\nasked 12\nanswer maybe\n",
             "",
             "fingerprint ab\nasked 12\ndisplay s\nrenderer llvmpipe\nsoftware yes",  // cut short
             "fingerprint ab\nasked 12\ndisplay s\nrenderer llvmpipe\n",              // no verdict
             "fingerprint ab\nasked 12\ndisplay s\nsoftware yes\n",                   // software, but nothing read
             "fingerprint ab\nasked -3\ndisplay s\nsoftware no\n",
             "fingerprint ab\nasked 99999999999999999999\ndisplay s\nsoftware no\n",
             "fingerprint \nasked 12\ndisplay s\nsoftware no\n",
             "asked 12\nfingerprint ab\ndisplay s\nsoftware no\n",
             "fingerprint ab\nasked 12\ndisplay s\nsoftware maybe\n",
         }) {
        EXPECT_FALSE(parse_gl_record(bad)) << bad;
    }
}

TEST_F(Probing, AMatchingRecordDecidesAtOnceWithoutAProbe)
{
    write_record("fp", 1h, Llvmpipe);
    const std::string before = test::read_file(record_file);
    // Its probe would answer otherwise, at once.
    auto c = GlCompositing::start(start("fp", 0ms, Radeon));
    EXPECT_FALSE(c->probing());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(c->decide());
    EXPECT_FALSE(c->decide());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c->source(), GlCompositing::Source::Record);
    EXPECT_NE(err.find("GL renderer \"llvmpipe (LLVM 15.0.6, 256 bits)\" (remembered from "), std::string::npos) << err;
    EXPECT_EQ(test::read_file(record_file), before);

    // Neither the record nor this machine's fingerprint loads a GL driver.
    (void)launcher_gl_start(dir.path());
    const std::string maps = test::read_file("/proc/self/maps");
    for (const char* lib : {"libEGL_mesa", "_dri.so", "libgallium", "libLLVM", "libnvidia"})
        EXPECT_EQ(maps.find(lib), std::string::npos) << lib;
}

// What stands in the record's place and is no record to go by: the window is never held back
// by it (the open does not wait for a FIFO's writer, nothing endless is read), and a life
// longer than any this launcher writes is cut to it.
TEST_F(Probing, WhatIsNoRecordDoesNotHoldTheWindowBack)
{
    struct Case {
        const char* name;
        std::function<void()> put;
        bool from_record;
    };
    const Case cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(record_file.c_str(), 0600), 0); }, false},
        {"a directory", [&] { fs::create_directory(record_file); }, false},
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", record_file); }, false},
        {"a file past the bound", [&] { test::write_file(record_file, std::string(64 * 1024, '\n')); }, false},
        {"an endless life", [&] { write_record("fp", 2h, nullptr, 999999999999999999); }, true},
    };
    fs::create_directories(record_file.parent_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(record_file);
        c.put();
        testing::internal::CaptureStderr();
        auto started = std::async(std::launch::async, [&] { return GlCompositing::start(start("fp", 0ms, Radeon)); });
        if (started.wait_for(30s) != std::future_status::ready) {
            // Let a blocked open go on, so that the test ends.
            ::close(::open(record_file.c_str(), O_WRONLY | O_NONBLOCK));
            testing::internal::GetCapturedStderr();
            ADD_FAILURE() << "the start waited on the record";
            continue;
        }
        auto g = started.get();
        EXPECT_TRUE(g->probing());
        EXPECT_TRUE(g->decide());
        EXPECT_EQ(g->source(), c.from_record ? GlCompositing::Source::Record : GlCompositing::Source::Probe);
        ASSERT_TRUE(g->wait_probe(10s));
        testing::internal::GetCapturedStderr();
    }
}

// A new driver, GPU, display or variable: the record does not count, the probe decides.
TEST_F(Probing, AChangedFingerprintAsksTheProbe)
{
    write_record("old", 1h, Llvmpipe);
    auto c = GlCompositing::start(start("new", 50ms, Radeon));
    EXPECT_TRUE(c->probing());
    EXPECT_TRUE(c->decide());
    EXPECT_EQ(c->source(), GlCompositing::Source::Probe);
    ASSERT_TRUE(c->wait_probe(10s));
    auto r = record();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->fingerprint, "new");
    EXPECT_EQ(r->answer->renderer, "AMD Radeon RX 6600");
}

// Days later the record is asked again, but the window goes by the record meanwhile; the
// next start follows the new answer, and the log says it changed.
TEST_F(Probing, AStaleRecordIsAskedAgainOffTheWindowsPath)
{
    write_record("fp", std::chrono::hours(24 * 10), Llvmpipe);
    testing::internal::CaptureStderr();
    auto c = GlCompositing::start(start("fp", 1500ms, Radeon));
    const auto t0 = Clock::now();
    EXPECT_FALSE(c->decide());
    EXPECT_LT(Clock::now() - t0, 1000ms);
    EXPECT_EQ(c->source(), GlCompositing::Source::Record);
    EXPECT_TRUE(c->probing());
    ASSERT_TRUE(c->wait_probe(20s));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("last asked 10 days ago: asking again for the next start"), std::string::npos) << err;
    EXPECT_NE(err.find("[shell] the GL renderer changed from \"llvmpipe (LLVM 15.0.6, 256 bits)\" to \"AMD Radeon RX "
                       "6600\": from the next start the page is drawn as WebKit's policy says\n"),
              std::string::npos)
        << err;

    auto next = GlCompositing::start(start("fp", 0ms, Llvmpipe));
    EXPECT_FALSE(next->probing());
    testing::internal::CaptureStderr();
    EXPECT_TRUE(next->decide());
    testing::internal::GetCapturedStderr();
}

// No record: the window waits for the probe up to its limit. Late, slow or hanging, it keeps
// WebKit's default, and whatever the probe answers later is what the next start goes by; a
// probe that gives no answer at all is remembered as none, for a short while.
TEST_F(Probing, AFirstStartWaitsOnlyUpToItsLimit)
{
    struct Case {
        const char* name;
        std::chrono::milliseconds delay;
        const char* answer;
        std::chrono::milliseconds probe_limit;
        bool compositing;
        GlCompositing::Source source;
        std::optional<bool> stored_software;  // none: "no answer" stored
        const char* log;
    };
    const Case cases[] = {
        {"in time, software", 50ms, Llvmpipe, 20s, false, GlCompositing::Source::Probe, true,
         "is a software one: the page is drawn without WebKit's GL compositor"},
        {"in time, a GPU", 50ms, Radeon, 20s, true, GlCompositing::Source::Probe, false, "the page keeps WebKit's GL compositor"},
        {"late, software", 2500ms, Llvmpipe, 20s, true, GlCompositing::Source::Late, true,
         "(the probe did not answer within 400 ms): the page keeps WebKit's default policy"},
        {"no answer", 50ms, "display x\\nsoftware perhaps\\n", 20s, true, GlCompositing::Source::Probe, std::nullopt,
         "[shell] the GL probe ended without an answer"},
        {"hangs", 60000ms, Llvmpipe, 1500ms, true, GlCompositing::Source::Late, std::nullopt,
         "[shell] the GL probe did not answer within 1500 ms: ended it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(record_file);
        GlStart s = start("fp", c.delay, c.answer);
        s.window_limit = 400ms;
        s.probe_limit = c.probe_limit;
        testing::internal::CaptureStderr();
        auto g = GlCompositing::start(s);
        const auto t0 = Clock::now();
        EXPECT_EQ(g->decide(), c.compositing);
        EXPECT_LT(Clock::now() - t0, 2000ms);
        EXPECT_EQ(g->source(), c.source);
        const int pid = g->probe_pid();
        ASSERT_TRUE(g->wait_probe(30s));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.log), std::string::npos) << err;
        // Ended and reaped: no process of that pid is left.
        if (pid > 0) {
            EXPECT_TRUE(::kill(pid, 0) != 0 && errno == ESRCH) << pid;
        }
        const auto r = record();
        ASSERT_TRUE(r);
        ASSERT_EQ(r->answer.has_value(), c.stored_software.has_value());
        if (r->answer) {
            EXPECT_EQ(r->answer->software, *c.stored_software);
            EXPECT_EQ(r->life_s, std::nullopt);
        } else {
            EXPECT_EQ(r->life_s, std::chrono::seconds(GlNoAnswerLife).count());
        }
    }
}

// A driver folder whose drivers hang as they load (a wedged GPU, a half-installed vendor
// stack): the real probe hangs, and only the first start's window waits for it. "No answer"
// is remembered when the window stops waiting, before the probe is ended, and the next start
// on the same data decides at once.
TEST_F(Probing, ADriverThatHangsHoldsBackOnlyTheFirstStart)
{
    const fs::path drivers = dir.path() / "dri";
    fs::create_directories(drivers);
    for (const char* name : {"swrast_dri.so", "kms_swrast_dri.so"})
        fs::create_symlink(HANGING_GL_DRIVER, drivers / name);
    setenv("LIBGL_DRIVERS_PATH", drivers.c_str(), 1);
    auto machine = [&] {
        GlStart s = start(gl_fingerprint_digest(platform::gl_fingerprint("0.1.0")), 0ms, "");
        s.probe = platform::ProcessStart(GL_PROBE_STUB, {"real"});
        s.window_limit = 1s;
        s.probe_limit = 5s;
        return s;
    };
    testing::internal::CaptureStderr();
    auto first = GlCompositing::start(machine());
    EXPECT_TRUE(first->decide());
    EXPECT_EQ(first->source(), GlCompositing::Source::Late) << "the drivers in LIBGL_DRIVERS_PATH were not loaded";
    auto r = record();
    for (const auto until = Clock::now() + 2s; !r && Clock::now() < until; r = record())
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->answer);
    EXPECT_GT(first->probe_pid(), 0);  // still hanging

    const auto t0 = Clock::now();
    auto next = GlCompositing::start(machine());
    EXPECT_TRUE(next->decide());
    EXPECT_LT(Clock::now() - t0, 2s);
    EXPECT_EQ(next->source(), GlCompositing::Source::Record);
    EXPECT_FALSE(next->probing());
    ASSERT_TRUE(first->wait_probe(10s));
    unsetenv("LIBGL_DRIVERS_PATH");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[shell] GL renderer unknown (the probe gave no answer (remembered from "), std::string::npos) << err;
    EXPECT_NE(err.find("[shell] the GL probe did not answer within 5000 ms: ended it"), std::string::npos) << err;
}

// What may not last is kept for a short while only, and a sure answer of the same machine is
// never replaced by it: an answer whose GBM step failed with an errno (a busy node, no file
// descriptors or memory left) counts for one start, "no answer" for its short life.
TEST_F(Probing, WhatMayNotLastIsKeptForAShortWhileOnly)
{
    constexpr char Busy[] =
        "display surfaceless (GBM on /dev/dri/renderD128 failed: cannot open it: Device or resource busy)\\n"
        "renderer llvmpipe (LLVM 15.0.6, 256 bits)\\nsoftware yes\\ngbm-error 16\\n";
    constexpr auto Stale = std::chrono::hours(24 * 10);
    struct Case {
        const char* name;
        const char* record;  // nullptr: no record; "none": a record of no answer
        std::chrono::system_clock::duration record_age;
        std::optional<std::int64_t> record_life;
        const char* probe_answer;  // nullptr: the probe hangs
        bool probes;
        bool compositing;            // this start's decision
        const char* stored;          // the renderer remembered after the probe; "none": no answer
        std::optional<std::int64_t> stored_life;
    };
    const Case cases[] = {
        {"a first start, GBM busy", nullptr, {}, {}, Busy, true, false, "llvmpipe (LLVM 15.0.6, 256 bits)", 0},
        {"the start after it goes by it and asks again", Busy, 1min, 0, Radeon, true, false, "AMD Radeon RX 6600", {}},
        {"a stale GPU record, GBM busy this time", Radeon, Stale, {}, Busy, true, true, "AMD Radeon RX 6600", {}},
        {"a stale GPU record, the probe hangs", Radeon, Stale, {}, nullptr, true, true, "AMD Radeon RX 6600", {}},
        {"no answer within its life", "none", 10min, 3600, Radeon, false, true, "none", 3600},
        {"no answer past its life", "none", 2h, 3600, Llvmpipe, true, true, "llvmpipe (LLVM 15.0.6, 256 bits)", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(record_file);
        if (c.record) {
            write_record("fp", c.record_age, std::string_view(c.record) == "none" ? nullptr : c.record, c.record_life);
        }
        GlStart s = start("fp", c.probe_answer ? 50ms : 60000ms, c.probe_answer ? c.probe_answer : Radeon);
        s.window_limit = 2s;
        s.probe_limit = 1s;
        testing::internal::CaptureStderr();
        auto g = GlCompositing::start(s);
        EXPECT_EQ(g->probing(), c.probes);
        EXPECT_EQ(g->decide(), c.compositing);
        ASSERT_TRUE(g->wait_probe(10s));
        testing::internal::GetCapturedStderr();
        const auto r = record();
        ASSERT_TRUE(r);
        if (std::string_view(c.stored) == "none") {
            EXPECT_FALSE(r->answer);
        } else {
            ASSERT_TRUE(r->answer);
            EXPECT_EQ(r->answer->renderer, c.stored);
        }
        EXPECT_EQ(r->life_s, c.stored_life);
    }
}

// The launcher ends (a quit, a start-up failure) while the probe still runs: the process exits
// as it means to, and the probe's process goes with it.
TEST_F(Probing, AnExitWhileTheProbeRunsEndsCleanly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exiting process runs this test again from its start, so it names the file by its
    // parent, this process.
    auto pid_file = [](pid_t test) { return fs::temp_directory_path() / ("gl-exit-" + std::to_string(test)); };
    EXPECT_EXIT(
        {
            GlStart s = start("fp", 60000ms, Llvmpipe);
            s.window_limit = 100ms;
            auto g = GlCompositing::start(s);
            g->decide();
            std::ofstream(pid_file(getppid())) << g->probe_pid();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    const int pid = std::atoi(test::read_file(pid_file(getpid())).c_str());
    fs::remove(pid_file(getpid()));
    ASSERT_GT(pid, 0);
    // Gone, or a zombie whose parent was the launcher's thread, left to whoever reaps orphans.
    auto gone = [&] {
        const std::string stat = test::read_file("/proc/" + std::to_string(pid) + "/stat");
        const auto close = stat.rfind(')');
        return stat.empty() || (close != std::string::npos && stat.compare(close + 2, 1, "Z") == 0);
    };
    const auto until = Clock::now() + 10s;
    while (!gone() && Clock::now() < until)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(gone()) << "the probe " << pid << " outlived the launcher";
}

}  // namespace
}  // namespace vt::app
