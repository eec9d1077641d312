/*
 * Carries a RunConfig through to an exit code. run() opens the log and starts the GL decision,
 * registers the hooks on a builder, builds the application context on a second thread and moves it
 * into the event loop. The GL decision is shared with a callback in the options, so its answer is
 * fetched only when the shell asks. Start-up errors seen here end in fatal(), which prints one
 * line and exits with 101.
 */
#include "app/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/context.h"
#include "app/gl_compositing.h"
#include "app/setup.h"
#include "app/window_handlers.h"
#include "cmds/dispatch.h"
#include "platform/folders.h"
#include "platform/launcher_log.h"
#include "shell/application.h"
#include "shell/asset_table.h"

namespace vt::app {
namespace {

constexpr int FatalExitCode = 101;
constexpr size_t ContextStackBytes = 8 * 1024 * 1024;

// std::exit runs exit handlers and static destructors but does not unwind the stack, so the
// callers' locals, such as run()'s share of the GL decision, are not destroyed.
[[noreturn]] void fatal(const char* text)
{
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
    std::exit(FatalExitCode);
}

// Lives on build_context's stack while the other thread fills it. The join before the first read
// keeps it alive long enough and makes a lock unnecessary.
struct ContextJob {
    const shell::AssetTable* assets;
    std::optional<shell::Context> context;
};

shell::Context build_context_thread(const shell::AssetTable& assets) { return generate_context(assets); }

void* context_thread_body(void* arg)
{
    auto* job = static_cast<ContextJob*>(arg);
    pthread_setname_np(pthread_self(), "context-create");
    // An exception leaving a thread's start function would end the program through std::terminate,
    // so it becomes an empty context, which build_context reads as failure after the join.
    try {
        job->context = build_context_thread(*job->assets);
    } catch (...) {
        job->context.reset();
    }
    return nullptr;
}

// The context is built on its own thread with an 8 MiB stack, joined before going on.
shell::Context build_context(const shell::AssetTable& assets)
{
    ContextJob job{&assets, std::nullopt};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, ContextStackBytes);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, context_thread_body, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0)
        fatal("unable to create thread with 8MiB stack");
    pthread_join(thread, nullptr);
    if (!job.context)
        fatal("the generated application context failed during its creation");
    return std::move(*job.context);
}

}  // namespace

shell::ShellOptions shell_options(bool allow_automation)
{
    shell::ShellOptions options;
    options.automation = allow_automation;
    options.media_root = [] { return platform::install_root() / "lobby_media"; };
    options.app_data_dir = [](std::string_view id) { return platform::app_data_dir(id); };
    // A second instance beside the first keeps its own page storage, as it keeps its own database.
    options.web_data_folder = platform::instance_folder_name("webview");
    options.web_cache_folder = platform::instance_folder_name("webview-cache");
    return options;
}

int run(const RunConfig& config)
{
    platform::init_launcher_log(platform::launcher_dir() / platform::instance_file_name("launcher", "log"));
    // From the record at once; else the probe's process asks the driver while the
    // application context is built.
    auto data = platform::app_data_dir(AppIdentifier);
    auto gl = GlCompositing::start(launcher_gl_start(data ? data.value() : std::filesystem::path()));

    shell::Builder builder;
    builder.link_opener();
    SetupOptions setup{config.build_target, config.server_host};
    setup.update_public_key = config.update_public_key;
    builder.setup([setup](shell::Application& app) { return setup_application(app, setup); });
    cmds::set_window_style_fix(fix_main_window_style);
    builder.invoke_handler(cmds::invoke_dispatch);
    builder.on_window_event(on_main_window_event);

    shell::ShellOptions options = shell_options(config.allow_automation);
    options.server_host = config.server_host;
    // The lambda holds its own share of the decision. decide() may block: with the default limit
    // of 6 s, counted from start(), a context build of 2 s leaves at most 4 s of waiting.
    options.gl_compositing = [gl] { return gl->decide(); };
    builder.options(std::move(options));

    shell::Context context = build_context(shell::page_asset_table());
    auto code = builder.run(std::move(context));
    if (!code) {
        std::string text = "error while running the application: " + code.error().text;
        fatal(text.c_str());
    }
    return code.value();
}

}  // namespace vt::app
