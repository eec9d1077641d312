#pragma once
// How much one sender may make a receiver do: a bucket of `burst` units per sender that
// fills again at `per_second`. What a sender spends beyond it is refused and counted, so the
// owner can report the refusals once in a while rather than once each. Not locked: its owner
// uses it from one thread, or under a lock of its own.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <map>
#include <set>

namespace vt::hub {

struct BudgetRate {
    double per_second = 3;
    double burst = 6;
};

template <class Key>
class SenderBudget {
public:
    using Clock = std::chrono::steady_clock;

    explicit SenderBudget(BudgetRate rate = {}) : rate_(rate) {}

    // Takes one unit of this sender's budget at `now`; false (and counted) when none is left.
    bool take(const Key& sender, Clock::time_point now)
    {
        auto [it, fresh] = buckets_.try_emplace(sender, Bucket{rate_.burst, now});
        Bucket& b = it->second;
        if (!fresh) {
            const double elapsed = std::chrono::duration<double>(now - b.at).count();
            b.units = std::min(rate_.burst, b.units + std::max(0.0, elapsed) * rate_.per_second);
            b.at = std::max(b.at, now);
        }
        if (b.units >= 1) {
            b.units -= 1;
            forget_idle(now);
            return true;
        }
        ++refused_;
        if (refused_senders_.size() < ForgetAbove)  // a count past it says enough
            refused_senders_.insert(sender);
        return false;
    }

    std::size_t refused() const { return refused_; }
    std::size_t refused_senders() const { return refused_senders_.size(); }
    void clear_refused()
    {
        refused_ = 0;
        refused_senders_.clear();
    }

private:
    struct Bucket {
        double units;
        Clock::time_point at;
    };

    // Many senders at once (a churn of fresh ids): the ones whose bucket would be full again
    // are as good as new and go, so the map holds only the senders that spent lately. The walk
    // runs again only once the map has doubled since the last one, so a churn faster than the
    // buckets fill costs each take a constant share of a walk, not a walk.
    void forget_idle(Clock::time_point now)
    {
        if (buckets_.size() < sweep_at_)
            return;
        const auto full_after = std::chrono::duration<double>(rate_.burst / rate_.per_second);
        std::erase_if(buckets_, [&](const auto& e) { return now - e.second.at >= full_after; });
        sweep_at_ = std::max(ForgetAbove, 2 * buckets_.size());
    }

    static constexpr std::size_t ForgetAbove = 1024;
    BudgetRate rate_;
    std::size_t sweep_at_ = ForgetAbove;
    std::map<Key, Bucket> buckets_;
    std::size_t refused_ = 0;
    std::set<Key> refused_senders_;
};

}  // namespace vt::hub
