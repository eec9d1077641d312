// The command bridge (window.vormu.invoke and the shell's own window requests) and event
// push to the page (window.vormu.listen).

#include "shell/application_impl.h"

#include <webkit2/webkit2.h>

#include "shell/page_script.h"
#include "shell/ui.h"

namespace vt::shell {

namespace {

// Emitter::emit tests names here before queuing. "chat/line:1" passes; an empty name, a space or a
// dot does not. An accepted name is plain ASCII, so deliver_event can put it in a GVariant string,
// which must be valid UTF-8.
bool valid_event_name(const std::string& name)
{
    if (name.empty())
        return false;
    for (unsigned char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' || c == ':' || c == '_'))
            return false;
    return true;
}

// The bridge script looks only for the "err" key, so a null result, {"ok":null}, still resolves.
// Without the replace handler, dump would throw on a string that is not UTF-8.
std::string reply_envelope(const Result<nlohmann::ordered_json>& outcome)
{
    nlohmann::ordered_json env = nlohmann::ordered_json::object();
    if (outcome)
        env["ok"] = outcome.value();
    else
        env["err"] = outcome.error().text;
    return env.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// The added slash marks where the origin ends: a longer host that merely begins with the same text
// does not match. Null gives false.
bool is_page_uri(const char* uri)
{
    if (!uri)
        return false;
    std::string_view u(uri);
    std::string prefix = std::string(PageOrigin) + "/";
    return u.starts_with(prefix);
}

namespace detail {

// Releases the references on_message took for calls that finish() never reached.
ShellCore::~ShellCore()
{
    for (auto& [id, p] : pending) {
        webkit_script_message_reply_unref(p.reply);
        g_object_unref(p.js);
    }
}

// An id no longer in the map is ignored, so a repeated answer does no harm. The entry is copied
// out and erased before WebKit is called; from then on p owns both references, released at the
// end.
void ShellCore::finish(std::uint64_t id, const std::string& envelope)
{
    auto it = pending.find(id);
    if (it == pending.end())
        return;
    Pending p = it->second;
    pending.erase(it);
    JSCValue* value = jsc_value_new_string(p.js, envelope.c_str());
    webkit_script_message_reply_return_value(p.reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(p.reply);
    g_object_unref(p.js);
}

// An event is dropped, not kept for later, when there is no view or it shows another address. The
// keys "event" and "payload" become variables in EventFunction, so both places must agree.
void ShellCore::deliver_event(const std::string& name, const nlohmann::ordered_json& payload)
{
    if (!view || !is_page_uri(webkit_web_view_get_uri(view)))
        return;
    const std::string text = event_payload_text(payload);
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&args, "{sv}", "event", g_variant_new_string(name.c_str()));
    g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(text.c_str()));
    // The view only reads the arguments: it never takes the floating reference a builder's
    // variant comes with, so a variant passed floating is never freed. Ours is sunk and released.
    GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&args));
    webkit_web_view_call_async_javascript_function(view, EventFunction.data(), static_cast<gssize>(EventFunction.size()),
                                                   arguments, nullptr, nullptr, nullptr, nullptr, nullptr);
    g_variant_unref(arguments);
}

namespace {

// Joins two possible endings, the deadline and the script's completion, so that then() runs once,
// whichever comes first.
struct PageLeave {
    std::function<void()> then;
    guint deadline = 0;
    bool done = false;

    void finish()
    {
        if (done)
            return;
        done = true;
        // Removing the source also runs its destroy notify, which deletes the timer's share of
        // this state; the script callback still holds its own.
        if (deadline)
            g_source_remove(deadline);
        deadline = 0;
        then();
    }
};

}  // namespace

// Sends the page a pagehide event, then calls `then`. Without our page in the view, `then` runs
// before this returns; otherwise it runs later from a callback, so callers must cope with both.
void ShellCore::leave_page(std::function<void()> then)
{
    if (!view || !is_page_uri(webkit_web_view_get_uri(view))) {
        then();
        return;
    }
    auto leave = std::make_shared<PageLeave>();
    leave->then = std::move(then);
    // Each callback holds the state until GLib or WebKit lets it go.
    using Held = std::shared_ptr<PageLeave>;
    leave->deadline = g_timeout_add_full(
        G_PRIORITY_DEFAULT, PageLeaveDeadlineMs,
        [](gpointer held) -> gboolean {
            auto& l = *static_cast<Held*>(held);
            // The source ends by returning G_SOURCE_REMOVE, so its id is cleared first to keep
            // finish() from removing it too.
            l->deadline = 0;
            l->finish();
            return G_SOURCE_REMOVE;
        },
        new Held(leave), [](gpointer held) { delete static_cast<Held*>(held); });
    static constexpr std::string_view Script = "window.dispatchEvent(new PageTransitionEvent('pagehide', { persisted: false }))";
    webkit_web_view_evaluate_javascript(
        view, Script.data(), static_cast<gssize>(Script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer held) {
            std::unique_ptr<Held> h(static_cast<Held*>(held));
            // A failed evaluation gives null; finish() follows either way, so a script error does
            // not cost the full deadline.
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr))
                g_object_unref(value);
            (*h)->finish();
        },
        new Held(leave));
}

}  // namespace detail

