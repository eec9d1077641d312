#include "app/gl_compositing.h"

#include <cstdio>
#include <future>
#include <memory>

#include "platform/gl_renderer.h"

namespace vt::app {

GlChoice gl_choice(const std::optional<std::string>& renderer)
{
    if (!renderer)
        return {false, "[shell] no GL renderer: the page is drawn without WebKit's GL compositor"};
    if (platform::is_software_renderer(*renderer))
        return {false, "[shell] GL renderer \"" + *renderer +
                           "\" is a software one: the page is drawn without WebKit's GL compositor"};
    return {true, "[shell] GL renderer \"" + *renderer + "\": the page keeps WebKit's GL compositor"};
}

std::function<bool()> start_gl_probe()
{
    auto probe = std::make_shared<std::shared_future<std::optional<std::string>>>(
        std::async(std::launch::async, platform::gl_renderer).share());
    auto decided = std::make_shared<std::optional<bool>>();
    return [probe, decided] {
        if (!*decided) {
            GlChoice choice = gl_choice(probe->get());
            std::fprintf(stderr, "%s\n", choice.log_line.c_str());
            *decided = choice.compositing;
        }
        return **decided;
    };
}

}  // namespace vt::app
