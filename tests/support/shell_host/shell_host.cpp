// A small program over the shell alone, for tests of the bridge, events and schemes: its own
// page (compressed at start into an asset table) and a few commands of its own.
//
//   shell_host [--automation] [--media-root DIR]

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compress/brotli.h"
#include "platform/folders.h"
#include "shell/application.h"

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's allocator: the bytes in use, and the quarantine of freed blocks it holds
// back from reuse (which would count as memory kept) given back.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
extern "C" void __sanitizer_purge_allocator();
#endif

namespace {

using vt::shell::Dispatch;
using vt::shell::Reply;

constexpr std::string_view IndexHtml = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>shell host</title>
<script type="module" crossorigin src="/assets/main.js"></script></head>
<body><div id="root"></div>
<a id="link" href="https://example.test/x">link</a>
<a id="blank" href="https://example.test/blank" target="_blank">blank</a>
</body></html>
)";

constexpr std::string_view MainJs = R"(
document.getElementById('root').textContent = 'host ready';
window.lastClickPrevented = null;
window.addEventListener('click', (e) => { window.lastClickPrevented = e.defaultPrevented; e.preventDefault(); });
window.hostLoaded = true;
)";

constexpr std::string_view DataJson = R"({"answer": 42})";

struct OwnedEntry {
    std::string key;
    std::vector<unsigned char> brotli;
};

std::mutex opened_mutex;
std::vector<std::string> opened;  // guarded by opened_mutex

}  // namespace

int main(int argc, char** argv)
{
    vt::shell::ShellOptions options;
    std::string media_root;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0)
            options.automation = true;
        else if (std::strcmp(argv[i], "--media-root") == 0 && i + 1 < argc)
            media_root = argv[++i];
    }
    options.app_data_dir = [](std::string_view id) { return vt::platform::app_data_dir(id); };
    options.server_host = "updates.test:8443";
    if (!media_root.empty())
        options.media_root = [media_root] { return std::filesystem::path(media_root); };
    options.open_url = [](const std::string& url, std::function<void(vt::Result<void>)> done) {
        {
            std::lock_guard lock(opened_mutex);
            opened.push_back(url);
        }
        done(vt::Result<void>());
    };

    static std::vector<OwnedEntry> owned{{"/assets/main.js", vt::test::brotli_compress(MainJs)},
                                         {"/data.json", vt::test::brotli_compress(DataJson)},
                                         {"/index.html", vt::test::brotli_compress(IndexHtml)}};
    static std::vector<vt::shell::AssetEntry> entries;
    for (const auto& e : owned)
        entries.push_back({e.key, e.brotli});
    static vt::shell::AssetTable table{entries, "", {}};

    vt::shell::Context context;
    context.product_name = "shell host";
    context.version = "0";
    context.identifier = "com.vormu.shellhost";
    context.window.title = "shell host";
    context.window.width = 800;
    context.window.height = 600;
    context.window.visible = true;
    context.assets = &table;

    vt::shell::Builder builder;
    builder.link_opener();
    builder.options(std::move(options));
    builder.invoke_handler([](vt::shell::Application& app, const std::string& name, const nlohmann::json& args,
                              Reply& reply) {
        if (name == "echo") {
            reply.resolve(args);
        } else if (name == "fail") {
            reply.reject(args.value("text", std::string()));
        } else if (name == "emit") {
            auto r = app.emit(args.value("name", std::string()), args.value("payload", nlohmann::json()));
            if (r)
                reply.resolve(nullptr);
            else
                reply.reject(r.error().text);
        } else if (name == "emit_from_thread") {
            // Emits and answers from another thread: both must reach the page.
            std::thread([emitter = app.emitter(), args, r = std::move(reply)]() mutable {
                (void)emitter.emit(args.value("name", std::string()), args.value("payload", nlohmann::json()));
                r.resolve("sent");
            }).detach();
        } else if (name == "emit_many") {
            // `count` events of one name, each a text of `bytes` characters that differs from
            // the one before (its number first), posted from here in one go.
            const int count = args.value("count", 0);
            const std::size_t bytes = args.value("bytes", std::size_t{0});
            const std::string event = args.value("name", std::string());
            for (int i = 0; i < count; ++i) {
                std::string text = std::to_string(i) + " ";
                text.resize(std::max(bytes, text.size()), 'x');
                if (auto r = app.emit(event, text); !r) {
                    reply.reject(r.error().text);
                    return Dispatch::Handled;
                }
            }
            reply.resolve(count);
        } else if (name == "memory") {
            // What this process holds: the allocator's bytes in use and its anonymous memory.
#if defined(__SANITIZE_ADDRESS__)
            __sanitizer_purge_allocator();
            const std::size_t heap = __sanitizer_get_current_allocated_bytes();
#else
            const struct mallinfo2 m = mallinfo2();
            const std::size_t heap = m.uordblks + m.hblkhd;
#endif
            long anon_kib = -1;
            std::ifstream status("/proc/self/status");
            for (std::string line; std::getline(status, line);)
                if (line.rfind("RssAnon:", 0) == 0)
                    anon_kib = std::stol(line.substr(8));
            reply.resolve(nlohmann::json{{"heap", heap}, {"anon", anon_kib * 1024}});
        } else if (name == "drop") {
            Reply gone = std::move(reply);
        } else if (name == "opened_urls") {
            std::lock_guard lock(opened_mutex);
            reply.resolve(opened);
        } else {
            return Dispatch::NotFound;
        }
        return Dispatch::Handled;
    });
    auto code = builder.run(std::move(context));
    if (!code) {
        std::fprintf(stderr, "shell_host: %s\n", code.error().text.c_str());
        return 101;
    }
    return code.value();
}
