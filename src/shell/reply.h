#pragma once
// Reply: the one answer to one page command. The page's promise resolves with the JSON value
// or rejects with the error text, unchanged.
//
// Results keep their key order (records are written in their field order).
//
// A Reply may be answered once, from any thread; the answer travels to the GTK thread by
// itself. Further answers are ignored. A Reply dropped without an answer rejects the call
// ("command NAME ended without an answer"), so the page never waits forever.

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace vt::shell {

class Reply {
public:
    using Deliver = std::function<void(Result<nlohmann::ordered_json>)>;

    // `deliver` receives the answer exactly once, on the thread that answers.
    Reply(std::string command, Deliver deliver);
    Reply(Reply&&) noexcept = default;
    Reply& operator=(Reply&& other) noexcept;
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    ~Reply();

    void resolve(nlohmann::ordered_json value) { send(std::move(value)); }
    void reject(std::string text) { send(Error{std::move(text)}); }
    void send(Result<nlohmann::ordered_json> outcome);

    // True until answered (false for a moved-from Reply).
    bool pending() const { return state_ != nullptr; }
    const std::string& command() const { return command_; }

private:
    struct State {
        Deliver deliver;
    };
    void drop_unanswered();

    std::string command_;
    std::unique_ptr<State> state_;
};

// What a page command handler says about a name. NotFound leaves the answer to the shell
// ("Command NAME not found"); the handler must then leave the Reply unanswered.
enum class Dispatch { Handled, NotFound };

}  // namespace vt::shell
