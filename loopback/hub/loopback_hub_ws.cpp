// The loopback hub's WebSocket side: a link's frames read and its queue written.
// A translation unit of its own, so that the hub's Beast code compiles in three side by side;
// the hub's class comes from loopback_hub.cpp, read without what follows the class there.
#define VT_LOOPBACK_HUB_CLASS_ONLY
#include "loopback_hub.cpp"

namespace vt::test {

awaitable<void> LoopbackHub::Impl::run_websocket(std::shared_ptr<Session> s, http::request<http::string_body> req)
{
    s->ws.set_option(websocket::stream_base::timeout{std::chrono::seconds(10), websocket::stream_base::none(), false});
    if (auto [ec] = co_await s->ws.async_accept(req, use_tuple); ec) co_return;

    changed([&] {
        s->id = records.size();
        s->silent = silent;
        records.emplace_back();
    });
    sessions[s->id] = s;
    s->ws.control_callback([this, id = s->id](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::ping) changed([&] { ++records[id].pings; });
    });

    if (s->silent) {
        s->hold.expires_at(net::steady_timer::time_point::max());
        co_await s->hold.async_wait(use_tuple);
    } else {
        beast::flat_buffer in;
        for (;;) {
            auto [ec, n] = co_await s->ws.async_read(in, use_tuple);
            if (ec) break;
            if (s->ws.got_text()) on_text(s, beast::buffers_to_string(in.data()));
            in.consume(in.size());
        }
    }
    s->gone = true;
    sessions.erase(s->id);
    peers.erase(s->id);
    changed([&] { records[s->id].open = false; });
    if (auto hook = locked(closed_hook)) hook(s->id);
}

// One write in flight per link; a requested close goes after what is queued.
awaitable<void> LoopbackHub::Impl::write_loop(std::shared_ptr<Session> s)
{
    while (!s->out.empty() && !s->gone) {
        std::string text = std::move(s->out.front());
        s->out.pop_front();
        s->ws.text(true);
        auto [ec, n] = co_await s->ws.async_write(net::buffer(text), use_tuple);
        if (ec) {
            s->writing = false;
            co_return;
        }
    }
    if (s->close_requested && !s->gone) {
        s->close_requested = false;
        co_await s->ws.async_close(websocket::close_code::normal, use_tuple);
    }
    s->writing = false;
}

}  // namespace vt::test
