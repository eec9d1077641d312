#pragma once
// The desktop's Secret Service (org.freedesktop.secrets over D-Bus), for the account token.
// Used when a service owns its name on the session bus and its default collection exists and
// is open. Anything that may show a window of the service's own (its password dialog, an
// access request) is asked only for the player's own sign-in or sign-out (Asking::Player), and
// waited for up to a limit of its own; everything else asks nothing, and a locked collection or
// item is "not now" there. A prompt is never dismissed, since the player may be answering it:
// at its limit it is left to the service and the player. A prompt the player cancels or leaves
// ends the asking for the rest of the run. The secret crosses the bus encrypted, and in the
// clear only where the service says it does not do encryption. Nothing here ever starts a bus
// or a service, and GIO's shared session-bus connection is not used. Every operation talks
// D-Bus and may block, for at most CallLimit (plus the prompt's limit where the player is
// asked): task threads only. A service that lets a call run out of time is not asked again in
// this run.

#include "base/result.h"

#include <chrono>
#include <optional>
#include <string>

namespace vt::account::keyring {

inline constexpr std::chrono::milliseconds CallLimit{3000};
// How long the player has to answer the service's own dialog, a password typed in included.
inline constexpr std::chrono::milliseconds PromptLimit{60000};

// Whether the service may show the player a window of its own for this operation.
enum class Asking {
    Never,   // a start's reads, and what they write back
    Player,  // the player's own sign-in or sign-out
};

enum class Presence {
    NoBus,        // no session bus known: nothing here could hold a secret
    Unavailable,  // a bus, but no service that answers (none, locked for now, given up on)
    Available,
};

// Checked afresh on each call, except that a service given up on stays so. With the player
// asked, a locked default collection is asked to unlock.
Presence presence(Asking asking, std::chrono::milliseconds prompt_limit = PromptLimit);
inline bool available(Asking asking, std::chrono::milliseconds prompt_limit = PromptLimit)
{
    return presence(asking, prompt_limit) == Presence::Available;
}

// Whether a call of this run has run out of time; every call then fails at once.
bool given_up();

// The secret stored for this database file (items of our own schema, keyed by the path). Asks
// nothing: an item the service would only give after asking counts as none.
Result<std::optional<std::string>> lookup(const std::string& database_path);
Result<void> store(const std::string& database_path, const std::string& secret, Asking asking,
                   std::chrono::milliseconds prompt_limit = PromptLimit);
Result<void> clear(const std::string& database_path, Asking asking,
                   std::chrono::milliseconds prompt_limit = PromptLimit);

}  // namespace vt::account::keyring
