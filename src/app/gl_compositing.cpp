#include "app/gl_compositing.h"

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/gl_renderer.h"

namespace vt::app {

GlChoice gl_choice(const std::optional<std::string>& renderer)
{
    if (!renderer)
        return {true, "[shell] GL renderer unknown (the probe found no GLES context): the page keeps WebKit's "
                      "default policy"};
    if (platform::is_software_renderer(*renderer))
        return {false, "[shell] GL renderer \"" + *renderer +
                           "\" is a software one: the page is drawn without WebKit's GL compositor"};
    return {true, "[shell] GL renderer \"" + *renderer + "\": the page keeps WebKit's GL compositor"};
}

GlChoice gl_choice_unanswered(std::chrono::milliseconds limit)
{
    return {true, "[shell] GL renderer unknown (the probe did not answer within " + std::to_string(limit.count()) +
                      " ms): the page keeps WebKit's default policy"};
}

namespace {

struct ProbeState {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<std::optional<std::string>> renderer;  // guarded by mutex
    std::optional<bool> decided;                         // read and written by the asking thread
};

}  // namespace

std::function<bool()> start_gl_probe(GlProbe probe, std::chrono::milliseconds limit)
{
    if (!probe)
        probe = platform::gl_renderer;
    auto state = std::make_shared<ProbeState>();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Detached: a driver that hangs keeps only this thread.
    std::thread([state, probe = std::move(probe)] {
        auto renderer = probe();
        std::lock_guard lock(state->mutex);
        state->renderer = std::move(renderer);
        state->answered.notify_all();
    }).detach();
    return [state, deadline, limit] {
        if (!state->decided) {
            std::unique_lock lock(state->mutex);
            const bool in_time = state->answered.wait_until(lock, deadline, [&] { return state->renderer.has_value(); });
            const GlChoice choice = in_time ? gl_choice(*state->renderer) : gl_choice_unanswered(limit);
            lock.unlock();
            std::fprintf(stderr, "%s\n", choice.log_line.c_str());
            state->decided = choice.compositing;
        }
        return *state->decided;
    };
}

}  // namespace vt::app
