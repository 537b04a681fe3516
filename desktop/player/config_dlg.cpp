/*
 * Shows the recorder settings held by a ConfigDialogModel and writes the user's changes back to
 * it. The controls are made from the kConfigControls table, and smaller tables pair control ids
 * with members of ConfigForm, so that ShowForm and ReadForm move the values both ways over the
 * same rows. The controls must exist before either runs, and lists and slider ranges must be set
 * before the loaded form is shown. OK reads the controls into the form first and then lets the
 * model decide whether the dialog may end.
 */
#include "desktop/player/config_dlg.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/control.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include "desktop/player/config_layout.h"
#include "desktop/ui/wx_support.h"

namespace player {

namespace {

// The length is passed along because a string_view need not end in a zero byte.
wxString Text(std::string_view text) {
    return wxString::FromUTF8(text.data(), text.size());
}

// A control's text as the user reads it: a template text written with "&&" shows one '&'; in
// any other the '&' is shown as it stands.
wxString Label(std::string_view text) {
    // Escaping doubles each '&', which the toolkit would otherwise take as the mark of a shortcut
    // letter: "A & B" is passed on as "A && B" and shows as written.
    return text.find("&&") != std::string_view::npos ? Text(text)
                                                     : wxControl::EscapeMnemonics(Text(text));
}

// The template's identifiers 1 and 2 are the dialog's OK and Cancel.
int WindowId(int template_id) {
    switch (template_id) {
        case kConfigConfirm:
            return wxID_OK;
        case kConfigCancel:
            return wxID_CANCEL;
        default:
            return template_id == 0 ? wxID_ANY : template_id;
    }
}

// Where each member of the form is shown.
struct CheckMember {
    int id;
    bool ConfigForm::*member;
};
// A new check box setting needs one row here to be both shown and read back. The id must belong to
// a Check row of kConfigControls, since the loops treat the window as a wxCheckBox.
constexpr CheckMember kChecks[] = {
    {kConfigDaylightSaving, &ConfigForm::daylight_saving},
    {kConfigSpeedAlarm, &ConfigForm::speed_alarm},
    {kConfigEventSound, &ConfigForm::event_sound},
    {kConfigStartupSound, &ConfigForm::startup_sound},
    {kConfigParkingSound, &ConfigForm::parking_sound},
    {kConfigAutoParking, &ConfigForm::auto_parking},
    {kConfigAutoScreenOff, &ConfigForm::auto_screen_off},
    {kConfigMotionDetection, &ConfigForm::motion_detection},
    {kConfigPasswordChecking, &ConfigForm::password_checking},
    {kConfigSecurityLed, &ConfigForm::security_led},
};

struct ChoiceMember {
    int id;  // the radio group's first button or the list
    int ConfigForm::*member;
};
// Each id must be that of a FirstRadio row, because radio_groups_ is keyed by it and at() throws
// for any other. The member holds the position of the chosen button within its group, counted from
// 0.
constexpr ChoiceMember kRadioGroups[] = {
    {kConfigChannelFront, &ConfigForm::channel}, {kConfigResolution960, &ConfigForm::resolution},
    {kConfigAudioOff, &ConfigForm::audio},       {kConfigQualitySuperHigh, &ConfigForm::quality},
    {kConfigBatteryOff, &ConfigForm::battery},   {kConfigSpeedKmh, &ConfigForm::speed_unit},
    {kConfigCar, &ConfigForm::vehicle_type},
};
constexpr ChoiceMember kLists[] = {
    {kConfigEventStorage, &ConfigForm::event_storage},
    {kConfigPostEventTime, &ConfigForm::post_event_time},
    {kConfigTimeZone, &ConfigForm::time_zone},
};
constexpr ChoiceMember kSliders[] = {
    {kConfigShockX, &ConfigForm::shock_x},
    {kConfigShockY, &ConfigForm::shock_y},
    {kConfigShockZ, &ConfigForm::shock_z},
    {kConfigTriggerVolume, &ConfigForm::trigger_volume},
};

struct TextMember {
    int id;
    std::string ConfigForm::*member;
};
constexpr TextMember kTexts[] = {
    {kConfigPassword, &ConfigForm::password},
    {kConfigPasswordAgain, &ConfigForm::password_again},
    {kConfigVehicle, &ConfigForm::vehicle},
    {kConfigAlarmSpeed, &ConfigForm::alarm_speed},
};

}  // namespace

CKXDlgConfig::CKXDlgConfig(wxWindow *parent, ConfigDialogModel &model)
    : wxDialog(parent, wxID_ANY, kConfigDialogTitle), model_(model) {
    SetFont(ui::DialogFont());
    SetClientSize(ui::Extent(kConfigDialogRect));
    CreateControls();
    control<wxButton>(kConfigConfirm)->SetDefault();
    // No Skip() here, so the toolkit's own OK handling cannot end the dialog when the model
    // refuses the entries.
    control<wxButton>(kConfigConfirm)->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { OnOK(); });
    control<wxCheckBox>(kConfigPasswordChecking)->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent &) {
        OnPasswordChecking();
    });
    OnInitDialog();
    CentreOnParent();
}

