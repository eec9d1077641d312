#include "account/keyring.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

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

Error error_of(const char* what, GError* e)
{
    std::unique_ptr<GError, ErrorFree> owned(e);
    return Error{std::string(what) + ": " + (e ? e->message : "unknown error")};
}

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
bool service_name_owned(GDBusConnection* bus)
{
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000,
        nullptr, nullptr);
    if (!reply)
        return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

}  // namespace

bool available()
{
    if (!session_bus_known())
        return false;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return false;
    const bool owned = service_name_owned(bus);
    g_object_unref(bus);
    if (!owned)
        return false;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    if (!service)
        return false;
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
    g_object_unref(service);
    if (!collection)
        return false;
    const bool unlocked = !secret_collection_get_locked(collection);
    g_object_unref(collection);
    return unlocked;
}

Result<std::optional<std::string>> lookup(const std::string& database_path)
{
    GError* e = nullptr;
    gchar* found = secret_password_lookup_sync(token_schema(), nullptr, &e, "database", database_path.c_str(), nullptr);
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
    GError* e = nullptr;
    const gboolean ok = secret_password_store_sync(token_schema(), SECRET_COLLECTION_DEFAULT,
                                                   "Vormu Talisbern - Lobby: account token", secret.c_str(), nullptr,
                                                   &e, "database", database_path.c_str(), nullptr);
    if (!ok || e)
        return error_of("keyring store", e);
    return {};
}

Result<void> clear(const std::string& database_path)
{
    GError* e = nullptr;
    secret_password_clear_sync(token_schema(), nullptr, &e, "database", database_path.c_str(), nullptr);
    if (e)
        return error_of("keyring clear", e);
    return {};
}

}  // namespace vt::account::keyring
