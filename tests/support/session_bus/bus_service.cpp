/*
 * Runs a D-Bus service on a thread with a main context of its own. The constructor starts the
 * thread and blocks until it reports, under the mutex, how setup went; the thread then runs its
 * loop until the destructor quits it, and takes down itself what it set up.
 */
#include "bus_service.h"

#include "bus_name.h"

namespace vt::test {

BusService::BusService(const std::string& address, const char* xml, std::vector<Object> objects,
                       std::vector<std::string> names)
{
    thread_ = std::thread(&BusService::run, this, address, xml, std::move(objects), std::move(names));
    std::unique_lock lock(mutex_);
    started_cv_.wait(lock, [&] { return started_; });
}

BusService::~BusService()
{
    // A direct quit could come before g_main_loop_run and be lost, and the join would hang. As a
    // source on the context it waits for the loop; if setup failed and no loop runs, it goes with
    // the context.
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void BusService::run(std::string address, const char* xml, std::vector<Object> objects, std::vector<std::string> names)
{
    // GIO delivers an object's calls to the thread-default context of its registration, so this
    // comes first.
    g_main_context_push_thread_default(context_);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
    GDBusConnection* bus = connect_to_bus(address);
    std::vector<guint> registered;
    bool ok = bus && node;
    for (const auto& o : objects) {
        if (!ok)
            break;
        const guint id = g_dbus_connection_register_object(bus, o.path.c_str(), node->interfaces[o.interface],
                                                           o.vtable, o.self, nullptr, nullptr);
        ok = id != 0;
        if (id)
            registered.push_back(id);
    }
    // Names come after the objects, so whoever sees a name finds them there.
    for (const auto& name : names)
        ok = ok && own_bus_name(bus, name.c_str());
    {
        std::lock_guard lock(mutex_);
        bus_ = bus;
        ok_ = ok;
        started_ = true;
    }
    started_cv_.notify_all();
    if (ok)
        g_main_loop_run(loop_);
    if (bus) {
        for (guint id : registered)
            g_dbus_connection_unregister_object(bus, id);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
    if (node)
        g_dbus_node_info_unref(node);
    g_main_context_pop_thread_default(context_);
}

}  // namespace vt::test
