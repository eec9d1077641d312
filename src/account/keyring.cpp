#include "account/keyring.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>

namespace vt::account::keyring {
namespace {

const SecretSchema* token_schema()
{
    static const SecretSchema schema = {
        "com.vormu.lobby.AccountToken",
        SECRET_SCHEMA_NONE,
        {{"database", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

std::atomic<bool> given_up_flag{false};

// A call cut by its deadline, or one the bus itself gave up waiting for.
bool ran_out_of_time(const GError* e)
{
    return e && (g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CANCELLED) || g_error_matches(e, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)
                 || g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY));
}

// One late answer is enough: a service stuck on a locked session or a broken portal would
// otherwise hold every later sign-in, load and clear as long again.
void give_up_if_late(const char* what, const GError* e)
{
    if (ran_out_of_time(e) && !given_up_flag.exchange(true))
        std::fprintf(stderr,
                     "[keyring] %s: no answer within %lld ms (%s); the Secret Service is not asked again until "
                     "the launcher restarts, and the account token is kept in the database meanwhile\n",
                     what, static_cast<long long>(CallLimit.count()), e->message);
}

Error error_of(const char* what, GError* e)
{
    ErrorPtr owned(e);
    give_up_if_late(what, e);
    return Error{std::string(what) + ": " + (e ? e->message : "unknown error")};
}

// Whether the call was fine; a failure is noted (and freed) here.
bool went_through(const char* what, GError* e)
{
    ErrorPtr owned(e);
    give_up_if_late(what, e);
    return !e;
}

const Error GivenUp{"keyring: the Secret Service did not answer earlier in this run"};

// The cancellable for the calls of one operation, cancelled once CallLimit has passed. The
// prompt libsecret shows for a collection locked meanwhile is dismissed by it as well.
class Deadline {
public:
    Deadline() : cancellable_(g_cancellable_new())
    {
        try {
            watch_ = std::jthread([c = cancellable_](std::stop_token stop) {
                std::mutex m;
                std::condition_variable_any wake;
                std::unique_lock lock(m);
                if (!wake.wait_for(lock, stop, CallLimit, [] { return false; }) && !stop.stop_requested())
                    g_cancellable_cancel(c);
            });
        } catch (const std::system_error&) {
            g_cancellable_cancel(cancellable_);  // no watch, so no unbounded call either
        }
    }
    ~Deadline()
    {
        if (watch_.joinable()) {
            watch_.request_stop();
            watch_.join();
        }
        g_object_unref(cancellable_);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* cancellable() const { return cancellable_; }

private:
    GCancellable* cancellable_;
    std::jthread watch_;  // depends-on: cancellable_
};

// GIO would start a bus of its own (X11 autolaunch) when the address is unknown; a missing
// bus means no service.
bool session_bus_known()
{
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

// Asks the bus, so that no service is started by activation.
bool service_name_owned(GDBusConnection* bus, GCancellable* cancellable)
{
    GError* e = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
        static_cast<int>(CallLimit.count()), cancellable, &e);
    if (!went_through("keyring name owner", e) || !reply)
        return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

}  // namespace

bool given_up()
{
    return given_up_flag.load();
}

Presence presence()
{
    if (given_up())
        return Presence::Unavailable;
    if (!session_bus_known())
        return Presence::NoBus;
    Deadline deadline;
    GError* e = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.cancellable(), &e);
    if (!went_through("keyring session bus", e) || !bus)
        return Presence::Unavailable;
    const bool owned = service_name_owned(bus, deadline.cancellable());
    g_object_unref(bus);
    if (!owned)
        return Presence::Unavailable;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, deadline.cancellable(), &e);
    if (!went_through("keyring service", e) || !service)
        return Presence::Unavailable;
    SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, deadline.cancellable(), &e);
    g_object_unref(service);
    if (!went_through("keyring collection", e) || !collection)
        return Presence::Unavailable;
    const bool unlocked = !secret_collection_get_locked(collection);
    g_object_unref(collection);
    return unlocked ? Presence::Available : Presence::Unavailable;
}

Result<std::optional<std::string>> lookup(const std::string& database_path)
{
    if (given_up())
        return GivenUp;
    Deadline deadline;
    GError* e = nullptr;
    gchar* found = secret_password_lookup_sync(token_schema(), deadline.cancellable(), &e, "database",
                                               database_path.c_str(), nullptr);
    if (e)
        return error_of("keyring lookup", e);
    if (!found)
        return std::optional<std::string>();
    std::string value(found);
    secret_password_free(found);
    return std::optional<std::string>(std::move(value));
}

Result<void> store(const std::string& database_path, const std::string& secret)
{
    if (given_up())
        return GivenUp;
    Deadline deadline;
    GError* e = nullptr;
    const gboolean ok = secret_password_store_sync(token_schema(), SECRET_COLLECTION_DEFAULT,
                                                   "Vormu Talisbern - Lobby: account token", secret.c_str(),
                                                   deadline.cancellable(), &e, "database", database_path.c_str(),
                                                   nullptr);
    if (!ok || e)
        return error_of("keyring store", e);
    return {};
}

Result<void> clear(const std::string& database_path)
{
    if (given_up())
        return GivenUp;
    Deadline deadline;
    GError* e = nullptr;
    secret_password_clear_sync(token_schema(), deadline.cancellable(), &e, "database", database_path.c_str(),
                               nullptr);
    if (e)
        return error_of("keyring clear", e);
    return {};
}

}  // namespace vt::account::keyring
