#include "account/keyring.h"

#include "account/secret_crypto.h"
#include "platform/session_bus.h"

#include <gio/gio.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace vt::account::keyring {
namespace {

constexpr const char* SecretsName = "org.freedesktop.secrets";
constexpr const char* ServicePath = "/org/freedesktop/secrets";
constexpr const char* ServiceInterface = "org.freedesktop.Secret.Service";
constexpr const char* CollectionInterface = "org.freedesktop.Secret.Collection";
constexpr const char* ItemInterface = "org.freedesktop.Secret.Item";
constexpr const char* PromptInterface = "org.freedesktop.Secret.Prompt";
constexpr const char* EncryptedTransfer = "dh-ietf1024-sha256-aes128-cbc-pkcs7";
// Our items carry the schema's name as libsecret clients write it, so that they find them too.
constexpr const char* SchemaName = "com.vormu.lobby.AccountToken";
constexpr const char* ItemLabel = "Vormu Talisbern - Lobby: account token";
constexpr const char* NoObject = "/";

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Owned = std::unique_ptr<T, ObjectUnref>;
struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

std::atomic<bool> given_up_flag{false};
// The player cancelled a prompt of this run, or left one unanswered: nothing more is asked.
std::atomic<bool> declined_flag{false};
std::atomic<bool> not_now_told{false};

// A call cut by its deadline, or one the bus itself gave up waiting for.
bool ran_out_of_time(const GError* e)
{
    return e
           && (g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CANCELLED) || g_error_matches(e, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)
               || g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY)
               || g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT));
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

// The failure of a call, noted here (a late one gives up on the service) and freed.
Error error_of(const char* what, GError* e)
{
    ErrorPtr owned(e);
    give_up_if_late(what, e);
    return Error{std::string(what) + ": " + (e ? e->message : "unknown error")};
}

const Error GivenUp{"keyring: the Secret Service did not answer earlier in this run"};

// The player said "not now" to the service's own dialog: this run asks nothing more.
Error declined(const char* what, const char* how)
{
    if (!declined_flag.exchange(true))
        std::fprintf(stderr,
                     "[keyring] %s: %s; the Secret Service asks nothing more until the launcher restarts, and the "
                     "account token is kept in the database meanwhile\n",
                     what, how);
    return Error{std::string(what) + ": " + how};
}

// Locked, and opening it would ask the player, who did not ask for anything now.
Error not_now(const char* what, const char* why)
{
    // Once the player declined, that line has said it all.
    if (!declined_flag.load() && !not_now_told.exchange(true))
        std::fprintf(stderr, "[keyring] %s: %s; it is opened only for the player's own sign-in or sign-out\n", what,
                     why);
    return Error{std::string(what) + ": " + why};
}

Asking effective(Asking asking)
{
    return declined_flag.load() ? Asking::Never : asking;
}

