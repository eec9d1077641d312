#pragma once
// Holding the main window in its fixed state and answering the tray. The listener and the
// tray handlers run on the GTK thread; show_main_window_fallback on a thread of its own.

#include <chrono>
#include <memory>
#include <string>

#include "shell/application.h"
#include "shell/tray.h"
#include "shell/window.h"

namespace vt::app {

inline constexpr std::string_view TrayIconId = "main-tray";
inline constexpr std::string_view TrayShowId = "show";
inline constexpr std::string_view TrayQuitId = "quit";

// Restores the window menu and minimizing (adds, never removes) and logs the change.
void fix_main_window_style(shell::WindowOps& window);

// After every resize: the style fix. On focus gain: no decorations, back to fullscreen,
// the style fix. Nothing else; a close request is not intercepted.
void on_main_window_event(shell::WindowOps& window, const shell::WindowEvent& event);

// Unminimize, show, focus the window "main" (errors ignored).
void show_main_window(shell::AppControl& app);

// "show" shows the window "main"; "quit" ends the application with exit code 0.
void handle_tray_menu_event(shell::AppControl& app, const std::string& item_id);

// Only the left button's release over the icon shows the window.
void handle_tray_icon_event(shell::AppControl& app, const shell::TrayIconEvent& event);

// Thread body: after `delay`, shows the window when it is still hidden. Once per process.
void show_main_window_fallback(std::weak_ptr<shell::WindowOps> window, std::chrono::milliseconds delay);

}  // namespace vt::app
