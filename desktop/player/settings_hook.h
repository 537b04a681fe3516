// What the main window asks of the settings dialog: run it modally on the card found. It
// arrives later; until then NoSettings stands in.
//
// User interface thread only.
#pragma once

namespace player {

class SettingsHook {
  public:
    virtual ~SettingsHook() = default;
    virtual void RunModal() = 0;
};

class NoSettings final : public SettingsHook {
  public:
    void RunModal() override {}
};

}  // namespace player