// The cancellable for the calls of one operation, cancelled once its end has passed: CallLimit
// after the start, unless restart() moves it.
class Deadline {
public:
    Deadline() : cancellable_(g_cancellable_new())
    {
        try {
            watch_ = std::jthread([this](std::stop_token stop) {
                {
                    std::unique_lock lock(mutex_);
                    while (Clock::now() < end_) {
                        const unsigned seen = moves_;
                        moved_.wait_until(lock, stop, end_, [&] { return moves_ != seen; });
                        if (stop.stop_requested())
                            return;
                    }
                    passed_ = true;
                }
                g_cancellable_cancel(cancellable_);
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
    // What is left, for the bus's own time-out of a call (at least 1 ms).
    int remaining_ms() const
    {
        std::lock_guard lock(mutex_);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now());
        return static_cast<int>(std::max<long long>(1, left.count()));
    }
    // The end moves to `span` from now: while the player answers a prompt, and for the calls
    // after the answer. An end that has passed stays passed.
    void restart(std::chrono::milliseconds span)
    {
        {
            std::lock_guard lock(mutex_);
            if (passed_)
                return;
            end_ = Clock::now() + span;
            ++moves_;
        }
        moved_.notify_all();
    }

private:
    using Clock = std::chrono::steady_clock;

    GCancellable* cancellable_;
    mutable std::mutex mutex_;
    std::condition_variable_any moved_;
    Clock::time_point end_ = Clock::now() + CallLimit;  // guarded by mutex_
    unsigned moves_ = 0;                                // guarded by mutex_
    bool passed_ = false;                               // guarded by mutex_
    std::jthread watch_;                                // depends-on: everything above
};

// A connection of our own to the session bus, kept for the run while it stays open. GIO's
// shared connection is never used here: were its set-up cut by our deadline, it would fail for
// every other user of the bus in this process (the tray among them).
Owned<GDBusConnection> own_bus(const Deadline& deadline, std::string& failure)
{
    static std::mutex opening;
    static GDBusConnection* kept = nullptr;  // guarded by opening
    std::lock_guard lock(opening);
    if (kept && g_dbus_connection_is_closed(kept)) {
        g_object_unref(kept);
        kept = nullptr;
    }
    if (!kept) {
        if (!platform::session_bus_known() || given_up_flag.load()) {
            failure = given_up_flag.load() ? GivenUp.text : "no session bus";
            return nullptr;
        }
        GError* e = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, deadline.cancellable(), &e);
        if (!address) {
            failure = error_of("keyring session bus", e).text;
            return nullptr;
        }
        kept = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                              | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, deadline.cancellable(), &e);
        g_free(address);
        if (!kept) {
            failure = error_of("keyring session bus", e).text;
            return nullptr;
        }
    }
    return Owned<GDBusConnection>(static_cast<GDBusConnection*>(g_object_ref(kept)));
}

VariantPtr sunk(GVariant* v)
{
    return VariantPtr(v ? g_variant_ref_sink(v) : nullptr);
}

std::vector<std::string> object_paths(GVariant* array)
{
    std::vector<std::string> out;
    GVariantIter it;
    g_variant_iter_init(&it, array);
    const char* path = nullptr;
    while (g_variant_iter_next(&it, "&o", &path))
        out.emplace_back(path);
    return out;
}

GVariant* object_path_array(const std::vector<std::string>& paths)
{
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("ao"));
    for (const auto& p : paths)
        g_variant_builder_add(&b, "o", p.c_str());
    return g_variant_builder_end(&b);
}

GVariant* bytes_of(const Bytes& bytes)
{
    if (bytes.empty())
        return g_variant_new_array(G_VARIANT_TYPE_BYTE, nullptr, 0);
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
}

Bytes bytes_in(GVariant* ay)
{
    gsize n = 0;
    const auto* data = static_cast<const unsigned char*>(g_variant_get_fixed_array(ay, &n, 1));
    return Bytes(data, data + n);
}

// The attributes of our item for this database file.
GVariant* attributes_of(const std::string& database_path)
{
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&b, "{ss}", "database", database_path.c_str());
    g_variant_builder_add(&b, "{ss}", "xdg:schema", SchemaName);
    return g_variant_builder_end(&b);
}

// Ends the wait of a prompt's loop, which then sees why.
gboolean end_wait_cancelled(GCancellable*, gpointer over)
{
    *static_cast<bool*>(over) = true;
    return G_SOURCE_REMOVE;
}
gboolean end_wait(gpointer over)
{
    *static_cast<bool*>(over) = true;
    return G_SOURCE_REMOVE;
}

// A transfer session: the key is none for "plain".
struct Session {
    std::string path;
    std::optional<AesKey> key;
};

// Our items for one database file: those we may read and write now, and how many stay
// locked because opening them would ask the player.
struct Items {
    std::vector<std::string> open;
    std::size_t locked = 0;
};

// The wallet daemons whose Secret Service reports a collection locked also while its wallet is
// open, and unlocks an open one at once without a window. Their own interface tells, without
// showing anything, whether the wallet is open.
struct WalletDaemon {
    const char* name;
    const char* path;
};
constexpr WalletDaemon WalletDaemons[] = {
    {"org.kde.kwalletd5", "/modules/kwalletd5"},
    {"org.kde.kwalletd6", "/modules/kwalletd6"},
};

