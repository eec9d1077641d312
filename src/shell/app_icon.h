#pragma once
// The launcher's default window icon, compiled into the program: the emblem as 32 x 32
// straight (not premultiplied) RGBA, rows top to bottom. The window and the tray use it.
// Generated at build time from the page's emblem (target vt_page_assets).

#include <span>

namespace vt::shell {

std::span<const unsigned char, 4096> default_window_icon_rgba();

}  // namespace vt::shell