void CKXDlgConfig::CreateControls() {
    RadioGroup *group = nullptr;
    // A group's hidden button is made before the next group begins, so it joins its group.
    auto close_group = [&] {
        if (group != nullptr) {
            // Without wxRB_GROUP the button belongs to the group made last. Turning it on clears
            // the visible buttons, which is how a group shows that nothing is chosen.
            group->none = new wxRadioButton(this, wxID_ANY, wxEmptyString);
            group->none->Hide();
        }
        group = nullptr;
    };
    for (const ConfigControl &c : kConfigControls) {
        const wxPoint at = ui::Origin(c.rect());
        const wxSize size = ui::Extent(c.rect());
        const int id = WindowId(c.id);
        wxWindow *window = nullptr;
        switch (c.kind) {
            case ConfigControlKind::GroupBox:
                window = new wxStaticBox(this, id, Label(c.text), at, size);
                break;
            case ConfigControlKind::Label:
            case ConfigControlKind::RightLabel:
                window = new wxStaticText(
                    this, id, Label(c.text), at, size,
                    wxST_NO_AUTORESIZE |
                        (c.kind == ConfigControlKind::RightLabel ? wxALIGN_RIGHT : wxALIGN_LEFT));
                break;
            case ConfigControlKind::FirstRadio:
                close_group();
                group = &radio_groups_[c.id];
                // The first button is made like the others and differs only in wxRB_GROUP, which
                // starts a new group in the toolkit.
                [[fallthrough]];
            case ConfigControlKind::Radio: {
                auto *radio =
                    new wxRadioButton(this, id, Label(c.text), at, size,
                                      c.kind == ConfigControlKind::FirstRadio ? wxRB_GROUP : 0);
                // The position in this vector is the value stored in the form, so the order of the
                // table's rows decides what each button means. A Radio row must come after a
                // FirstRadio row, since group is null until then.
                group->buttons.push_back(radio);
                window = radio;
                break;
            }
            case ConfigControlKind::Check:
                window = new wxCheckBox(this, id, Label(c.text), at, size);
                break;
            case ConfigControlKind::Slider:
                // The range 0 to 100 serves only until OnInitDialog sets the real one.
                window = new wxSlider(this, id, 0, 0, 100, at, size,
                                      wxSL_HORIZONTAL | wxSL_AUTOTICKS | wxSL_BOTTOM);
                break;
            case ConfigControlKind::SortedList:
            case ConfigControlKind::List:
                window = new wxComboBox(
                    this, id, wxEmptyString, at, size, 0, nullptr,
                    wxCB_DROPDOWN | (c.kind == ConfigControlKind::SortedList ? wxCB_SORT : 0));
                break;
            case ConfigControlKind::Edit:
                window = new wxTextCtrl(this, id, wxEmptyString, at, size);
                break;
            case ConfigControlKind::PasswordEdit:
                window = new wxTextCtrl(this, id, wxEmptyString, at, size, wxTE_PASSWORD);
                break;
            case ConfigControlKind::DigitsEdit:
                window = new wxTextCtrl(this, id, wxEmptyString, at, size, 0,
                                        wxTextValidator(wxFILTER_DIGITS));
                break;
            case ConfigControlKind::Button:
                window = new wxButton(this, id, Label(c.text), at, size);
                break;
        }
        // The key is the table's id and not the window's: the OK button is kept under
        // kConfigConfirm although its window carries wxID_OK. Rows with id 0 get no entry.
        if (c.id != 0) {
            controls_[c.id] = window;
        }
    }
    // The last group has no FirstRadio after it to close it.
    close_group();
}

// The form is shown twice. The first pass gives the controls defined values even if InitDialog
// fails, in which case the lists stay empty and the sliders keep their first range. The second
// pass shows the form again after the model has set itself up.
void CKXDlgConfig::OnInitDialog() {
    ShowForm();
    control<wxRadioButton>(kConfigTwoChannelMode)->SetValue(true);
    if (!model_.InitDialog()) {
        return;
    }
    // Lists and ranges come before the second ShowForm: an index is accepted only below the list's
    // item count, and a slider cannot hold a value outside its range.
    FillLists();
    for (const ChoiceMember &s : kSliders) {
        auto *slider = control<wxSlider>(s.id);
        slider->SetRange(kSliderLowest, kSliderHighest);
        slider->SetTickFreq(1);
    }
    ShowForm();
    // Only switching off is needed, as the edits are created enabled.
    if (!model_.form().password_checking) {
        EnablePasswordEdits(false);
    }
}

