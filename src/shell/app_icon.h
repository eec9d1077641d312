#pragma once
// The launcher's icon, compiled into the program: the emblem as 32 x 32 straight (not
// premultiplied) RGBA, rows top to bottom, the default window icon that the window and the
// tray use; and the same picture at the sizes a desktop asks for. Generated at build time
// from the page's emblem (target vt_page_assets).

#include <span>

namespace vt::shell {

std::span<const unsigned char, 4096> default_window_icon_rgba();

struct AppIconImage {
    int size;                               // width and height in pixels
    std::span<const unsigned char> rgba;    // size * size * 4 bytes; empty above 64 pixels
    std::span<const unsigned char> png;     // a PNG file of the picture
};

// 16, 24, 32, 48, 64 and 256 pixels, smallest first.
std::span<const AppIconImage> app_icon_images();

}  // namespace vt::shell
