// The loopback hub's HTTP side: requests read and answered by their routes.
// A translation unit of its own, so that the hub's Beast code compiles in three side by side;
// the hub's class comes from loopback_hub.cpp, read without what follows the class there.
#define VT_LOOPBACK_HUB_CLASS_ONLY
#include "loopback_hub.cpp"

namespace vt::test {

// A request and its bytes as they came; none when the link ended or sent no HTTP.
awaitable<std::optional<std::pair<http::request<http::string_body>, std::string>>> LoopbackHub::Impl::read_request(
    beast::ssl_stream<beast::tcp_stream>& stream, beast::flat_buffer& buffer)
{
    // In eager mode one put goes on from the head into the body instead of stopping after the
    // head. A body over 64 MiB makes put fail, and the caller gets none.
    http::request_parser<http::string_body> parser;
    parser.eager(true);
    parser.body_limit(64 * 1024 * 1024);
    std::string raw;
    for (;;) {
        // Bytes an earlier read left in the caller's buffer are parsed before the socket is asked
        // for more. put consumes this request alone: of 300 buffered bytes holding a 180-byte
        // request, 180 go to raw and 120 stay for the next call.
        if (buffer.size() > 0) {
            beast::error_code ec;
            const std::size_t n = parser.put(buffer.data(), ec);
            raw.append(static_cast<const char*>(buffer.data().data()), n);
            buffer.consume(n);
            // need_more is no failure: the message is still incomplete, so control falls through
            // to the read below.
            if (ec && ec != http::error::need_more) co_return std::nullopt;
            if (parser.is_done()) break;
            if (!ec && n > 0) continue;
        }
        auto [ec, n] = co_await stream.async_read_some(buffer.prepare(16 * 1024), use_tuple);
        if (ec) co_return std::nullopt;
        buffer.commit(n);
    }
    co_return std::make_pair(parser.release(), std::move(raw));
}

// False when the connection is to end.
awaitable<bool> LoopbackHub::Impl::answer_http(const std::shared_ptr<Session>& s, std::size_t link,
                            const http::request<http::string_body>& req, std::string raw)
{
    HttpRequest seen;
    seen.connection = link;
    seen.method = std::string(req.method_string());
    seen.target = std::string(req.target());
    for (const auto& field : req) seen.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    seen.body = req.body();
    seen.raw = std::move(raw);

    // Copied while mu is held and called after it is released, so the test's code does not run
    // under the hub's lock.
    HttpHandler handler;
    {
        std::lock_guard lock(mu);
        std::size_t best = 0;
        // The longest prefix wins whatever the order: for the target "/api/x" a route "/api/x" (6)
        // beats "/api/" (5). As best starts at 0, the >= lets an empty prefix match too.
        for (const auto& [prefix, h] : routes)
            if (seen.target.starts_with(prefix) && prefix.size() >= best) {
                best = prefix.size();
                handler = h;
            }
    }
    auto& stream = s->ws.next_layer();
    if (!handler) {
        http::response<http::string_body> res{http::status::not_found, req.version()};
        res.body() = "not found";
        res.prepare_payload();
        co_await http::async_write(stream, res, use_tuple);
        co_return false;
    }
    HttpAnswer answer = handler(seen);
    // Recorded after the handler has run but before the reply goes out: a test woken by this
    // change can count on the handler's effects, not on the client having its answer.
    changed([&] {
        if (record) http_log.push_back(std::move(seen));
    });
    switch (answer.kind) {
    case HttpAnswer::Kind::Close:
        hard_close(s);
        co_return false;
    case HttpAnswer::Kind::BlackHole:
        // This time point never comes, so the coroutine is held until the timer is cancelled or
        // set anew.
        s->hold.expires_at(net::steady_timer::time_point::max());
        co_await s->hold.async_wait(use_tuple);
        co_return false;
    case HttpAnswer::Kind::Reply:
        break;
    }
    if (answer.delay.count() > 0) {
        s->hold.expires_after(answer.delay);
        if (auto [ec] = co_await s->hold.async_wait(use_tuple); ec) co_return false;
    }
    http::response<http::string_body> res;
    res.version(req.version());
    res.result(answer.status);
    if (!answer.content_type.empty()) res.set(http::field::content_type, answer.content_type);
    // set replaces a field of the same name, so a Content-Type here overrides content_type, and of
    // a repeated name the last one stays.
    for (const auto& [k, v] : answer.headers) res.set(k, v);
    res.body() = std::move(answer.body);
    res.keep_alive(req.keep_alive());
    res.prepare_payload();
    if (answer.piece_size == 0 && !answer.drop_after && !answer.stall_after_head) {
        auto [ec, n] = co_await http::async_write(stream, res, use_tuple);
        co_return !ec;
    }
    co_return co_await write_in_pieces(s, res, answer);
}

// The head, then the body as the answer says: in pieces, cut short, or held back.
awaitable<bool> LoopbackHub::Impl::write_in_pieces(const std::shared_ptr<Session>& s, http::response<http::string_body>& res,
                                const HttpAnswer& answer)
{
    auto& stream = s->ws.next_layer();
    // The head states the whole body's length even when drop_after sends less, so the client can
    // tell that the body was cut.
    http::response_serializer<http::string_body> head(res);
    if (auto [ec, n] = co_await http::async_write_header(stream, head, use_tuple); ec) co_return false;
    if (answer.stall_after_head) {
        s->hold.expires_at(net::steady_timer::time_point::max());
        co_await s->hold.async_wait(use_tuple);
        co_return false;
    }
    const std::string& body = res.body();
    // With a body of 10 bytes, drop_after 7 and piece_size 3, limit is 7 and the pieces are 3, 3
    // and 1 bytes with two pauses between them; then 7 < 10 closes the connection. A drop_after of
    // 10 or more cuts nothing.
    const std::size_t limit = std::min(body.size(), answer.drop_after.value_or(body.size()));
    const std::size_t piece = answer.piece_size == 0 ? limit : answer.piece_size;
    for (std::size_t at = 0; at < limit;) {
        if (at > 0 && answer.piece_delay.count() > 0) {
            s->hold.expires_after(answer.piece_delay);
            if (auto [ec] = co_await s->hold.async_wait(use_tuple); ec) co_return false;
        }
        const std::size_t n = std::min(piece, limit - at);
        if (auto [ec, w] = co_await net::async_write(stream, net::buffer(body.data() + at, n), use_tuple); ec)
            co_return false;
        at += n;
    }
    if (limit < body.size()) {
        hard_close(s);
        co_return false;
    }
    co_return true;
}

}  // namespace vt::test
