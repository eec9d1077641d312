/*
 * Hands each callable to GLib as a one-shot idle source that owns a heap copy, and keeps the id of
 * the thread allowed to touch GTK.
 */
#include "shell/ui.h"

#include <glib.h>

#include <atomic>
#include <thread>

namespace vt::shell {
namespace {

// Until mark_ui_thread() runs this matches no running thread, so on_ui_thread() is false
// everywhere.
std::atomic<std::thread::id> ui_thread_id{};

gboolean run_once(gpointer data)
{
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void destroy(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void ui_post(std::function<void()> fn)
{
    if (!fn)
        return;
    g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(fn)), destroy);
}

void mark_ui_thread() { ui_thread_id.store(std::this_thread::get_id()); }

bool on_ui_thread() { return ui_thread_id.load() == std::this_thread::get_id(); }

}  // namespace vt::shell