Result<void> Emitter::emit(const std::string& name, const nlohmann::ordered_json& payload) const
{
    if (!valid_event_name(name))
        return Error{"invalid event name: " + name};
    // Success means the name was valid and the event was queued. When the posted function runs,
    // the core may be gone or the view elsewhere, and the event is then dropped.
    ui_post([core = core_, name, payload] {
        if (auto c = core.lock())
            c->deliver_event(name, payload);
    });
    return {};
}

void Application::Impl::on_message(JSCValue* value, WebKitScriptMessageReply* reply)
{
    // The call is registered before the message is examined, so even a malformed one is answered
    // through finish(). The answer may come after this handler returns, hence the extra
    // references.
    std::uint64_t id = core->next_reply++;
    core->pending[id] = {webkit_script_message_reply_ref(reply),
                         JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
    std::weak_ptr<detail::ShellCore> weak = core;
    // A Reply holds only a weak pointer and the id, so one that outlives the core answers into
    // nothing. The envelope is built on the answering thread, but finish() runs on the UI thread.
    auto make_reply = [weak, id](std::string name) {
        return Reply(std::move(name), [weak, id](Result<nlohmann::ordered_json> outcome) {
            std::string env = reply_envelope(outcome);
            if (on_ui_thread()) {
                if (auto c = weak.lock())
                    c->finish(id, env);
                return;
            }
            ui_post([weak, id, env = std::move(env)] {
                if (auto c = weak.lock())
                    c->finish(id, env);
            });
        });
    };

    nlohmann::json msg;
    if (jsc_value_is_string(value)) {
        GCharPtr text(jsc_value_to_string(value));
        // With exceptions off, bad JSON yields a discarded value; a message that is no string
        // leaves msg null. The next check refuses both.
        msg = nlohmann::json::parse(text.get(), nullptr, false);
    }
    if (msg.is_discarded() || !msg.is_object() || !msg.contains("n") || !msg["n"].is_string()) {
        make_reply("").reject("malformed command message");
        return;
    }
    std::string name = msg["n"].get<std::string>();
    Reply r = make_reply(name);
    // Only the page the shell serves, in the frame that got the bridge script, may command.
    bool from_page = msg.contains("t") && msg["t"].is_string() && msg["t"].get<std::string>() == token &&
                     core->view && is_page_uri(webkit_web_view_get_uri(core->view));
    if (!from_page) {
        r.reject("Command " + name + " not allowed for this page");
        return;
    }
    nlohmann::json args = msg.contains("a") ? msg["a"] : nlohmann::json::object();
    std::string kind = msg.contains("k") && msg["k"].is_string() ? msg["k"].get<std::string>() : "";
    if (kind == "shell") {
        shell_request(name, args, std::move(r));
        return;
    }
    if (kind != "invoke") {
        r.reject("malformed command message");
        return;
    }
    Dispatch d = Dispatch::NotFound;
    if (invoke)
        d = invoke(*app, name, args, r);
    // A handler that answered or moved the Reply away leaves pending() false, so nothing is sent
    // twice. If r is still unanswered after Handled, its destructor rejects the call.
    if (d == Dispatch::NotFound && r.pending())
        r.reject("Command " + name + " not found");
}

void Application::Impl::shell_request(const std::string& name, const nlohmann::json& args, Reply reply)
{
    if (!main || !window) {
        reply.reject("window destroyed");
        return;
    }
    auto done = [&reply](Result<void> r) {
        if (r)
            reply.resolve(nullptr);
        else
            reply.reject(r.error().text);
    };
    if (name == "window.isFullscreen") {
        auto r = main->is_fullscreen();
        if (r)
            reply.resolve(r.value());
        else
            reply.reject(r.error().text);
    } else if (name == "window.setFullscreen") {
        // Anything but a boolean true, a missing argument included, asks to leave full screen.
        bool on = args.is_object() && args.contains("on") && args["on"].is_boolean() && args["on"].get<bool>();
        done(main->set_fullscreen(on));
    } else if (name == "window.minimize") {
        done(main->minimize());
    } else if (name == "window.startDrag") {
        done(main->begin_move_drag());
    } else if (name == "openUrl" && link_opener) {
        std::string url = args.is_object() && args.contains("url") && args["url"].is_string()
                              ? args["url"].get<std::string>()
                              : "";
        // A missing or non-string url became empty text above and is refused here. The prefixes
        // are compared case-sensitively.
        bool allowed = url.starts_with("mailto:") || url.starts_with("tel:") || url.starts_with("http://") ||
                       url.starts_with("https://");
        if (!allowed) {
            reply.reject("Not allowed to open url " + url);
            return;
        }
        // Reply can only be moved, so a shared holder makes the callback copyable. If the callback
        // is dropped uncalled, the last copy destroys the Reply, which rejects the page's call.
        auto shared = std::make_shared<Reply>(std::move(reply));
        options.open_url(url, [shared](Result<void> r) {
            if (r)
                shared->resolve(nullptr);
            else
                shared->reject(r.error().text);
        });
    } else {
        reply.reject("shell operation " + name + " not allowed");
    }
}

}  // namespace vt::shell
