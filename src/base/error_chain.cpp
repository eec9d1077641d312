/*
 * Joins the messages in stored order; an empty chain gives an empty string.
 */
#include "base/error_chain.h"

namespace vt {

std::string error_chain_text(const ErrorChain& chain)
{
    std::string out;
    for (std::size_t i = 0; i < chain.messages.size(); ++i) {
        if (i > 0)
            out += ": ";
        out += chain.messages[i];
    }
    return out;
}

}  // namespace vt
