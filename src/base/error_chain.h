#pragma once
// ErrorChain: an error's own message followed by its causes, outermost first, for errors
// whose detail only goes to the log (the account client, the signed downloads).

#include <string>
#include <vector>

namespace vt {

struct ErrorChain {
    std::vector<std::string> messages;  // [0] the error itself, then each cause in turn
};

// The messages joined by ": ", on one line.
std::string error_chain_text(const ErrorChain& chain);

}  // namespace vt
