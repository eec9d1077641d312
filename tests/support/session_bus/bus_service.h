#pragma once
// A service of the test's own on a bus, served from a thread of its own: a connection, the
// objects it registers and the names it owns. Method calls and property reads reach the
// objects' vtables on that thread; the connection may be used from any thread.

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vt::test {

class BusService {
public:
    struct Object {
        std::string path;
        int interface = 0;  // its interface: an index into the introspection's interfaces
        const GDBusInterfaceVTable* vtable = nullptr;
        void* self = nullptr;  // the vtable's user data
    };

    // Connects to the bus at `address`, registers `objects` with their interfaces from the
    // introspection `xml` and takes `names`; returns once that is done or has failed.
    BusService(const std::string& address, const char* xml, std::vector<Object> objects,
               std::vector<std::string> names);
    // Unregisters the objects, closes the connection (the names go with it) and ends the thread.
    ~BusService();
    BusService(const BusService&) = delete;
    BusService& operator=(const BusService&) = delete;

    // Every object is on the bus and every name is ours.
    bool ok() const { return ok_; }
    // The service's connection; null when none could be made.
    GDBusConnection* connection() const { return bus_; }

private:
    void run(std::string address, const char* xml, std::vector<Object> objects, std::vector<std::string> names);

    GMainContext* context_ = g_main_context_new();
    GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
    GDBusConnection* bus_ = nullptr;  // made and closed on thread_, set before started_
    std::mutex mutex_;
    std::condition_variable started_cv_;
    bool started_ = false;
    bool ok_ = false;
    std::thread thread_;  // depends-on: everything above
};

}  // namespace vt::test
