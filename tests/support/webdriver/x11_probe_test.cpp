// The outside look at windows while other programs open and close theirs: a window gone
// between the tree and the questions about it is skipped, never the end of the process.

#include "x11_probe.h"

// GoogleTest before Xlib, whose macros (None, Bool) it would meet otherwise.
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <deque>
#include <thread>

#include "x11_keyboard.h"
#include "x11_screen.h"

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

// A window on the screen fading in five steps from one colour to another, each step drawn once
// the sampler has seen the one before: every step is one picture, read as its share of the
// first colour, and the part of the rectangle off the screen is left out.
TEST(ScreenSampler, ReadsEveryPictureOfAFadeAndItsShares)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display";
    Display* d = XOpenDisplay(nullptr);
    ASSERT_TRUE(d);
    const int screen_w = DisplayWidth(d, DefaultScreen(d)), screen_h = DisplayHeight(d, DefaultScreen(d));
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    const int side = 40;
    Window w = XCreateWindow(d, DefaultRootWindow(d), screen_w - side, screen_h - side, side, side, 0, CopyFromParent,
                             InputOutput, CopyFromParent, CWOverrideRedirect, &attrs);
    GC gc = XCreateGC(d, w, 0, nullptr);
    const int from[3] = {200, 100, 50}, to[3] = {20, 40, 220};
    const double shares[] = {1, 0.75, 0.5, 0.25, 0};
    auto fill = [&](double share) {
        unsigned long px = 0;
        for (int c = 0; c < 3; ++c)
            px = px << 8 | static_cast<unsigned long>(std::lround(to[c] + share * (from[c] - to[c])));
        XSetForeground(d, gc, px);
        XFillRectangle(d, w, gc, 0, 0, side, side);
        XSync(d, False);
    };
    XMapRaised(d, w);
    fill(shares[0]);
    // The window and as much again off the screen's corner.
    ScreenSampler sampler({screen_w - side, screen_h - side, 2 * side, 2 * side});
    ASSERT_TRUE(sampler.error().empty()) << sampler.error();
    EXPECT_EQ(sampler.rect().width, side);
    EXPECT_EQ(sampler.rect().height, side);
    auto seen = [&](std::size_t n) {
        for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(1ms))
            if (sampler.picture_count() >= n)
                return true;
        return false;
    };
    ASSERT_TRUE(seen(1));
    for (std::size_t i = 1; i < std::size(shares); ++i) {
        fill(shares[i]);
        ASSERT_TRUE(seen(i + 1)) << "step " << i;
    }
    sampler.stop();
    XFreeGC(d, gc);
    XDestroyWindow(d, w);
    XCloseDisplay(d);

    const auto pictures = sampler.pictures();
    ASSERT_EQ(pictures.size(), std::size(shares));
    EXPECT_EQ(pictures[0].rgb[0], from[0]);
    EXPECT_EQ(pictures[0].rgb[2], from[2]);
    const FadeReading fade = read_fade(pictures);
    EXPECT_EQ(fade.contrast, 180);
    ASSERT_EQ(fade.steps.size(), std::size(shares) - 1);
    for (std::size_t i = 0; i < fade.steps.size(); ++i) {
        EXPECT_NEAR(fade.steps[i].share, shares[i + 1], 0.01) << i;
        EXPECT_LE(fade.steps[i].off, 1) << i;
        EXPECT_NEAR(fade.steps[i].gap, 45, 1) << i;
    }
    // A picture that is no blend of the two stands out.
    ScreenPicture odd = pictures[2];
    odd.rgb[0] = 0;
    EXPECT_GT(read_blend(pictures.front(), pictures.back(), odd).off, 50);
}

}  // namespace
}  // namespace vt::test
