// The real GTK folder chooser under a display: opened from another thread onto the GTK thread,
// above the window holding the web view, and answering once.

#include "cmds/folder_picker.h"
#include "shell/ui.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace vt::cmds {
namespace {

// Runs the GTK loop until `done` holds, for at most five seconds.
bool pump_until(const std::function<bool()>& done)
{
    // The steady clock keeps the limit at five seconds even if the system time is changed
    // meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // The iteration does not block and returns FALSE when nothing was pending. The short sleep
        // then avoids a busy loop, while the deadline is still checked every couple of
        // milliseconds.
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Finds the dialog by going through the program's toplevel windows, since the picker hands out no
// pointer to it. Null means that no file chooser is visible, which the tests also use to see that
// it has closed.
GtkWindow* open_chooser()
{
    GtkWindow* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            found = GTK_WINDOW(l->data);
    // The list belongs to the caller but the windows in it do not, so the list alone is freed.
    g_list_free(all);
    return found;
}

// The test thread plays the GTK thread: it creates the main window and runs the loop through
// pump_until. A dialog can therefore appear, answer or close only while a test is pumping or
// acting on it directly.
class FolderPicker : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!gtk_init_check(nullptr, nullptr))
            GTEST_SKIP() << "no display";
        shell::mark_ui_thread();
        main_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_container_add(GTK_CONTAINER(main_), webkit_web_view_new());
        gtk_widget_show_all(main_);
    }
    void TearDown() override
    {
        // TearDown also runs after SetUp has skipped for want of a display, and main_ is still
        // null then.
        if (main_)
            gtk_widget_destroy(main_);
    }

    // Asks for the dialog from a thread that is not the GTK thread, as a task does.
    void pick()
    {
        // The thread is joined before the loop is pumped, so pick_folder_gtk has to return without
        // waiting for the dialog. If it blocked until the GTK thread had served it, the join would
        // never end.
        std::thread([this] {
            pick_folder_gtk([this](std::optional<std::string> f) {
                // Answers are counted, not just stored, so that a second answer for the same
                // dialog shows up.
                ++answers_;
                answer_ = std::move(f);
            });
        }).join();
        ASSERT_TRUE(pump_until([] { return open_chooser() != nullptr; }));
    }

    GtkWidget* main_ = nullptr;
    int answers_ = 0;
    std::optional<std::string> answer_;
};

TEST_F(FolderPicker, OpensAboveTheMainWindowAndCancelAnswersNull)
{
    pick();
    GtkWindow* dialog = open_chooser();
    EXPECT_STREQ(gtk_window_get_title(dialog), "Выберите папку для установки игры");
    // Being transient for the main window is what keeps the dialog above the web view.
    EXPECT_EQ(gtk_window_get_transient_for(dialog), GTK_WINDOW(main_));
    EXPECT_TRUE(gtk_window_get_modal(dialog));
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);

    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    // Waits for the answer and for the dialog to be gone, because closing it could itself trigger
    // another answer. The count is checked after that.
    ASSERT_TRUE(pump_until([&] { return answers_ > 0 && open_chooser() == nullptr; }));
    EXPECT_EQ(answers_, 1);
    EXPECT_EQ(answer_, std::nullopt);
}

TEST_F(FolderPicker, AcceptAnswersTheChosenFolder)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vt-picker-XXXXXX").string();
    // mkdtemp replaces the X characters in the string itself, so the real path can be copied only
    // after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string folder = pattern;

    pick();
    auto* chooser = GTK_FILE_CHOOSER(open_chooser());
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    // The chooser changes folder asynchronously, so the loop is pumped until it reports the new
    // one. Accepting earlier could answer with the folder it showed before.
    ASSERT_TRUE(pump_until([&] {
        gchar* now = gtk_file_chooser_get_current_folder(chooser);
        bool there = now && folder == now;
        // GTK hands over a newly allocated string or null, and g_free accepts both.
        g_free(now);
        return there;
    }));
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(pump_until([&] { return answers_ > 0; }));
    EXPECT_EQ(answer_, folder);
    std::filesystem::remove(folder);
}

TEST_F(FolderPicker, DialogGoneWithoutAnAnswerAnswersNull)
{
    pick();
    // Destroying the widget gives no response as the buttons do. An answer is still owed, since a
    // task waiting for the folder would otherwise never finish.
    gtk_widget_destroy(GTK_WIDGET(open_chooser()));
    ASSERT_TRUE(pump_until([&] { return answers_ > 0; }));
    EXPECT_EQ(answers_, 1);
    EXPECT_EQ(answer_, std::nullopt);
}

}  // namespace
}  // namespace vt::cmds
