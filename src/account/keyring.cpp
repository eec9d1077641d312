#include "account/keyring.h"

#include "platform/session_bus.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>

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
    return e
           && (g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CANCELLED) || g_error_matches(e, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)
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

// Whether the call was fine; a failure is noted here, and freed.
bool went_through(const char* what, GError*& e)
{
    ErrorPtr owned(std::exchange(e, nullptr));
    give_up_if_late(what, owned.get());
    return !owned;
}

const Error GivenUp{"keyring: the Secret Service did not answer earlier in this run"};

// The cancellable for the calls of one operation, cancelled once CallLimit has passed.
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

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Owned = std::unique_ptr<T, ObjectUnref>;

// libsecret's service object, except that it never asks the player anything: where the service
// wants a prompt (a collection locked after the check), the call fails at once. libsecret
// cannot be relied on to give up a prompt that was cancelled (its call then never returns).
struct QuietService {
    SecretService parent;
};
struct QuietServiceClass {
    SecretServiceClass parent_class;
};

G_DEFINE_TYPE(QuietService, quiet_service, SECRET_TYPE_SERVICE)

constexpr const char* PromptRefused = "the Secret Service would ask for the keyring's password";

GVariant* refuse_prompt_sync(SecretService*, SecretPrompt*, GCancellable*, const GVariantType*, GError** error)
{
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, PromptRefused);
    return nullptr;
}

void refuse_prompt_async(SecretService* self, SecretPrompt*, const GVariantType*, GCancellable*,
                         GAsyncReadyCallback callback, gpointer user_data)
{
    GTask* task = g_task_new(self, nullptr, callback, user_data);
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "%s", PromptRefused);
    g_object_unref(task);
}

GVariant* refuse_prompt_finish(SecretService*, GAsyncResult* result, GError** error)
{
    return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

void quiet_service_init(QuietService*) {}

void quiet_service_class_init(QuietServiceClass* klass)
{
    SecretServiceClass* service = &klass->parent_class;
    service->prompt_sync = refuse_prompt_sync;
    service->prompt_async = refuse_prompt_async;
    service->prompt_finish = refuse_prompt_finish;
}

// Our service object, opened on first use and kept for the run with its session, as libsecret
// keeps its own; none while it does not answer.
Owned<SecretService> open_service(const Deadline& deadline)
{
    static std::mutex opening;
    static SecretService* kept = nullptr;  // guarded by opening
    std::lock_guard lock(opening);
    if (!kept) {
        GError* e = nullptr;
        kept = secret_service_open_sync(quiet_service_get_type(), nullptr, SECRET_SERVICE_NONE,
                                        deadline.cancellable(), &e);
        if (!went_through("keyring service", e))
            kept = nullptr;
        if (!kept)
            return nullptr;
    }
    return Owned<SecretService>(static_cast<SecretService*>(g_object_ref(kept)));
}

// The attributes of our item for this database file; the table borrows the path's text.
struct Attributes {
    explicit Attributes(const std::string& database_path) : table(g_hash_table_new(g_str_hash, g_str_equal))
    {
        g_hash_table_insert(table, const_cast<char*>("database"), const_cast<char*>(database_path.c_str()));
    }
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;

    GHashTable* table;
};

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
    if (!platform::session_bus_known())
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
    auto service = open_service(deadline);
    if (!service)
        return Presence::Unavailable;
    Owned<SecretCollection> collection(secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, deadline.cancellable(), &e));
    if (!went_through("keyring collection", e) || !collection)
        return Presence::Unavailable;
    return secret_collection_get_locked(collection.get()) ? Presence::Unavailable : Presence::Available;
}

Result<std::optional<std::string>> lookup(const std::string& database_path)
{
    if (given_up())
        return GivenUp;
    Deadline deadline;
    auto service = open_service(deadline);
    if (!service)
        return Error{"keyring lookup: no service"};
    Attributes attributes(database_path);
    GError* e = nullptr;
    SecretValue* found =
        secret_service_lookup_sync(service.get(), token_schema(), attributes.table, deadline.cancellable(), &e);
    if (e)
        return error_of("keyring lookup", e);
    if (!found)
        return std::optional<std::string>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(found, &length);
    std::string value(bytes, length);
    secret_value_unref(found);
    return std::optional<std::string>(std::move(value));
}

Result<void> store(const std::string& database_path, const std::string& secret)
{
    if (given_up())
        return GivenUp;
    Deadline deadline;
    auto service = open_service(deadline);
    if (!service)
        return Error{"keyring store: no service"};
    Attributes attributes(database_path);
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GError* e = nullptr;
    const gboolean ok = secret_service_store_sync(service.get(), token_schema(), attributes.table,
                                                  SECRET_COLLECTION_DEFAULT, "Vormu Talisbern - Lobby: account token",
                                                  value, deadline.cancellable(), &e);
    secret_value_unref(value);
    if (!ok || e)
        return error_of("keyring store", e);
    return {};
}

Result<void> clear(const std::string& database_path)
{
    if (given_up())
        return GivenUp;
    Deadline deadline;
    auto service = open_service(deadline);
    if (!service)
        return Error{"keyring clear: no service"};
    Attributes attributes(database_path);
    GError* e = nullptr;
    secret_service_clear_sync(service.get(), token_schema(), attributes.table, deadline.cancellable(), &e);
    if (e)
        return error_of("keyring clear", e);
    return {};
}

}  // namespace vt::account::keyring
