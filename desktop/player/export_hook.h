// What the main window asks of the AVI export and the About box: the Convert AVI button, the
// player's export flag, and the About box. They arrive later; until then NoExport stands in.
//
// User interface thread only.
#pragma once

namespace playback {
class CVeskPlayer;
}

namespace player {

class ExportHook {
  public:
    virtual ~ExportHook() = default;
    // The Convert AVI button while no export runs; true when an export started (the main
    // window's exporting flag is then set).
    virtual bool ConvertAvi(playback::CVeskPlayer &player) = 0;
    // Clears the player's export flag: the running export ends with the next picture.
    virtual void ClearExportFlag() = 0;
    virtual void ShowAbout() = 0;
};

class NoExport final : public ExportHook {
  public:
    bool ConvertAvi(playback::CVeskPlayer &) override { return false; }
    void ClearExportFlag() override {}
    void ShowAbout() override {}
};

}  // namespace player
