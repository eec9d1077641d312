/*
 * Fills the shell's configuration from constants: the product's identity, one window that starts
 * hidden and fullscreen, its icon and the table of page assets.
 */
#include "app/context.h"

#include "shell/app_icon.h"

namespace vt::app {

shell::Context generate_context(const shell::AssetTable& assets)
{
    shell::Context c;
    c.product_name = ProductName;
    c.version = ProductVersion;
    c.identifier = AppIdentifier;

    shell::WindowConfig& w = c.window;
    w.label = MainWindowLabel;
    w.start_page = "index.html";
    w.title = ProductName;
    w.width = 1920;
    w.height = 1080;
    w.min_width = 1024;
    w.min_height = 576;
    w.visible = false;  // shown by frontend_ready, the tray or the start-up fallback
    w.fullscreen = true;
    w.decorations = false;
    w.resizable = true;
    w.background = {0x0A, 0x06, 0x08, 0xFF};
    w.file_drop_handler = true;

    const auto& rgba = shell::default_window_icon_rgba();
    // The pixels are copied, so the icon owns its data.
    c.default_window_icon = shell::Icon{32, 32, std::vector<unsigned char>(rgba.begin(), rgba.end())};
    // Only the address is kept, so a temporary must not be passed in.
    c.assets = &assets;
    return c;
}

}  // namespace vt::app
