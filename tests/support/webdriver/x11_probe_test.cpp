// The outside look at windows while other programs open and close theirs: a window gone
// between the tree and the questions about it is skipped, never the end of the process.

#include "x11_probe.h"

// GoogleTest before Xlib, whose macros (None, Bool) it would meet otherwise.
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <thread>

#include "x11_keyboard.h"

namespace vt::test {
namespace {
using namespace std::chrono_literals;

// Top-level windows of this process that come and go as fast as the server takes them, each
// made below the others, and one that stays above them all.
class WindowChurn {
public:
    WindowChurn()
        : thread_([this] {
              Display* d = XOpenDisplay(nullptr);
              const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
              const unsigned long pid = static_cast<unsigned long>(getpid());
              auto make = [&](const char* title) {
                  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
                  XChangeProperty(d, w, pid_atom, XA_CARDINAL, 32, PropModeReplace,
                                  reinterpret_cast<const unsigned char*>(&pid), 1);
                  XStoreName(d, w, title);
                  return w;
              };
              const Window steady = make("steady");
              XSync(d, False);
              ready_ = true;
              std::deque<Window> alive;
              while (!stop_) {
                  Window w = make("churn");
                  XLowerWindow(d, w);
                  alive.push_back(w);
                  if (alive.size() > 20) {
                      XDestroyWindow(d, alive.front());
                      alive.pop_front();
                  }
                  XFlush(d);
                  ++made_;
              }
              for (Window w : alive)
                  XDestroyWindow(d, w);
              XDestroyWindow(d, steady);
              XCloseDisplay(d);
          })
    {
        while (!ready_)
            std::this_thread::sleep_for(1ms);
    }
    ~WindowChurn()
    {
        stop_ = true;
        thread_.join();
    }
    unsigned long made() const { return made_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> ready_{false};
    std::atomic<unsigned long> made_{0};
    std::thread thread_;
};

TEST(X11Probe, WindowsThatGoAwayDuringTheWalkAreSkipped)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display";
    WindowChurn churn;
    // Every walk passes the churning windows, gone or not, and still finds the one that stays.
    int walks = 0;
    int found = 0;
    const auto until = std::chrono::steady_clock::now() + 2s;
    for (; std::chrono::steady_clock::now() < until; ++walks)
        found += static_cast<int>(find_x11_windows(getpid(), "steady").size());
    EXPECT_GT(churn.made(), 100u);
    EXPECT_EQ(found, walks);

    // Focus for a window that has gone: an error, not the end of the process.
    Display* d = XOpenDisplay(nullptr);
    ASSERT_TRUE(d);
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(d, w);
    XSync(d, False);
    XCloseDisplay(d);
    EXPECT_FALSE(press_keys(w, "a", 0ms));
}

}  // namespace
}  // namespace vt::test
