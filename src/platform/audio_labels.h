#pragma once
// Volume-mixer labels: the launcher's and its web-view helpers' streams are called
// "Vormu — Лобби", the game's "Vormu — Игра".
//
// A PulseAudio/PipeWire client cannot rename another process's streams, so the labels are
// client properties placed in the environment before a process starts (PULSE_PROP). The
// launcher sets its own early, so WebKit's helper processes inherit it; the game gets its
// entry from game_audio_env_entry(). The labeller thread scans the launcher's process tree
// (which processes get which label) and hands each pass to a sink.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vt::platform {

inline constexpr std::string_view LobbyAudioLabel = "Vormu \u2014 Лобби";
inline constexpr std::string_view GameAudioLabel = "Vormu \u2014 Игра";
// Theme icon name of the launcher (the application identifier).
inline constexpr std::string_view LauncherIconName = "com.vormu.lobby";
// Lower-cased image names.
inline constexpr std::string_view GameImageName = "vormu.exe";

using Pid = std::uint32_t;

struct ProcessEntry {
    Pid pid = 0;
    Pid parent = 0;
    std::string name;  // executable file name without folder, lower-cased
};

// Lists processes with their parents: at least the launcher and its descendants.
class ProcessSource {
public:
    virtual ~ProcessSource() = default;
    // false when no list could be taken at all; `out` then holds what was read.
    virtual bool list(std::vector<ProcessEntry>& out) = 0;
};

struct LabelSets {
    std::set<Pid> lobby;
    std::set<Pid> game;
};

// One labelling pass over the two sets: the number of streams labelled, or an error.
class AudioLabelSink {
public:
    virtual ~AudioLabelSink() = default;
    virtual Result<int> label(const LabelSets& sets) = 0;
};

// True for the image names of the web view's helper processes (WebKitWebProcess, ...).
bool is_web_view_helper(std::string_view lower_name);

// The launcher and its descendants; among them the game's processes go to the game set,
// the web-view helpers to the lobby set, which always holds `own`.
LabelSets scan_process_tree(ProcessSource& source, Pid own);

// Wait before the next pass: 5 s after a pass that labelled something, else 1 s.
int next_pass_delay_ms(const Result<int>& pass);

// One scan and one labelling; returns the wait before the next.
int run_label_pass(ProcessSource& source, AudioLabelSink& sink, Pid own);

// PULSE_PROP value: application.name='<name>' application.icon_name='<icon>'
// (quotes and backslashes in the values escaped); icon_name left out when empty.
std::string pulse_prop_value(std::string_view name, std::string_view icon_name);

// Sets PULSE_PROP for the launcher's own audio clients and every child started after it
// (WebKit's helpers). Call early in main(), before any other thread starts (setenv).
void apply_lobby_audio_label();

// "PULSE_PROP=application.name='Vormu — Игра'": replaces the inherited PULSE_PROP entry in
// the game's environment.
std::string game_audio_env_entry();

// The real process list from /proc: this process and its descendants, which is all a scan
// of this process's tree takes from it.
class ProcProcessSource : public ProcessSource {
public:
    bool list(std::vector<ProcessEntry>& out) override;

private:
    static bool list_all(std::vector<ProcessEntry>& out);  // every process of the system
};

// The real sink: it cannot relabel running processes, so it counts the processes of the two
// sets whose environment carries their label (own process: getenv; others:
// /proc/<pid>/environ). Never fails.
class EnvironmentLabelSink : public AudioLabelSink {
public:
    Result<int> label(const LabelSets& sets) override;
};

// Starts the detached labeller thread for the life of the process.
// Error: "failed to spawn thread".
Result<void> spawn_audio_session_labeller();

}  // namespace vt::platform
