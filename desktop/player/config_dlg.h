// CKXDlgConfig: DriveReplay's settings dialog, template 185 placed in pixels. What it does is
// ConfigDialogModel's (config_model.h); this class binds the model's form to the controls: it
// shows the form, reads the controls back into it on OK, and enables the password edits with
// the password checking box. A radio group that shows no choice has a hidden button of its own
// checked, since a native group always holds one checked button.
//
// ConfigDialog is the main window's settings hook: it keeps the model (and so the dialog's
// members) for the main window's life and runs a fresh dialog window on every CFG press.
// User interface thread only.
#pragma once

#include <wx/dialog.h>

#include <map>
#include <string>
#include <vector>

#include "desktop/player/config_model.h"
#include "desktop/player/main_window_hooks.h"

class wxComboBox;
class wxRadioButton;
class wxSlider;
class wxTextCtrl;
class wxCheckBox;

namespace player {

class CKXDlgConfig : public wxDialog {
  public:
    CKXDlgConfig(wxWindow *parent, ConfigDialogModel &model);

  private:
    struct RadioGroup {
        std::vector<wxRadioButton *> buttons;
        wxRadioButton *none = nullptr;  // hidden; checked when the group shows no choice
    };

    void CreateControls();
    void OnInitDialog();
    void OnOK();
    void OnPasswordChecking();
    void FillLists();
    // The members to the controls and back.
    void ShowForm();
    void ReadForm();
    void ShowChoice(int first_radio, int index);
    int ReadChoice(int first_radio) const;
    void EnablePasswordEdits(bool enable);

    template <class Control>
    Control *control(int id) const {
        return static_cast<Control *>(controls_.at(id));
    }

    ConfigDialogModel &model_;
    std::map<int, wxWindow *> controls_;      // by template identifier
    std::map<int, RadioGroup> radio_groups_;  // by the group's first button
};

class ConfigDialog final : public SettingsHook {
  public:
    // The record, the card root and the notifier are the program's and outlive the hook.
    ConfigDialog(wxWindow *parent, SYSCFG &settings, const std::string &card_root,
                 desktop::Notifier &notifier);
    void RunModal() override;

  private:
    wxWindow *parent_;
    ConfigDialogModel model_;
};

}  // namespace player
