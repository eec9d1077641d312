#include "cmds/hub_rpc.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <limits>
#include <memory>
#include <mutex>
#include <utility>

namespace vt::cmds {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

bool answered(hub::RpcReceiver& rx) { return rx.wait_until(Clock::now()) != hub::WaitStatus::TimedOut; }

// One wait for a reply slot. The deadline's timer is its one pending operation: it completes at
// the deadline, or cancelled by the slot's waker on the connection's thread, and either way
// resumes the waiter on the waiter's executor. The mutex keeps the waker's cancel apart from
// the timer's set-up.
template <class Handler>
struct AnswerWait {
    AnswerWait(const asio::any_io_executor& ex, Clock::time_point deadline, Handler h)
        : timer(ex, deadline), handler(std::move(h))
    {
    }

    void wake()
    {
        std::lock_guard lock(mutex);
        woken = true;
        timer.cancel();
    }

    std::mutex mutex;
    asio::steady_timer timer;
    bool woken = false;  // guarded by mutex; a wake before the timer is waited on still counts
    Handler handler;
};

// Completes when the slot is done or the deadline has passed. The pending timer owns the wait;
// the waker only looks it up, so a waiter whose runtime went away leaves nothing behind.
template <class Token>
auto async_wait_for_answer(hub::RpcReceiver& rx, Clock::time_point deadline, Token&& token)
{
    return asio::async_initiate<Token, void()>(
        [&rx, deadline](auto handler) {
            using Wait = AnswerWait<std::decay_t<decltype(handler)>>;
            const asio::any_io_executor ex = asio::get_associated_executor(handler);
            auto wait = std::make_shared<Wait>(ex, deadline, std::move(handler));
            const bool pending = rx.set_waker([weak = std::weak_ptr<Wait>(wait)] {
                if (auto w = weak.lock())
                    w->wake();
            });
            // Once the timer waits, the waiter may resume on another thread and end, and `rx`
            // lives in its frame: nothing below touches it.
            std::lock_guard lock(wait->mutex);
            wait->timer.async_wait([wait](const boost::system::error_code&) { std::move(wait->handler)(); });
            if (wait->woken || !pending)  // done before the timer waited
                wait->timer.cancel();
        },
        token);
}

// The reply slot after a Ready or Closed wait.
Result<nlohmann::json, RpcFailure> answer_of(hub::RpcReceiver& rx)
{
    auto answer = rx.take();
    if (!answer)
        return RpcFailure{RpcFailure::Kind::Lost, std::string(RpcLostText)};
    if (hub::rpc_ok(*answer))
        return std::get<nlohmann::json>(std::move(*answer));
    return RpcFailure{RpcFailure::Kind::HubRefused, std::get<std::string>(std::move(*answer))};
}

Result<nlohmann::json> plain(Result<nlohmann::json, RpcFailure> r)
{
    if (!r)
        return Error{r.error().text};
    return std::move(r).value();
}

}  // namespace

boost::asio::awaitable<Result<nlohmann::json, RpcFailure>> hub_rpc_request(AppState& state, std::string method,
                                                                           nlohmann::json params, RpcLimit limit)
{
    auto sent = state.net.rpc_send(std::move(method), std::move(params));
    if (!sent)
        co_return RpcFailure{RpcFailure::Kind::NotSent, sent.error().message()};
    hub::RpcReceiver rx = std::move(sent).value();
    const auto deadline = Clock::now() + limit.value_or(state.settings.hub_rpc_limit);
    co_await async_wait_for_answer(rx, deadline, asio::use_awaitable);
    rx.set_waker({});
    // Looked at after the deadline too, so a reply that is there at the deadline still counts.
    if (answered(rx))
        co_return answer_of(rx);
    co_return RpcFailure{RpcFailure::Kind::TimedOut, std::string(RpcTimeoutText)};
}

boost::asio::awaitable<Result<nlohmann::json>> hub_rpc_call(AppState& state, std::string method,
                                                            nlohmann::json params, RpcLimit limit)
{
    co_return plain(co_await hub_rpc_request(state, std::move(method), std::move(params), limit));
}

Result<nlohmann::json> hub_rpc_call_blocking(AppState& state, std::string method, nlohmann::json params,
                                             RpcLimit limit)
{
    auto sent = state.net.rpc_send(std::move(method), std::move(params));
    if (!sent)
        return Error{sent.error().message()};
    hub::RpcReceiver rx = std::move(sent).value();
    if (rx.wait_until(Clock::now() + limit.value_or(state.settings.hub_rpc_limit)) == hub::WaitStatus::TimedOut)
        return Error{std::string(RpcTimeoutText)};
    return plain(answer_of(rx));
}

namespace reply {

const nlohmann::json* member(const nlohmann::json& v, std::string_view key)
{
    if (!v.is_object())
        return nullptr;
    auto it = v.find(key);
    return it == v.end() ? nullptr : &*it;
}

std::optional<std::int64_t> integer_if(const nlohmann::json* v)
{
    if (!v)
        return std::nullopt;
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v->is_number_integer())
        return v->get<std::int64_t>();
    return std::nullopt;
}

std::int64_t integer(const nlohmann::json& v, std::string_view key) { return integer_if(member(v, key)).value_or(0); }

std::int32_t low32(const nlohmann::json& v, std::string_view key)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(integer(v, key))));
}

std::string text(const nlohmann::json& v, std::string_view key)
{
    const nlohmann::json* m = member(v, key);
    return m && m->is_string() ? m->get<std::string>() : std::string();
}

std::vector<std::string> texts(const nlohmann::json& v, std::string_view key)
{
    std::vector<std::string> out;
    const nlohmann::json* m = member(v, key);
    if (m && m->is_array())
        for (const auto& e : *m)
            if (e.is_string())
                out.push_back(e.get<std::string>());
    return out;
}

std::vector<nlohmann::json> list(const nlohmann::json& v, std::string_view key)
{
    const nlohmann::json* m = member(v, key);
    if (!m || !m->is_array())
        return {};
    return std::vector<nlohmann::json>(m->begin(), m->end());
}

}  // namespace reply

const HubRpcMethod* find_rpc_method(std::string_view name)
{
    for (const auto& m : HubRpcMethods)
        if (m.name == name)
            return &m;
    return nullptr;
}

}  // namespace vt::cmds
