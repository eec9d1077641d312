#pragma once
// Blocking hand-over primitives between the hub connection's workers and plain threads:
// Channel<T> (unbounded, ordered, many senders, one receiver that blocks until a value arrives
// or the channel closes) and OneShot<T> (one value or nothing, waited on with a deadline).
// Mutex and condition variable only, so any thread may send or wait, including std::threads
// that know nothing of Asio; a coroutine has a one-shot's completion handed to it through a
// waker instead of blocking.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vt::hub {

enum class WaitStatus { Ready, Closed, TimedOut };

namespace detail {

template <class T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<T> items;
    bool closed = false;         // no more sends: the sending side has gone
    bool receiver_gone = false;  // sends are discarded
};

}  // namespace detail

template <class T>
class ChannelReceiver;

// The sending end. Copies share one channel; the channel closes when close() is called or the
// last copy goes.
template <class T>
class ChannelSender {
public:
    ChannelSender() = default;

    // False when the receiver has gone or the channel is closed; the value is dropped then.
    bool send(T value) const
    {
        if (!link_)
            return false;
        auto& s = link_->state;
        {
            std::lock_guard lock(s->mutex);
            if (s->closed || s->receiver_gone)
                return false;
            s->items.push_back(std::move(value));
        }
        s->cv.notify_one();
        return true;
    }

    // Closes for every copy; the receiver still reads what is queued, then sees the close.
    void close() const
    {
        if (link_)
            link_->close();
    }

private:
    struct Link {
        std::shared_ptr<detail::ChannelState<T>> state;
        void close()
        {
            {
                std::lock_guard lock(state->mutex);
                state->closed = true;
            }
            state->cv.notify_all();
        }
        ~Link() { close(); }
    };
    explicit ChannelSender(std::shared_ptr<Link> link) : link_(std::move(link)) {}

    std::shared_ptr<Link> link_;

    template <class U>
    friend std::pair<ChannelSender<U>, ChannelReceiver<U>> make_channel();
};

// The receiving end: one owner, movable. Dropping it discards what is queued and what comes.
template <class T>
class ChannelReceiver {
public:
    ChannelReceiver() = default;
    ChannelReceiver(ChannelReceiver&&) noexcept = default;
    ChannelReceiver& operator=(ChannelReceiver&& other) noexcept
    {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~ChannelReceiver() { release(); }

    // Blocks until a value arrives; none once the channel is closed and empty.
    std::optional<T> recv()
    {
        std::unique_lock lock(state_->mutex);
        state_->cv.wait(lock, [&] { return !state_->items.empty() || state_->closed; });
        return take_locked();
    }

    // Blocks like recv(), then takes everything that waits, in order; empty once the channel
    // is closed and empty.
    std::deque<T> recv_all()
    {
        std::deque<T> taken;
        std::unique_lock lock(state_->mutex);
        state_->cv.wait(lock, [&] { return !state_->items.empty() || state_->closed; });
        taken.swap(state_->items);
        return taken;
    }

    // As recv(), but gives up at the deadline; status() then tells a close from a time-out.
    std::optional<T> recv_until(std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock lock(state_->mutex);
        state_->cv.wait_until(lock, deadline,
                              [&] { return !state_->items.empty() || state_->closed; });
        return take_locked();
    }
    template <class Rep, class Period>
    std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout)
    {
        return recv_until(std::chrono::steady_clock::now() + timeout);
    }

    std::optional<T> try_recv()
    {
        std::lock_guard lock(state_->mutex);
        return take_locked();
    }

    // Closed and nothing left to read.
    bool is_closed() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->closed && state_->items.empty();
    }

private:
    explicit ChannelReceiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}

    std::optional<T> take_locked()
    {
        if (state_->items.empty())
            return std::nullopt;
        std::optional<T> v(std::move(state_->items.front()));
        state_->items.pop_front();
        return v;
    }

    void release()
    {
        if (!state_)
            return;
        std::deque<T> dropped;  // destroyed outside the lock
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_gone = true;
            dropped.swap(state_->items);
        }
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;

    template <class U>
    friend std::pair<ChannelSender<U>, ChannelReceiver<U>> make_channel();
};