// The Secret Service as one operation talks to it: our connection, the unique name that owns
// the service's name, the operation's deadline and whether the player may be asked. Every call
// goes to that unique name and asks for no auto-start, so nothing here ever starts a service;
// every call ends within the deadline, and a prompt within the deadline or, where the player
// is asked, within the prompt's own limit.
class Service {
public:
    // None when there is no bus or nobody owns the service's name (`failure` says which).
    static std::optional<Service> find(Deadline& deadline, Asking asking, std::chrono::milliseconds prompt_limit,
                                       std::string& failure)
    {
        auto bus = own_bus(deadline, failure);
        if (!bus)
            return std::nullopt;
        auto owner = name_owner(bus.get(), deadline, SecretsName);
        if (!owner) {
            failure = owner.error().text;
            return std::nullopt;
        }
        return Service(std::move(bus), std::move(*owner), deadline, effective(asking), prompt_limit);
    }

    Result<VariantPtr> call(const char* what, const std::string& path, const char* interface, const char* method,
                            GVariant* args, const char* reply_type)
    {
        auto [reply, e] = call_keeping_error(path, interface, method, args, reply_type);
        if (!reply)
            return error_of(what, e.release());
        return std::move(reply);
    }

    // Runs the prompt the service handed out ("/" for none) and gives its result. One that the
    // player is to answer is waited for up to the prompt's limit; one the service finishes by
    // itself, within the deadline. Never dismissed: a service may abort when a prompt is taken
    // from under a player who is answering it, and others leave their window open all the
    // same. At the limit it is left to the service and the player: for a prompt of the
    // player's, that is "not now" for the run; for one of the service's, a late answer.
    Result<VariantPtr> prompt(const char* what, const std::string& path)
    {
        if (path == NoObject)
            return VariantPtr();
        const bool player = asking_ == Asking::Player;
        struct Outcome {
            bool done = false;
            bool dismissed = false;
            VariantPtr result;
        } outcome;
        bool over = false;
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        const guint subscription = g_dbus_connection_signal_subscribe(
            bus_.get(), owner_.c_str(), PromptInterface, "Completed", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params, gpointer data) {
                auto* o = static_cast<Outcome*>(data);
                if (o->done || !g_variant_is_of_type(params, G_VARIANT_TYPE("(bv)")))
                    return;
                gboolean dismissed = FALSE;
                GVariant* result = nullptr;
                g_variant_get(params, "(bv)", &dismissed, &result);
                o->done = true;
                o->dismissed = dismissed;
                o->result.reset(result);
            },
            &outcome, nullptr);
        auto started = call(what, path, PromptInterface, "Prompt", g_variant_new("(s)", ""), "()");
        GSource* wake = nullptr;
        if (player) {
            deadline_->restart(prompt_limit_ + CallLimit);
            wake = g_timeout_source_new(static_cast<guint>(prompt_limit_.count()));
            g_source_set_callback(wake, end_wait, &over, nullptr);
        } else {
            wake = g_cancellable_source_new(deadline_->cancellable());
            g_source_set_callback(wake, G_SOURCE_FUNC(end_wait_cancelled), &over, nullptr);
        }
        g_source_attach(wake, context);
        while (started && !outcome.done && !over && !g_cancellable_is_cancelled(deadline_->cancellable()))
            g_main_context_iteration(context, TRUE);
        g_dbus_connection_signal_unsubscribe(bus_.get(), subscription);
        g_source_destroy(wake);
        g_source_unref(wake);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
        if (player)
            deadline_->restart(CallLimit);
        if (!started)
            return started.error();
        if (!outcome.done) {
            if (player)
                return declined(what, "the prompt was not answered in time, and is left to the player");
            return error_of(what, g_error_new_literal(G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "the prompt was not answered"));
        }
        if (outcome.dismissed)
            return player ? declined(what, "the player cancelled the prompt")
                          : Error{std::string(what) + ": the prompt was dismissed"};
        return std::move(outcome.result);
    }

    // Unlocks `paths` where that asks nobody (an open wallet) or the player may be asked;
    // else they stay locked. Gives the objects of `paths` that are unlocked now.
    Result<std::vector<std::string>> unlock(const char* what, const std::vector<std::string>& paths)
    {
        if (asking_ == Asking::Never && !wallet_open())
            return std::vector<std::string>();
        auto reply = call(what, ServicePath, ServiceInterface, "Unlock", g_variant_new("(@ao)", object_path_array(paths)),
                          "(aoo)");
        if (!reply)
            return reply.error();
        VariantPtr unlocked(g_variant_get_child_value(reply->get(), 0));
        const char* prompt_path = nullptr;
        g_variant_get_child(reply->get(), 1, "&o", &prompt_path);
        auto done = object_paths(unlocked.get());
        auto prompted = prompt(what, prompt_path);
        if (!prompted)
            return prompted.error();
        if (prompted.value() && g_variant_is_of_type(prompted->get(), G_VARIANT_TYPE("ao"))) {
            auto more = object_paths(prompted->get());
            done.insert(done.end(), more.begin(), more.end());
        }
        return done;
    }

    // The default collection's path; an error when there is none.
    Result<std::string> default_collection(const char* what)
    {
        auto reply = call(what, ServicePath, ServiceInterface, "ReadAlias", g_variant_new("(s)", "default"), "(o)");
        if (!reply)
            return reply.error();
        const char* path = nullptr;
        g_variant_get(reply->get(), "(&o)", &path);
        if (std::string(path) == NoObject)
            return Error{std::string(what) + ": no default collection"};
        return std::string(path);
    }

    // A property of the collection; null when it cannot be read.
    VariantPtr collection_property(const char* what, const std::string& collection, const char* name)
    {
        auto reply = call(what, collection, "org.freedesktop.DBus.Properties", "Get",
                          g_variant_new("(ss)", CollectionInterface, name), "(v)");
        if (!reply)
            return nullptr;
        GVariant* inner = nullptr;
        g_variant_get(reply->get(), "(v)", &inner);
        return VariantPtr(inner);
    }

    Result<bool> locked(const char* what, const std::string& collection)
    {
        VariantPtr value = collection_property(what, collection, "Locked");
        if (!value)
            return Error{std::string(what) + ": the collection's state could not be read"};
        return !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) || g_variant_get_boolean(value.get());
    }

    // The default collection, unlocked where that asks nobody or the player may be asked.
    Result<std::string> open_collection(const char* what)
    {
        auto collection = default_collection(what);
        if (!collection)
            return collection;
        auto is_locked = locked(what, *collection);
        if (!is_locked)
            return is_locked.error();
        if (!*is_locked)
            return collection;
        collection_ = *collection;
        if (asking_ == Asking::Never && !wallet_open())
            return not_now(what, "the default collection is locked");
        if (auto unlocked = unlock(what, {*collection}); !unlocked)
            return unlocked.error();
        is_locked = locked(what, *collection);
        if (!is_locked)
            return is_locked.error();
        if (*is_locked)
            return Error{std::string(what) + ": the default collection is locked"};
        return collection;
    }

    // Our items for this database file, unlocked where that asks nobody or the player may be
    // asked.
    Result<Items> items(const char* what, const std::string& database_path)
    {
        auto reply = call(what, ServicePath, ServiceInterface, "SearchItems",
                          g_variant_new("(@a{ss})", attributes_of(database_path)), "(aoao)");
        if (!reply)
            return reply.error();
        VariantPtr unlocked(g_variant_get_child_value(reply->get(), 0)), locked(g_variant_get_child_value(reply->get(), 1));
        Items found{object_paths(unlocked.get())};
        const auto behind = object_paths(locked.get());
        if (behind.empty())
            return found;
        auto opened = unlock(what, behind);
        if (!opened)
            return opened.error();
        for (const auto& path : behind) {
            if (std::find(opened->begin(), opened->end(), path) == opened->end())
                ++found.locked;
            else
                found.open.push_back(path);
        }
        return found;
    }

    // A transfer session: encrypted, or plain where the service says it does not do the
    // encrypted one (as libsecret falls back). Any other refusal gives no session, so that
    // the secret never crosses the bus in the clear to a service that merely failed.
    Result<Session> open_session(const char* what)
    {
        // A session whose shared value starts with a zero byte is dropped (see DhKeys::agree):
        // one in 256, so a few tries are plenty.
        for (int attempt = 0; attempt < 4; ++attempt) {
            auto keys = DhKeys::generate();
            if (!keys)
                return Error{std::string(what) + ": no key for the encrypted transfer"};
            auto [reply, e] = call_keeping_error(ServicePath, ServiceInterface, "OpenSession",
                                                 g_variant_new("(sv)", EncryptedTransfer, bytes_of(keys->public_key())),
                                                 "(vo)");
            if (!reply && g_error_matches(e.get(), G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED))
                return open_plain_session(what);
            if (!reply)
                return error_of(what, e.release());
            GVariant* output = nullptr;
            const char* path = nullptr;
            g_variant_get(reply.get(), "(v&o)", &output, &path);
            VariantPtr owned_output(output);
            Session session{path, std::nullopt};
            if (g_variant_is_of_type(output, G_VARIANT_TYPE_BYTESTRING))
                session.key = keys->agree(bytes_in(output));
            if (session.key)
                return session;
            close(session);
        }
        return Error{std::string(what) + ": the service's key for the encrypted transfer does not fit"};
    }

    // Not waited for: the service drops the session when our connection goes, too.
    void close(const Session& session)
    {
        g_dbus_connection_call(bus_.get(), owner_.c_str(), session.path.c_str(), "org.freedesktop.Secret.Session",
                               "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr,
                               nullptr);
    }

