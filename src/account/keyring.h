#pragma once
// The desktop's Secret Service (libsecret), for the account token. Only used when it answers
// without asking the player anything: a service owns its name on the session bus and its
// default collection exists and is unlocked. Nothing here ever starts a bus or a service.
// Every call talks D-Bus and may block: task threads only.

#include "base/result.h"

#include <optional>
#include <string>

namespace vt::account::keyring {

// Whether a service answers, checked afresh.
bool available();

// The secret stored for this database file (items of our own schema, keyed by the path).
Result<std::optional<std::string>> lookup(const std::string& database_path);
Result<void> store(const std::string& database_path, const std::string& secret);
Result<void> clear(const std::string& database_path);

}  // namespace vt::account::keyring
