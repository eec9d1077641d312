#pragma once
// The install-folder chooser: a GTK folder chooser dialog, transient for (and modal over) the
// window "main" so that it opens above the fullscreen window. The GTK thread never waits for
// it: the dialog's response hands the answer on.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vt::cmds {

inline constexpr std::string_view PickFolderTitle = "Выберите папку для установки игры";

using FolderDone = std::function<void(std::optional<std::string>)>;

// Any thread: queues the dialog on the GTK thread. `done` gets the chosen folder, or none when
// the player cancels or the dialog never opens.
void pick_folder_gtk(FolderDone done);

// GTK thread: opens the dialog now and returns at once.
void open_folder_dialog(FolderDone done);

}  // namespace vt::cmds