private:
    Service(Owned<GDBusConnection> bus, std::string owner, Deadline& deadline, Asking asking,
            std::chrono::milliseconds prompt_limit)
        : bus_(std::move(bus)), owner_(std::move(owner)), deadline_(&deadline), asking_(asking),
          prompt_limit_(prompt_limit)
    {
    }

    static Result<std::string> name_owner(GDBusConnection* bus, const Deadline& deadline, const char* name)
    {
        GError* e = nullptr;
        VariantPtr reply(g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
            g_variant_new("(s)", name), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
            deadline.remaining_ms(), deadline.cancellable(), &e));
        if (!reply)
            return error_of("keyring name owner", e);
        const char* owner = nullptr;
        g_variant_get(reply.get(), "(&s)", &owner);
        return std::string(owner);
    }

    // The call's reply, or the error it failed with (not yet noted).
    std::pair<VariantPtr, ErrorPtr> call_keeping_error(const std::string& path, const char* interface,
                                                        const char* method, GVariant* args, const char* reply_type)
    {
        VariantPtr owned_args = sunk(args);
        GError* e = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(bus_.get(), owner_.c_str(), path.c_str(), interface, method,
                                                      owned_args.get(), reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                                      G_DBUS_CALL_FLAGS_NO_AUTO_START, deadline_->remaining_ms(),
                                                      deadline_->cancellable(), &e);
        return {VariantPtr(reply), ErrorPtr(e)};
    }

    // Whether the service is a wallet daemon whose wallet behind the default collection is open
    // (it then unlocks without a window); asked once per operation, and showing nothing.
    bool wallet_open()
    {
        if (wallet_open_)
            return *wallet_open_;
        wallet_open_ = false;
        if (collection_.empty()) {
            auto collection = default_collection("keyring wallet");
            if (!collection)
                return false;
            collection_ = *collection;
        }
        VariantPtr label = collection_property("keyring wallet", collection_, "Label");
        if (!label || !g_variant_is_of_type(label.get(), G_VARIANT_TYPE_STRING))
            return false;
        for (const auto& daemon : WalletDaemons) {
            auto owner = name_owner(bus_.get(), *deadline_, daemon.name);
            if (!owner || *owner != owner_)
                continue;
            GError* e = nullptr;
            VariantPtr reply(g_dbus_connection_call_sync(bus_.get(), owner_.c_str(), daemon.path, "org.kde.KWallet",
                                                         "isOpen", g_variant_new("(s)", g_variant_get_string(label.get(), nullptr)),
                                                         G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                         deadline_->remaining_ms(), deadline_->cancellable(), &e));
            if (!reply) {
                (void)error_of("keyring wallet", e);
                return false;
            }
            gboolean open = FALSE;
            g_variant_get(reply.get(), "(b)", &open);
            wallet_open_ = open;
            break;
        }
        return *wallet_open_;
    }

    Result<Session> open_plain_session(const char* what)
    {
        auto reply = call(what, ServicePath, ServiceInterface, "OpenSession",
                          g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)");
        if (!reply)
            return reply.error();
        const char* path = nullptr;
        g_variant_get_child(reply->get(), 1, "&o", &path);
        return Session{path, std::nullopt};
    }

    Owned<GDBusConnection> bus_;
    std::string owner_;
    Deadline* deadline_;
    const Asking asking_;
    const std::chrono::milliseconds prompt_limit_;
    std::string collection_;           // the default collection, once read
    std::optional<bool> wallet_open_;  // once asked
};

