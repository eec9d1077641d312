#pragma once
// The GTK main thread and the way other threads reach it.
//
// ui_post() is the one road from any thread to GTK: it queues `fn` on the default main
// context (g_idle_add_full); the callable is destroyed even when the loop never runs it.
// ui_call() is for threads that must wait for an answer (never the GTK thread's own use:
// there it runs the callable at once).

#include <functional>
#include <future>
#include <memory>
#include <type_traits>

#include "base/result.h"

namespace vt::shell {

void ui_post(std::function<void()> fn);

// Marks the calling thread as the GTK thread (the shell does it when it starts).
void mark_ui_thread();
bool on_ui_thread();

// Runs `fn` on the GTK thread and returns its value; from the GTK thread it runs inline.
// Error when the main loop drops the call without running it.
template <class F>
auto ui_call(F fn) -> Result<std::invoke_result_t<F>>
{
    using T = std::invoke_result_t<F>;
    static_assert(!std::is_void_v<T>, "ui_call needs a value; return bool for a plain request");
    if (on_ui_thread())
        return fn();
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    ui_post([promise, fn = std::move(fn)]() mutable { promise->set_value(fn()); });
    promise.reset();
    try {
        return future.get();
    } catch (const std::future_error&) {
        return Error{"ui thread is gone"};
    }
}

}  // namespace vt::shell
