#include "logs_upload/logs_upload.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vt::logs_upload {

boost::asio::awaitable<void> upload_pass(UploadState&, bool)
{
    // The uploads come with the updater's work.
    co_return;
}

boost::asio::awaitable<void> run(platform::StartedProcess game, UploadState state, game::GameExitFlag::Sender exit,
                                 std::chrono::milliseconds period)
{
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    for (;;) {
        timer.expires_after(period);
        co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
        const bool ended = game.ended();
        if (ended)
            exit.set_ended();
        co_await upload_pass(state, ended);
        if (ended)
            co_return;
    }
}

}  // namespace vt::logs_upload