// The secret of one (oayays) record, in the clear.
std::optional<std::string> reveal(const Session& session, GVariant* secret)
{
    VariantPtr parameters(g_variant_get_child_value(secret, 1)), value(g_variant_get_child_value(secret, 2));
    Sealed sealed{bytes_in(parameters.get()), bytes_in(value.get())};
    if (!session.key)
        return std::string(sealed.data.begin(), sealed.data.end());
    return unseal(*session.key, sealed);
}

// The (oayays) record of `secret` for this session; none when it could not be encrypted.
VariantPtr secret_record(const Session& session, const std::string& secret)
{
    Bytes parameters, value;
    if (session.key) {
        auto sealed = seal(*session.key, secret);
        if (!sealed)
            return nullptr;
        parameters = std::move(sealed->iv);
        value = std::move(sealed->data);
    } else {
        value.assign(secret.begin(), secret.end());
    }
    VariantPtr record =
        sunk(g_variant_new("(o@ay@ays)", session.path.c_str(), bytes_of(parameters), bytes_of(value), "text/plain"));
    OPENSSL_cleanse(value.data(), value.size());
    return record;
}

// One operation's service: none (with the error) when the run has given up on it, or there is
// no bus or no service.
Result<Service> service_for(const char* what, Deadline& deadline, Asking asking,
                            std::chrono::milliseconds prompt_limit)
{
    if (given_up())
        return GivenUp;
    std::string failure;
    auto service = Service::find(deadline, asking, prompt_limit, failure);
    if (!service)
        return Error{std::string(what) + ": no service (" + failure + ")"};
    return std::move(*service);
}

}  // namespace