template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel()
{
    auto state = std::make_shared<detail::ChannelState<T>>();
    auto link = std::make_shared<typename ChannelSender<T>::Link>();
    link->state = state;
    return {ChannelSender<T>(std::move(link)), ChannelReceiver<T>(std::move(state))};
}

// ---- one-shot ----

namespace detail {

template <class T>
struct OneShotState {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<T> value;
    bool done = false;  // a value was given or the sender went without one
    bool taken = false;
    std::function<void()> waker;  // called once, at done
};

}  // namespace detail

template <class T>
class OneShotReceiver;

// Sends at most one value; going away without sending closes the slot.
template <class T>
class OneShotSender {
public:
    OneShotSender() = default;
    OneShotSender(OneShotSender&&) noexcept = default;
    OneShotSender& operator=(OneShotSender&& other) noexcept
    {
        if (this != &other) {
            finish(std::nullopt);
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~OneShotSender() { finish(std::nullopt); }

    // Delivers the value; a receiver that has stopped waiting simply never reads it.
    void send(T value) { finish(std::move(value)); }

private:
    explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> s) : state_(std::move(s)) {}

    void finish(std::optional<T> value)
    {
        if (!state_)
            return;
        {
            std::lock_guard lock(state_->mutex);
            state_->value = std::move(value);
            state_->done = true;
            // Under the lock: once set_waker({}) has returned, no call is under way.
            if (auto wake = std::exchange(state_->waker, nullptr))
                wake();
        }
        state_->cv.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::OneShotState<T>> state_;

    template <class U>
    friend std::pair<OneShotSender<U>, OneShotReceiver<U>> make_one_shot();
};

// The waiting end; any thread may wait on it, with or without a deadline.
template <class T>
class OneShotReceiver {
public:
    OneShotReceiver() = default;

    // Blocks until the value (returned) or the close (none).
    std::optional<T> wait()
    {
        std::unique_lock lock(state_->mutex);
        state_->cv.wait(lock, [&] { return state_->done; });
        return take_locked();
    }

    WaitStatus wait_until(std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock lock(state_->mutex);
        if (!state_->cv.wait_until(lock, deadline, [&] { return state_->done; }))
            return WaitStatus::TimedOut;
        return state_->value && !state_->taken ? WaitStatus::Ready : WaitStatus::Closed;
    }
    template <class Rep, class Period>
    WaitStatus wait_for(std::chrono::duration<Rep, Period> timeout)
    {
        return wait_until(std::chrono::steady_clock::now() + timeout);
    }

    // `wake` is called once when the slot is completed or closed, on the completing thread
    // and under the slot's lock, so it may only hand the news on (post it), never wait. A slot
    // that is done already never calls it and answers false. An empty function takes it back;
    // from then on it is not called.
    bool set_waker(std::function<void()> wake)
    {
        std::lock_guard lock(state_->mutex);
        state_->waker = state_->done ? nullptr : std::move(wake);
        return !state_->done;
    }

    // The value once wait_until() said Ready; none otherwise.
    std::optional<T> take()
    {
        std::lock_guard lock(state_->mutex);
        return take_locked();
    }

private:
    explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> s) : state_(std::move(s)) {}

    std::optional<T> take_locked()
    {
        if (!state_->value || state_->taken)
            return std::nullopt;
        state_->taken = true;
        return std::move(state_->value);
    }

    std::shared_ptr<detail::OneShotState<T>> state_;

    template <class U>
    friend std::pair<OneShotSender<U>, OneShotReceiver<U>> make_one_shot();
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_one_shot()
{
    auto state = std::make_shared<detail::OneShotState<T>>();
    return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace vt::hub
