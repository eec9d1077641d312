// How the secret crosses the bus to a Secret Service that will not open the encrypted session:
// a service of the test's own on a private bus, which refuses it with a given error. Only a
// service that says it does not do encryption (NotSupported, as libsecret takes it) gets the
// secret in the clear; any other refusal gets nothing.

#include "account/keyring.h"

#include "bus_service.h"
#include "private_bus.h"

#include <gio/gio.h>

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vt::account {
namespace {

// GDBus checks calls against these signatures before the handler runs, so the handler can unpack
// its parameters unchecked. A change here must be matched in the format strings of method(). The
// constructor's 0 and 1 are the positions of the two interfaces in this text.
constexpr const char* ServiceXml = R"xml(<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession">
      <arg name="algorithm" type="s" direction="in"/><arg name="input" type="v" direction="in"/>
      <arg name="output" type="v" direction="out"/><arg name="result" type="o" direction="out"/>
    </method>
    <method name="ReadAlias">
      <arg name="name" type="s" direction="in"/><arg name="collection" type="o" direction="out"/>
    </method>
    <method name="SearchItems">
      <arg name="attributes" type="a{ss}" direction="in"/>
      <arg name="unlocked" type="ao" direction="out"/><arg name="locked" type="ao" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.Secret.Collection">
    <method name="CreateItem">
      <arg name="properties" type="a{sv}" direction="in"/><arg name="secret" type="(oayays)" direction="in"/>
      <arg name="replace" type="b" direction="in"/>
      <arg name="item" type="o" direction="out"/><arg name="prompt" type="o" direction="out"/>
    </method>
    <property name="Locked" type="b" access="read"/>
  </interface>
</node>)xml";

// ReadAlias hands out the same path the Collection interface is registered on, so a client that
// follows the alias finds a live object.
constexpr const char* CollectionPath = "/org/freedesktop/secrets/collection/login";

// One unlocked collection without items. The encrypted session is refused with `refusal`, a
// plain one is opened; every session opened and every secret received is recorded.
class RefusingSecretService {
public:
    RefusingSecretService(const std::string& address, std::string refusal)
        : refusal_(std::move(refusal)),
          service_(address, ServiceXml,
                   {{"/org/freedesktop/secrets", 0, &vtable, this}, {CollectionPath, 1, &vtable, this}},
                   {"org.freedesktop.secrets"})
    {
    }
    // The registered objects keep a raw pointer to this one for their callbacks, so it has to stay
    // at one address.
    RefusingSecretService(const RefusingSecretService&) = delete;
    RefusingSecretService& operator=(const RefusingSecretService&) = delete;

    bool ok() const { return service_.ok(); }
    // "OpenSession <algorithm>" and "CreateItem <secret as sent>", in order.
    std::vector<std::string> calls()
    {
        // Returns a copy made under the lock, so the test can compare it while callbacks go on
        // recording.
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void record(std::string call)
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }

    // Serves both interfaces by method name alone, which works because no name occurs in both.
    // Each branch has to answer the invocation exactly once, or the caller would wait for its
    // reply until it times out.
    static void method(GDBusConnection*, const char*, const char*, const char*, const char* name, GVariant* params,
                       GDBusMethodInvocation* invocation, gpointer self_ptr)
    {
        auto* self = static_cast<RefusingSecretService*>(self_ptr);
        if (g_str_equal(name, "OpenSession")) {
            const char* algorithm = nullptr;
            GVariant* input = nullptr;
            // "&s" borrows the string from params, while "v" returns a new reference that has to
            // be released.
            g_variant_get(params, "(&sv)", &algorithm, &input);
            g_variant_unref(input);
            // Recorded before the refusal, so a refused attempt shows up in calls() too.
            self->record(std::string("OpenSession ") + algorithm);
            if (!g_str_equal(algorithm, "plain")) {
                g_dbus_method_invocation_return_dbus_error(invocation, self->refusal_.c_str(), "no encryption here");
                return;
            }
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(vo)", g_variant_new_string(""), "/org/freedesktop/secrets/session/1"));
        } else if (g_str_equal(name, "ReadAlias")) {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", CollectionPath));
        } else if (g_str_equal(name, "SearchItems")) {
            // "@ao" takes a ready-made array; with no elements to infer a type from,
            // g_variant_new_objv still yields a typed empty one.
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(@ao@ao)", g_variant_new_objv(nullptr, 0), g_variant_new_objv(nullptr, 0)));
        } else if (g_str_equal(name, "CreateItem")) {
            // Child 1 of the parameters is the (oayays) secret and its child 2 the value bytes.
            // They carry a length and no terminator, and belong to the variant, so they are copied
            // before the unrefs.
            GVariant* secret = g_variant_get_child_value(params, 1);
            GVariant* value = g_variant_get_child_value(secret, 2);
            gsize n = 0;
            const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(value, &n, 1));
            self->record("CreateItem " + std::string(bytes, n));
            g_variant_unref(value);
            g_variant_unref(secret);
            // A prompt path of "/" means that no prompt is needed, so the item counts as created
            // at once.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", "/org/freedesktop/secrets/item", "/"));
        } else {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", name);
        }
    }

    static GVariant* property(GDBusConnection*, const char*, const char*, const char*, const char*, GError**, gpointer)
    {
        // Locked is the only property declared, so the name needs no check. An unlocked collection
        // lets a store with Asking::Never go ahead.
        return g_variant_new_boolean(FALSE);  // Locked
    }

    static constexpr GDBusInterfaceVTable vtable = {method, property, nullptr, {}};

    // Never changes after construction, so callbacks read it without the mutex.
    const std::string refusal_;
    std::mutex mutex_;
    std::vector<std::string> calls_;
    // Being last, it is built after the members its callbacks use and destroyed before them.
    test::BusService service_;  // depends-on: everything above
};

TEST(KeyringTransfer, TheSecretGoesInTheClearOnlyToAServiceWithoutEncryption)
{
    struct Case {
        const char* refusal;
        bool stored;
        std::vector<std::string> calls;
    };
    const std::string encrypted = "OpenSession dh-ietf1024-sha256-aes128-cbc-pkcs7";
    // With NotSupported, the encrypted attempt is refused, a plain session follows, and CreateItem
    // carries the readable token: three calls. The other two errors end after the first call.
    const Case cases[] = {
        {"org.freedesktop.DBus.Error.InvalidArgs", false, {encrypted}},
        {"org.freedesktop.DBus.Error.Failed", false, {encrypted}},
        {"org.freedesktop.DBus.Error.NotSupported", true, {encrypted, "OpenSession plain", "CreateItem the-token"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        // Each case gets its own bus, declared before the service so that it outlives it.
        vt::test::PrivateBus bus;
        RefusingSecretService service(bus.address(), c.refusal);
        ASSERT_TRUE(service.ok());
        EXPECT_EQ(static_cast<bool>(keyring::store("/a/lobby.db", "the-token", keyring::Asking::Never)), c.stored);
        // Compares the whole sequence, so a plain session opened after another refusal fails the
        // test even if store() returned false.
        EXPECT_EQ(service.calls(), c.calls);
        // A refusal is an answer, not a timeout. Giving up would last for the process and spoil
        // the cases after it.
        EXPECT_FALSE(keyring::given_up());
    }
}

}  // namespace
}  // namespace vt::account