bool given_up()
{
    return given_up_flag.load();
}

Presence presence(Asking asking, std::chrono::milliseconds prompt_limit)
{
    if (given_up())
        return Presence::Unavailable;
    if (!platform::session_bus_known())
        return Presence::NoBus;
    Deadline deadline;
    auto service = service_for("keyring collection", deadline, asking, prompt_limit);
    if (!service)
        return Presence::Unavailable;
    return service->open_collection("keyring collection") ? Presence::Available : Presence::Unavailable;
}

Result<std::optional<std::string>> lookup(const std::string& database_path)
{
    constexpr const char* What = "keyring lookup";
    Deadline deadline;
    auto service = service_for(What, deadline, Asking::Never, PromptLimit);
    if (!service)
        return service.error();
    if (auto collection = service->open_collection(What); !collection)
        return collection.error();
    auto found = service->items(What, database_path);
    if (!found)
        return found.error();
    if (found->open.empty()) {
        if (found->locked > 0)
            (void)not_now(What, "the token's item is locked");
        return std::optional<std::string>();
    }
    auto session = service->open_session(What);
    if (!session)
        return session.error();
    auto reply = service->call(What, ServicePath, ServiceInterface, "GetSecrets",
                               g_variant_new("(@aoo)", object_path_array(found->open), session->path.c_str()),
                               "(a{o(oayays)})");
    service->close(*session);
    if (!reply)
        return reply.error();
    VariantPtr secrets(g_variant_get_child_value(reply->get(), 0));
    // The first of our items that the service gave, in the order it listed them.
    for (const auto& item : found->open) {
        VariantPtr secret(g_variant_lookup_value(secrets.get(), item.c_str(), G_VARIANT_TYPE("(oayays)")));
        if (!secret)
            continue;
        auto value = reveal(*session, secret.get());
        if (!value)
            return Error{std::string(What) + ": the secret could not be decrypted"};
        return std::optional<std::string>(std::move(*value));
    }
    return Error{std::string(What) + ": the service gave no secret"};
}

