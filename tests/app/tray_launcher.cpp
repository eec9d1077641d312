/*
 * Runs the launcher's shell inside the test process and lets a test act on it from a second
 * thread. run_launcher blocks in the shell's run while the driver thread calls the drive. The
 * drive waits for log lines through StderrTap, asks GTK through ui_call and notes problems as
 * strings in the run's failure list. The drive has to end the application, since only then does
 * run_launcher join it, put standard error back and hand over the Run that expect_clean_end judges
 * on the test's own thread.
 */
#include "tray_launcher.h"

#include <gtk/gtk.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>

#include "app/context.h"
#include "app/run.h"
#include "app/setup.h"
#include "app/window_handlers.h"
#include "compress/brotli.h"
#include "fs/temp_dir.h"
#include "shell/ui.h"

namespace vt::app::tray_test {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

StderrTap::StderrTap()
{
    // Text still buffered from before the tap goes to the real standard error, not into the pipe.
    std::fflush(stderr);
    saved_ = dup(2);
    int p[2];
    if (pipe(p) != 0)
        return;
    // With the spare write end closed, descriptor 2 is the one this process writes the pipe
    // through.
    dup2(p[1], 2);
    close(p[1]);
    // Programs the shell starts (the web view's) keep the pipe open: the reader stops when
    // asked, with what has come by then.
    reader_ = std::thread([this, fd = p[0]] {
        char buf[4096];
        for (;;) {
            pollfd pfd{fd, POLLIN, 0};
            // The 50 ms limit lets the loop look at stopping_ even when nothing is written.
            const int ready = poll(&pfd, 1, 50);
            // A timeout (ready 0) leaves n at 0 and the loop goes on until stopping_ is set; a
            // ready pipe that gives no bytes is at its end or failing, which ends the loop at
            // once.
            ssize_t n = ready > 0 ? read(fd, buf, sizeof buf) : 0;
            if (n > 0) {
                std::lock_guard lock(mutex_);
                text_.append(buf, static_cast<size_t>(n));
                changed_.notify_all();
            } else if (ready != 0 || stopping_) {
                break;
            }
        }
        close(fd);
    });
}

// Only the first call restores and joins, as saved_ turns -1; later ones, the destructor's among
// them, just return the text.
std::string StderrTap::stop()
{
    if (saved_ >= 0) {
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
        // Set only after descriptor 2 is back, so the reader first takes what is left in the pipe
        // and ends at its first empty poll. After the join text_ has no other writer, so it is
        // read without the lock.
        stopping_ = true;
        if (reader_.joinable())
            reader_.join();
        std::fputs(text_.c_str(), stderr);  // still in the test's output
    }
    return text_;
}

// Searches all the text so far, so a line written before the call counts too. The wait gives up
// the mutex, which lets the reader append.
bool StderrTap::wait_for(const std::string& part, std::chrono::milliseconds deadline)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] { return text_.find(part) != std::string::npos; });
}

