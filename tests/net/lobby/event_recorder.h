#pragma once
// Records the page events a lobby service emits, for tests that wait on them with deadlines.

#include "net/lobby/session_parts.h"

#include <chrono>
#include <cstddef>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vt::lobby::test {

struct Event {
    std::string name;
    OrderedJson payload;
};

class EventRecorder {
public:
    using Timeout = std::chrono::milliseconds;
    static constexpr Timeout DefaultTimeout{5000};

    // Must outlive every emission into it: stop the service before the recorder goes. A
    // "lobby:chat" or "lobby:private" list is recorded as one event per entry; lists() counts
    // the lists.
    EventSink sink()
    {
        return [this](std::string name, OrderedJson payload) {
            {
                std::lock_guard lock(mutex_);
                if ((name == "lobby:chat" || name == "lobby:private") && payload.is_array()) {
                    ++lists_[name];
                    for (auto& line : payload)
                        events_.push_back({name, std::move(line)});
                } else {
                    events_.push_back({std::move(name), std::move(payload)});
                }
            }
            cv_.notify_all();
        };
    }

    std::size_t lists(const std::string& name) const
    {
        std::lock_guard lock(mutex_);
        auto it = lists_.find(name);
        return it == lists_.end() ? 0 : it->second;
    }

    std::vector<Event> events() const
    {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<OrderedJson> payloads(const std::string& name) const
    {
        std::vector<OrderedJson> out;
        for (auto& e : events())
            if (e.name == name)
                out.push_back(e.payload);
        return out;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        events_.clear();
        lists_.clear();
    }

    bool wait_until(const std::function<bool(const std::vector<Event>&)>& condition,
                    Timeout timeout = DefaultTimeout) const
    {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return condition(events_); });
    }

    // The first event of that name whose payload satisfies `match`.
    std::optional<OrderedJson> wait_for(const std::string& name,
                                        const std::function<bool(const OrderedJson&)>& match = nullptr,
                                        Timeout timeout = DefaultTimeout) const
    {
        std::optional<OrderedJson> found;
        wait_until(
            [&](const std::vector<Event>& all) {
                for (const auto& e : all)
                    if (e.name == name && (!match || match(e.payload))) {
                        found = e.payload;
                        return true;
                    }
                return false;
            },
            timeout);
        return found;
    }

    // The newest event of that name once it satisfies `match` (lists are whole snapshots).
    std::optional<OrderedJson> wait_latest(const std::string& name, const std::function<bool(const OrderedJson&)>& match,
                                           Timeout timeout = DefaultTimeout) const
    {
        std::optional<OrderedJson> found;
        wait_until(
            [&](const std::vector<Event>& all) {
                for (auto it = all.rbegin(); it != all.rend(); ++it)
                    if (it->name == name) {
                        if (!match(it->payload))
                            return false;
                        found = it->payload;
                        return true;
                    }
                return false;
            },
            timeout);
        return found;
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::vector<Event> events_;
    std::map<std::string, std::size_t> lists_;
};

}  // namespace vt::lobby::test