Result<void> store(const std::string& database_path, const std::string& secret, Asking asking,
                   std::chrono::milliseconds prompt_limit)
{
    constexpr const char* What = "keyring store";
    Deadline deadline;
    auto service = service_for(What, deadline, asking, prompt_limit);
    if (!service)
        return service.error();
    auto collection = service->open_collection(What);
    if (!collection)
        return collection.error();
    auto found = service->items(What, database_path);
    if (!found)
        return found.error();
    if (found->open.empty() && found->locked > 0)
        return not_now(What, "the token's item is locked");
    auto session = service->open_session(What);
    if (!session)
        return session.error();
    VariantPtr record = secret_record(*session, secret);
    Result<void> outcome;
    if (!record) {
        outcome = Error{std::string(What) + ": the secret could not be encrypted"};
    } else if (!found->open.empty()) {
        // An item of ours is there: its secret is set. A service may take a new item "in place
        // of" one that another process made only after asking the player, or never finish it.
        for (const auto& item : found->open) {
            auto set = service->call(What, item, ItemInterface, "SetSecret", g_variant_new("(@(oayays))", record.get()),
                                     "()");
            if (!set) {
                outcome = set.error();
                break;
            }
        }
    } else {
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Label", g_variant_new_string(ItemLabel));
        g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Attributes", attributes_of(database_path));
        auto reply = service->call(What, *collection, CollectionInterface, "CreateItem",
                                   g_variant_new("(@a{sv}@(oayays)b)", g_variant_builder_end(&properties), record.get(), TRUE),
                                   "(oo)");
        if (!reply) {
            outcome = reply.error();
        } else {
            const char* prompt_path = nullptr;
            g_variant_get_child(reply->get(), 1, "&o", &prompt_path);
            if (auto prompted = service->prompt(What, prompt_path); !prompted)
                outcome = prompted.error();
        }
    }
    service->close(*session);
    return outcome;
}

Result<void> clear(const std::string& database_path, Asking asking, std::chrono::milliseconds prompt_limit)
{
    constexpr const char* What = "keyring clear";
    Deadline deadline;
    auto service = service_for(What, deadline, asking, prompt_limit);
    if (!service)
        return service.error();
    auto found = service->items(What, database_path);
    if (!found)
        return found.error();
    if (found->locked > 0)
        return not_now(What, "the token's item is locked");
    for (const auto& item : found->open) {
        auto reply = service->call(What, item, ItemInterface, "Delete", nullptr, "(o)");
        if (!reply)
            return reply.error();
        const char* prompt_path = nullptr;
        g_variant_get(reply->get(), "(&o)", &prompt_path);
        if (auto prompted = service->prompt(What, prompt_path); !prompted)
            return prompted.error();
    }
    return {};
}

}  // namespace vt::account::keyring