// Matches may overlap, as the search resumes one character on: "aa" is found twice in "aaa".
size_t count_of(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

Run run_launcher(const Drive& drive, const std::string& data_leaf)
{
    static auto index = test::brotli_compress("<!doctype html><title>t</title><p>never calls frontend_ready</p>");
    static std::vector<shell::AssetEntry> entries{{"/index.html", index}};
    static shell::AssetTable table{entries, "", {}};
    test::TempDir data("tray-data");
    const fs::path data_home = data.path() / data_leaf;
    fs::create_directories(data_home);
    // Set before the shell starts, so that the set-up hook already finds the test's folder.
    setenv("XDG_DATA_HOME", data_home.c_str(), 1);

    Run run;
    std::thread driver;
    StderrTap tap;
    shell::Builder builder;
    builder.options(shell_options(false));
    builder.on_window_event(on_main_window_event);
    builder.setup([&](shell::Application& app) -> Result<void> {
        if (auto r = setup_application(app, SetupOptions{"prod", "127.0.0.1:9", std::chrono::minutes(10)}); !r)
            return r;
        // Started only once set-up has succeeded, so a failed set-up leaves nothing to join. The
        // thread holds references to run, tap and drive, which is why it is joined before this
        // function returns.
        driver = std::thread([&] { drive(app, run.failures, tap); });
        return {};
    });
    run.code = builder.run(generate_context(table));
    if (driver.joinable())
        driver.join();
    // After the join, since the drive may still be waiting on the tap.
    run.log = tap.stop();
    return run;
}

void expect_clean_end(const Run& run, bool zero)
{
    // The error text is shown and the helper left here, because value() below needs a result that
    // holds a code.
    ASSERT_TRUE(run.code) << run.code.error().text;
    if (zero) {
        EXPECT_EQ(run.code.value(), 0);
    }
    EXPECT_EQ(run.failures, std::vector<std::string>{});
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds deadline)
{
    for (auto until = Clock::now() + deadline; Clock::now() < until;) {
        if (done())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    // A last look after the deadline, so even a deadline of zero asks once.
    return done();
}

std::string icon_file(shell::Application&, const std::string& theme_path, const std::string& name, int size)
{
    auto r = shell::ui_call([&] {
    GtkIconTheme* theme = gtk_icon_theme_new();
    const char* path[] = {theme_path.c_str(), "/usr/share/icons"};
    gtk_icon_theme_set_search_path(theme, path, 2);
    std::string file;
    if (GtkIconInfo* info = gtk_icon_theme_lookup_icon(theme, name.c_str(), size, GTK_ICON_LOOKUP_FORCE_SIZE)) {
        // The theme may also find the name in /usr/share/icons; such a hit does not count.
        if (const char* f = gtk_icon_info_get_filename(info); f && std::string_view(f).starts_with(theme_path))
            if (GdkPixbuf* pb = gdk_pixbuf_new_from_file(f, nullptr)) {
                // A forced size lets the lookup offer a file of another size, so the file's own
                // width is checked: a 32 pixel file does not pass for 48.
                if (gdk_pixbuf_get_width(pb) == size)
                    file = f;
                g_object_unref(pb);
            }
        g_object_unref(info);
    }
    g_object_unref(theme);
    return file;
    });
    return r ? r.value() : std::string();
}

bool tray_embedded(shell::Application& app)
{
    auto r = shell::ui_call([&] { return app.tray_is_embedded(std::string(TrayIconId)); });
    return r && r.value();
}

bool window_visible(shell::Application& app)
{
    // The handle is weak: a window already gone counts as not visible, and so does one that gives
    // no answer.
    auto w = app.window_handle(std::string(MainWindowLabel)).lock();
    auto v = w ? w->is_visible() : Result<bool>(Error{"no window"});
    return v && v.value();
}

std::string string_property(test::SniWatcher& watcher, const test::SniRegistration& item, const char* name)
{
    auto v = watcher.item_property(item, name);
    if (!v)
        return "<no answer>";
    // Another type comes back as its type string in angle brackets, such as "<b>" for a boolean,
    // so a failed comparison shows what was there.
    if (!g_variant_is_of_type(v.get(), G_VARIANT_TYPE_STRING) && !g_variant_is_of_type(v.get(), G_VARIANT_TYPE_OBJECT_PATH))
        return std::string("<") + g_variant_get_type_string(v.get()) + ">";
    return g_variant_get_string(v.get(), nullptr);
}

std::optional<test::SniRegistration> one_item(test::SniWatcher& watcher, shell::Application& app,
                                              std::vector<std::string>& failures)
{
    auto items = watcher.wait_for(1, 20s);
    if (items.size() == 1)
        return items[0];
    failures.push_back("registrations: " + std::to_string(items.size()));
    // Without this the shell would run on and run_launcher would not return, as the drive gives up
    // here.
    app.exit(1);
    return std::nullopt;
}

void quit_from_menu(test::SniWatcher& watcher, const test::SniRegistration& item, shell::Application& app,
                    std::vector<std::string>& failures)
{
    std::string error;
    // On success nothing more is done here: the application's exit is left to the menu entry
    // itself.
    if (!watcher.choose(item, "Quit", &error)) {
        failures.push_back("Quit could not be chosen: " + error);
        app.exit(1);
    }
}

void TrayIcon::SetUp()
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display";
    bus_.emplace();
    ASSERT_FALSE(bus_->address().empty());
}

void TrayIcon::start_watcher(test::SniWatcher::Host host)
{
    // Needs the bus that SetUp made, so it cannot be called from a test that was skipped there.
    watcher_.emplace(bus_->address(), host);
    ASSERT_TRUE(watcher_->ok());
}

}  // namespace vt::app::tray_test
