#pragma once
// The tray icon as the application describes it. The shell publishes it as a
// StatusNotifierItem, or for an XEmbed system tray as a GtkStatusIcon, and owns it for the
// life of the application. A host's activation of the item arrives as the left button's
// release; a second one within the double-click time as a double click.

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
    // The same picture at other sizes, for hosts that draw the item from its pixmaps.
    std::vector<Icon> icon_sizes;
    // The icon as a theme icon of this name under icon_theme_path (hicolor/NxN/apps/NAME.png),
    // for hosts that look the item's icon up by name; empty: none.
    std::string icon_name;
    std::string icon_theme_path;
    std::string tooltip;
    std::vector<TrayMenuItem> menu;
    bool menu_on_left_click = false;  // the right button always opens the menu
    std::function<void(const std::string& item_id)> on_menu;
    std::function<void(const TrayIconEvent&)> on_icon;
};

}  // namespace vt::shell
