/*
 * Carries one answer from a command to its deliver callback; a non-null state_ means the answer is
 * still owed.
 */
#include "shell/reply.h"

#include <utility>

namespace vt::shell {

Reply::Reply(std::string command, Deliver deliver)
    : command_(std::move(command)), state_(std::make_unique<State>(State{std::move(deliver)}))
{
}

Reply& Reply::operator=(Reply&& other) noexcept
{
    if (this != &other) {
        // The call this object still owes is rejected before its state is replaced.
        drop_unanswered();
        command_ = std::move(other.command_);
        state_ = std::move(other.state_);
    }
    return *this;
}

Reply::~Reply() { drop_unanswered(); }

void Reply::send(Result<nlohmann::ordered_json> outcome)
{
    // Emptied before deliver runs, so a second or nested send does nothing.
    auto state = std::move(state_);
    if (state && state->deliver)
        state->deliver(std::move(outcome));
}

void Reply::drop_unanswered()
{
    if (state_)
        send(Error{"command " + command_ + " ended without an answer"});
}

}  // namespace vt::shell
