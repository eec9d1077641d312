#pragma once
// The tray icon: a GtkStatusIcon (X11 system tray), which, unlike a StatusNotifierItem,
// reports the left button. The shell owns it for the life of the application.

#include <functional>
#include <string>
#include <vector>

namespace vt::shell {

struct Icon {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;  // width * height * 4 bytes, rows top to bottom
};

enum class MouseButton { Left, Right, Middle, Other };
enum class ButtonState { Down, Up };

struct TrayIconEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave };
    Kind kind = Kind::Click;
    MouseButton button = MouseButton::Left;
    ButtonState state = ButtonState::Up;
};

struct TrayMenuItem {
    std::string id;
    std::string text;
    bool enabled = true;
};

struct TrayConfig {
    std::string id;
    Icon icon;
    std::string tooltip;
    std::vector<TrayMenuItem> menu;
    bool menu_on_left_click = false;  // the right button always opens the menu
    std::function<void(const std::string& item_id)> on_menu;
    std::function<void(const TrayIconEvent&)> on_icon;
};

}  // namespace vt::shell
