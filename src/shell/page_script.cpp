/*
 * Builds the JavaScript that gives the page its window.vormu object, and the text form of event
 * payloads. The script posts JSON messages that Application::Impl::on_message reads, and unpacks
 * the "ok" or "err" envelope that comes back. Events travel the other way, from
 * ShellCore::deliver_event through __vormuEmit to the handlers registered with listen. The keys t,
 * k, n and a must match on both sides.
 */
#include "shell/page_script.h"

#include <nlohmann/json.hpp>

namespace vt::shell {
namespace {

// The first line stops the script outside the page's own address and when window.vormu exists, so
// a second run changes nothing. __vormuEmit walks a copy of the handler map, so a handler may
// unsubscribe during delivery, and one that throws is logged without stopping the rest.
constexpr std::string_view Bridge = R"JS((() => {
  if (location.protocol !== 'vormu:' || location.host !== 'lobby' || window.vormu) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vormu;
  if (!channel) return;
  const token = '@TOKEN@';
  const post = (kind, name, args) =>
    channel.postMessage(JSON.stringify({ t: token, k: kind, n: name, a: args === undefined ? {} : args }))
      .then((text) => {
        const r = JSON.parse(text);
        if (Object.prototype.hasOwnProperty.call(r, 'err')) throw r.err;
        return r.ok;
      });
  const listeners = new Map();
  let nextListener = 1;
  const listen = (event, handler) => {
    if (typeof handler !== 'function') return Promise.reject('listen: handler must be a function');
    const id = nextListener++;
    let byId = listeners.get(String(event));
    if (!byId) listeners.set(String(event), (byId = new Map()));
    byId.set(id, handler);
    return Promise.resolve(() => { byId.delete(id); });
  };
  Object.defineProperty(window, '__vormuEmit', {
    value: (event, payload) => {
      const byId = listeners.get(event);
      if (!byId) return;
      for (const [id, handler] of Array.from(byId)) {
        try { handler({ event, id, payload }); } catch (e) { console.error(e); }
      }
    },
  });
  const api = {
    invoke: (name, args) => post('invoke', String(name), args),
    listen,
    window: Object.freeze({
      isFullscreen: () => post('shell', 'window.isFullscreen'),
      setFullscreen: (on) => post('shell', 'window.setFullscreen', { on: !!on }),
      minimize: () => post('shell', 'window.minimize'),
      startDrag: () => post('shell', 'window.startDrag'),
    }),
    openUrl: (url) => post('shell', 'openUrl', { url: String(url) }),
    convertFileSrc: (path) => 'vormu-media://localhost/' + encodeURIComponent(String(path)),
    serverHost: @HOST@,
  };
  Object.defineProperty(window, 'vormu', { value: Object.freeze(api) });
  if (@LINKS@) {
    window.addEventListener('click', (e) => {
      if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
      const a = e.composedPath().find((el) => (el instanceof HTMLAnchorElement || el instanceof HTMLAreaElement) && el.href);
      if (!a) return;
      if (!(a.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
      let url;
      try { url = new URL(a.href, location.href); } catch (_) { return; }
      if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
      e.preventDefault();
      api.openUrl(url.href).catch((err) => console.error('openUrl:', err));
    });
  }
})();
)JS";

void replace_all(std::string& s, std::string_view what, std::string_view with)
{
    // The search resumes after the inserted text, so a replacement containing the placeholder is
    // not expanded again. `what` must not be empty, or the loop would not end.
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
        s.replace(at, what.size(), with);
}

}  // namespace

std::string page_script(std::string_view token, bool link_opener, std::string_view server_host)
{
    std::string s(Bridge);
    // Pasted unescaped between single quotes, so the token must hold no quote, backslash or line
    // break.
    replace_all(s, "@TOKEN@", token);
    replace_all(s, "@LINKS@", link_opener ? "true" : "false");
    // A JSON string with ASCII escapes: nothing in the host can end the literal.
    const std::string host = nlohmann::json(std::string(server_host)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    // Filled last, so text in the host that looks like a placeholder is left alone.
    replace_all(s, "@HOST@", host);
    return s;
}

// Control characters are escaped, NUL included, so deliver_event can pass the text through c_str()
// without losing its end.
std::string event_payload_text(const nlohmann::ordered_json& payload)
{
    return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vt::shell
