#pragma once
// A StatusNotifierWatcher of the test's own, as a desktop's tray host runs one: it owns the
// watcher's name on the bus it is given, records every item that registers, and lets the
// test read and call those items over its own connection. The watcher is served from a thread
// of its own, so the calls may come from any thread but the one whose loop serves the item.
// The name is released when the watcher goes.

#include "bus_service.h"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vt::test {

struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

struct SniRegistration {
    std::string service;  // as the item gave it: a bus name or an object path
    std::string sender;   // the unique name it came from
    // Where the item is: its bus name and object path.
    std::string destination() const;
    std::string path() const;
};

// One entry of an item's exported menu (com.canonical.dbusmenu), as GetLayout gives it.
struct MenuEntry {
    int id = 0;
    std::string label;
    bool enabled = true;
    bool operator==(const MenuEntry&) const = default;
};

class SniWatcher {
public:
    // Whether a tray host has registered with the watcher (IsStatusNotifierHostRegistered).
    enum class Host { Registered, None };

    explicit SniWatcher(const std::string& bus_address, Host host = Host::Registered);
    ~SniWatcher();
    SniWatcher(const SniWatcher&) = delete;
    SniWatcher& operator=(const SniWatcher&) = delete;

    // The name is ours and the watcher object is on the bus.
    bool ok() const { return service_.ok(); }

    // A host registers now: the property says so and StatusNotifierHostRegistered goes out.
    void register_host();

    // The registrations so far, once there are `count` or the deadline has passed.
    std::vector<SniRegistration> wait_for(size_t count, std::chrono::milliseconds deadline);

    // A property of the item's org.kde.StatusNotifierItem interface; null when the item
    // does not answer (the error goes to `error`).
    VariantPtr item_property(const SniRegistration& item, const char* name, std::string* error = nullptr);
    // A method call to the item's connection (`args` is consumed when floating); null on
    // failure, with the error in `error`.
    VariantPtr call(const SniRegistration& item, const char* path, const char* interface, const char* method,
                    GVariant* args, std::string* error = nullptr);

    // The top level of the item's menu, in order; empty when it cannot be read.
    std::vector<MenuEntry> menu(const SniRegistration& item, std::string* error = nullptr);
    // Sends the menu event `event` ("clicked", "hovered"...) for the entry `id`, as a host does.
    bool menu_event(const SniRegistration& item, int id, const char* event, std::string* error = nullptr);
    // Clicks the entry labelled `label`; false when there is none or the call fails (the
    // reason in `error`).
    bool choose(const SniRegistration& item, const std::string& label, std::string* error = nullptr);

private:
    static const GDBusInterfaceVTable* vtable();
    void registered(SniRegistration r);

    std::mutex mutex_;
    std::condition_variable changed_;
    bool host_ = true;
    std::vector<SniRegistration> items_;
    BusService service_;  // depends-on: everything above
};

}  // namespace vt::test
