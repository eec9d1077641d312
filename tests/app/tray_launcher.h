#pragma once
// The launcher's shell with its real set-up hook, run for the tray tests: standard error
// tapped, a drive thread that plays the test's part, and what the tray looks like from the
// GTK thread and from a StatusNotifierWatcher of the test's own.
//
// GIO keeps one session-bus connection per process, bound to the first bus it met, so each
// test that runs the launcher needs a process of its own (ctest runs every test so; a plain run
// of a test binary must pick one with --gtest_filter).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "private_bus.h"
#include "shell/application.h"
#include "sni_watcher.h"

namespace vt::app::tray_test {

using namespace std::chrono_literals;

// Standard error while it lives, read as it is written, so a test can wait for a log line.
class StderrTap {
public:
    StderrTap();
    ~StderrTap() { stop(); }
    StderrTap(const StderrTap&) = delete;
    StderrTap& operator=(const StderrTap&) = delete;
    // Everything written, once standard error is back where it was.
    std::string stop();
    bool wait_for(const std::string& part, std::chrono::milliseconds deadline);

private:
    int saved_ = -1;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
    std::thread reader_;
};

size_t count_of(const std::string& text, const std::string& part);

constexpr const char* SniLine = "[tray] the tray icon is in the StatusNotifierItem tray";
constexpr const char* XEmbedLine = "[tray] the tray icon is in the XEmbed system tray";
constexpr const char* NoTrayLine = "[tray] no tray found";

// What a run of the launcher left: its exit code, its log and what the drive recorded.
struct Run {
    Result<int> code = Error{"not run"};
    std::string log;
    std::vector<std::string> failures;
};

using Drive = std::function<void(shell::Application&, std::vector<std::string>& failures, StderrTap& log)>;

// The launcher's shell with the real set-up hook (the show fallback put far off, so the window
// stays hidden until the tray shows it); `drive` runs on a thread of its own once the hook is
// done and ends the application itself. `data_leaf`: the data folder (XDG_DATA_HOME) is that
// folder in the test's.
Run run_launcher(const Drive& drive, const std::string& data_leaf = {});

// The run ended by the application's own exit, with exit code 0 where `zero` asks it, and the
// drive recorded no failure.
void expect_clean_end(const Run& run, bool zero = true);

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds deadline);

// The file a host's icon theme gives for `name` at `size`, looking in `theme_path` first as
// hosts do with an item's IconThemePath; empty when the name does not resolve there. Asked on
// the GTK thread.
std::string icon_file(shell::Application&, const std::string& theme_path, const std::string& name, int size);

bool tray_embedded(shell::Application& app);
bool window_visible(shell::Application& app);
std::string string_property(test::SniWatcher& watcher, const test::SniRegistration& item, const char* name);

// The one item registered with the watcher; none (the failure noted, the application ended)
// when not exactly one registers.
std::optional<test::SniRegistration> one_item(test::SniWatcher& watcher, shell::Application& app,
                                              std::vector<std::string>& failures);

// The item's menu entry "Quit" chosen; where it cannot be, the failure is noted and the
// application ended with 1.
void quit_from_menu(test::SniWatcher& watcher, const test::SniRegistration& item, shell::Application& app,
                    std::vector<std::string>& failures);

// The tests on the X display, each with a private session bus and, where it starts one
// before the launcher, the watcher on it (ASSERT_NO_FATAL_FAILURE(start_watcher())).
class TrayIcon : public ::testing::Test {
protected:
    void SetUp() override;
    void start_watcher(test::SniWatcher::Host host = test::SniWatcher::Host::Registered);

    std::optional<test::PrivateBus> bus_;
    std::optional<test::SniWatcher> watcher_;
};

}  // namespace vt::app::tray_test

#define CHECK(failures, cond) \
    do { if (!(cond)) failures.push_back(#cond); } while (0)
