#pragma once
// The desktop's Secret Service (org.freedesktop.secrets over D-Bus), for the account token.
// Used when a service owns its name on the session bus and its default collection exists and
// is unlocked, or unlocks within the limit: a prompt the service hands out (an unlock, a new
// item) is let run, as KWallet and KeePassXC finish theirs at once without a window, and is
// dismissed once the limit has passed. The secret crosses the bus encrypted where the service
// offers it. Nothing here ever starts a bus or a service, and GIO's shared session-bus
// connection is not used. Every operation talks D-Bus and may block, for at most CallLimit:
// task threads only. A service that lets one run out of time is not asked again in this run.

#include "base/result.h"

#include <chrono>
#include <optional>
#include <string>

namespace vt::account::keyring {

inline constexpr std::chrono::milliseconds CallLimit{3000};

enum class Presence {
    NoBus,        // no session bus known: nothing here could hold a secret
    Unavailable,  // a bus, but no service that answers (none, still locked at the limit, given up on)
    Available,
};

// Checked afresh on each call (a locked default collection is asked to unlock), except that a
// service given up on stays so.
Presence presence();
inline bool available() { return presence() == Presence::Available; }

// Whether a call of this run has run out of time; every call then fails at once.
bool given_up();

// The secret stored for this database file (items of our own schema, keyed by the path).
Result<std::optional<std::string>> lookup(const std::string& database_path);
Result<void> store(const std::string& database_path, const std::string& secret);
Result<void> clear(const std::string& database_path);

}  // namespace vt::account::keyring
