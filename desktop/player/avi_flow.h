// The Convert AVI button's work between the main window's pause and play actions: the file
// choice, the ".avi" ending (and the question about a file that the ending names), the
// export's start and the option dialog, whose five choices go to the export whichever way it
// closes. The About box opens from here too.
//
// User interface thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "desktop/playback/avi_export.h"
#include "desktop/player/main_window_hooks.h"

namespace player {

// The chosen path with ".avi" appended unless it ends in exactly that.
std::string WithAviEnding(const std::string &path);

class AviFlow final : public ExportHook {
  public:
    struct Dialogs {
        // The save dialog; nullopt when cancelled.
        std::function<std::optional<std::string>()> choose_file;
        // The option dialog, run modally; the five choices as it ended.
        std::function<playback::ExportOptions()> choose_options;
        std::function<void()> show_about;
        // Whether the name with its ending may be written (typed, with the ending): the save
        // dialog asked only about the name as typed. Absent: always.
        std::function<bool(const std::string &typed, const std::string &path)> may_replace;
    };

    AviFlow(const playback::AviExport::Options &options, Dialogs dialogs);

    // A new player gets the export before it plays.
    void Attach(playback::CVeskPlayer &player) { export_.Attach(player); }

    bool ConvertAvi(playback::CVeskPlayer &player) override;
    void ClearExportFlag() override { export_.ClearExportFlag(); }
    void ShowAbout() override;

    playback::AviExport &avi_export() { return export_; }

  private:
    playback::AviExport export_;
    Dialogs dialogs_;
};

}  // namespace player
