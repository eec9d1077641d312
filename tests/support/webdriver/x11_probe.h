#pragma once
// Looks at top-level X11 windows from outside, the way a window manager would: which windows
// a process has mapped, their title, size, _NET_WM_STATE and Motif hints. Uses its own
// connection to $DISPLAY; safe to call from any thread.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vt::test {

struct X11Window {
    unsigned long id = 0;
    std::string title;
    bool viewable = false;
    int width = 0, height = 0;
    std::vector<std::string> net_wm_state;  // atom names
    bool has_motif_hints = false;
    std::uint32_t motif_flags = 0, motif_functions = 0, motif_decorations = 0;

    bool fullscreen() const;
    // No decorations asked of the window manager (Motif decorations hint 0).
    bool undecorated() const { return has_motif_hints && (motif_flags & 2) && motif_decorations == 0; }
};

// Top-level windows whose _NET_WM_PID is `pid` and whose title is `title`.
std::vector<X11Window> find_x11_windows(pid_t pid, const std::string& title);

// The top-level windows of every program that are mapped and viewable now (id, title, size).
std::vector<X11Window> viewable_x11_windows();

// Unmaps a top-level window from outside, as a window manager unmaps a window it minimizes.
bool unmap_x11_window(unsigned long id);

// Asks a top-level window to close, as a window manager does for its close button
// (WM_DELETE_WINDOW).
bool close_x11_window(unsigned long id);

// Whether some client owns the system tray selection of screen 0 (a tray host runs).
bool system_tray_present();

// What the programs on the display draw, seen from outside: every rectangle of the screen
// drawn since the watch began (or was last taken), in root window coordinates, as the X
// server's damage extension reports it. Uses its own connection; one thread at a time.
struct X11Rect {
    int x = 0, y = 0, width = 0, height = 0;
    unsigned long time = 0;  // the server's time of the drawing, ms
};

class X11DamageWatch {
public:
    X11DamageWatch();
    ~X11DamageWatch();
    X11DamageWatch(const X11DamageWatch&) = delete;
    X11DamageWatch& operator=(const X11DamageWatch&) = delete;

    bool ok() const { return display_ != nullptr; }
    // The rectangles reported since the last take; the server is asked to answer everything
    // drawn up to now first.
    std::vector<X11Rect> take();

private:
    void* display_ = nullptr;
    int event_base_ = 0;
    unsigned long damage_ = 0;
};

// Process ids whose executable is `exe` and whose environment holds `entry` ("K=V").
std::vector<pid_t> find_processes(const std::string& exe, const std::string& entry);

}  // namespace vt::test
