#pragma once
// WindowOps: the requests the launcher makes of a native window. The shell's Window
// implements them over GTK; tests give their own. Every request may be made from any
// thread: the real window carries it to the GTK thread and returns its answer.

#include <cstdint>
#include <string>

#include "base/result.h"

namespace vt::shell {

class WindowOps {
public:
    virtual ~WindowOps() = default;

    virtual const std::string& label() const = 0;
    virtual Result<void> set_decorations(bool on) = 0;
    virtual Result<void> set_fullscreen(bool on) = 0;
    virtual Result<bool> is_fullscreen() = 0;
    virtual Result<bool> is_visible() = 0;
    virtual Result<void> show() = 0;
    virtual Result<void> unminimize() = 0;
    virtual Result<void> minimize() = 0;
    virtual Result<void> begin_move_drag() = 0;
    virtual Result<void> set_focus() = 0;

    // The window-manager functions as Win32-style bits (shell/wm_style.h); error when the
    // window has no X11 window behind it. GTK thread only.
    virtual Result<std::uint32_t> style() = 0;
    virtual void set_style(std::uint32_t style) = 0;
};

// What handlers of window and tray events may ask of the application.
class AppControl {
public:
    virtual ~AppControl() = default;
    // The window with this label, or nullptr.
    virtual WindowOps* window(const std::string& label) = 0;
    // Ends the event loop; the process then exits with `code`.
    virtual void exit(int code) = 0;
};

}  // namespace vt::shell