void CKXDlgConfig::FillLists() {
    auto fill = [this](int id, const auto &items) {
        auto *list = control<wxComboBox>(id);
        for (const std::string_view item : items) {
            // The order of appending gives the indexes that the form stores for an unsorted list.
            list->Append(Text(item));
        }
    };
    fill(kConfigPostEventTime, kPostEventTimeItems);
    fill(kConfigEventStorage, kEventStorageItems);
    fill(kConfigTimeZone, kTimeZoneRows);
}

void CKXDlgConfig::ShowForm() {
    const ConfigForm &form = model_.form();
    for (const CheckMember &c : kChecks) {
        control<wxCheckBox>(c.id)->SetValue(form.*c.member);
    }
    for (const ChoiceMember &g : kRadioGroups) {
        ShowChoice(g.id, form.*g.member);
    }
    for (const ChoiceMember &l : kLists) {
        auto *list = control<wxComboBox>(l.id);
        const int index = form.*l.member;
        // An index outside the list shows as no selection: with three items 0 to 2 are selected,
        // while -1 and 3 leave the list blank. In the first pass every list is empty, so all of
        // them take the other branch.
        if (index >= 0 && static_cast<unsigned>(index) < list->GetCount()) {
            list->SetSelection(index);
        } else {
            list->SetSelection(wxNOT_FOUND);
            list->ChangeValue(wxEmptyString);
        }
    }
    for (const ChoiceMember &s : kSliders) {
        control<wxSlider>(s.id)->SetValue(form.*s.member);
    }
    for (const TextMember &t : kTexts) {
        // ChangeValue, unlike SetValue, sends no text event, so filling the form does not look
        // like typing.
        control<wxTextCtrl>(t.id)->ChangeValue(wxString::FromUTF8(form.*t.member));
    }
}

// Overwrites every form member named in the tables, whether or not the model accepts them
// afterwards. A list without a selection is stored as wxNOT_FOUND, which is -1, and ShowForm turns
// that back into a blank list.
void CKXDlgConfig::ReadForm() {
    ConfigForm &form = model_.form();
    for (const CheckMember &c : kChecks) {
        form.*c.member = control<wxCheckBox>(c.id)->GetValue();
    }
    for (const ChoiceMember &g : kRadioGroups) {
        form.*g.member = ReadChoice(g.id);
    }
    for (const ChoiceMember &l : kLists) {
        form.*l.member = control<wxComboBox>(l.id)->GetSelection();
    }
    for (const ChoiceMember &s : kSliders) {
        form.*s.member = control<wxSlider>(s.id)->GetValue();
    }
    for (const TextMember &t : kTexts) {
        form.*t.member = control<wxTextCtrl>(t.id)->GetValue().utf8_string();
    }
}

void CKXDlgConfig::ShowChoice(int first_radio, int index) {
    const RadioGroup &group = radio_groups_.at(first_radio);
    // In a group of two buttons, 0 and 1 pick a visible button; -1 or 2 turns on the hidden one.
    if (index >= 0 && static_cast<size_t>(index) < group.buttons.size()) {
        group.buttons[static_cast<size_t>(index)]->SetValue(true);
    } else {
        group.none->SetValue(true);
    }
}

int CKXDlgConfig::ReadChoice(int first_radio) const {
    const RadioGroup &group = radio_groups_.at(first_radio);
    for (size_t i = 0; i < group.buttons.size(); ++i) {
        if (group.buttons[i]->GetValue()) {
            return static_cast<int>(i);
        }
    }
    // Reached when the hidden button is the one turned on, as it is not in the buttons vector.
    return kNoChoice;
}

void CKXDlgConfig::EnablePasswordEdits(bool enable) {
    control<wxTextCtrl>(kConfigPassword)->Enable(enable);
    control<wxTextCtrl>(kConfigPasswordAgain)->Enable(enable);
}

// The box's own value is not passed on. The model changes its flag, and the two edits follow that
// flag as it stands afterwards.
void CKXDlgConfig::OnPasswordChecking() {
    model_.TogglePasswordChecking();
    EnablePasswordEdits(model_.form().password_checking);
}

void CKXDlgConfig::OnOK() {
    ReadForm();
    // On a refusal the dialog stays open with the user's entries still in the controls.
    if (model_.OnOK()) {
        EndModal(wxID_OK);
    }
}

// The settings, the card root and the notifier go to the model by address, so the caller keeps
// them alive while this object is in use.
ConfigDialog::ConfigDialog(wxWindow *parent, SYSCFG &settings, const std::string &card_root,
                           desktop::Notifier &notifier)
    : parent_(parent), model_({&settings, &card_root, &notifier, nullptr}) {}

void ConfigDialog::RunModal() {
    // The dialog is new for each run while the model stays, so the form's contents last from one
    // run to the next until InitDialog changes them.
    CKXDlgConfig dialog(parent_, model_);
    dialog.ShowModal();
}

}  // namespace player
