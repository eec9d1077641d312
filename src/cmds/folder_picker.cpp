/*
 * Shows a GTK folder chooser without blocking and passes back the chosen path, or none.
 * pick_folder_gtk posts the work to the UI loop, where open_folder_dialog builds the dialog and
 * returns; on_response later delivers the result. Two Completion objects guard the callback: one
 * shared with the posted closure, covering a post that is dropped, and one owned by the dialog,
 * covering its destruction.
 */
#include "cmds/folder_picker.h"

#include "platform/folders.h"
#include "shell/ui.h"

#include <gtk/gtk.h>

#include <cstring>
#include <memory>

namespace vt::cmds {
namespace {

// Answers exactly once; none when it is dropped unanswered (the loop ended, the dialog was
// destroyed without a response).
class Completion {
public:
    explicit Completion(FolderDone done) : done_(std::move(done)) {}
    ~Completion() { finish(std::nullopt); }
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;

    void finish(std::optional<std::string> folder)
    {
        if (!done_)
            return;
        // A moved-from std::function has an unspecified value, so done_ is cleared explicitly.
        // This happens before the call, so a nested finish or the destructor finds nothing left to
        // answer.
        auto done = std::move(done_);
        done_ = nullptr;
        done(std::move(folder));
    }

private:
    FolderDone done_;
};

constexpr const char* CompletionKey = "vt-completion";

// The window "main": the shell's one toplevel holding the web view. The shell gives out no
// GTK handle, so it is found among the toplevels.
GtkWindow* main_window()
{
    GtkWindow* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l && !found; l = l->next) {
        GtkWindow* w = GTK_WINDOW(l->data);
        if (gtk_window_get_window_type(w) != GTK_WINDOW_TOPLEVEL)
            continue;
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(w));
        // Dialogs are GTK_WINDOW_TOPLEVEL too; the direct child's exact type name tells the main
        // window from them.
        if (child && std::strcmp(G_OBJECT_TYPE_NAME(child), "WebKitWebView") == 0)
            found = w;
    }
    g_list_free(all);
    return found;
}

void on_response(GtkDialog* dialog, gint response, gpointer)
{
    auto* completion = static_cast<Completion*>(g_object_get_data(G_OBJECT(dialog), CompletionKey));
    std::optional<std::string> folder;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            folder = platform::path_text(name);
            g_free(name);
        }
    }
    // Answer before destroying the dialog: that can delete the Completion, whose destructor would
    // report none even for an accepted folder.
    if (completion)
        completion->finish(std::move(folder));
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

void open_folder_dialog(FolderDone done)
{
    auto completion = std::make_unique<Completion>(std::move(done));
    GtkWindow* parent = main_window();
    GtkWidget* dialog = gtk_file_chooser_dialog_new(std::string(PickFolderTitle).c_str(), parent,
                                                    GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Отмена",
                                                    GTK_RESPONSE_CANCEL, "_Выбрать", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
    if (parent) {
        gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
        gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    }
    // The dialog owns the Completion from here on and deletes it when its data is released.
    g_object_set_data_full(G_OBJECT(dialog), CompletionKey, completion.release(),
                           [](gpointer p) { delete static_cast<Completion*>(p); });
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), nullptr);
    gtk_window_present(GTK_WINDOW(dialog));
}

void pick_folder_gtk(FolderDone done)
{
    auto completion = std::make_shared<Completion>(std::move(done));
    shell::ui_post([completion] {
        open_folder_dialog([completion](std::optional<std::string> folder) { completion->finish(std::move(folder)); });
    });
}

}  // namespace vt::cmds
