#include "desktop/report/reporter_dlg.h"

#include <glib.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/datectrl.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timectrl.h>
#include <wx/utils.h>

#include <cstdlib>
#include <ctime>
#include <utility>

#include "cardformat/names.h"
#include "desktop/report/reporter_start.h"
#include "desktop/ui/date_pickers.h"
#include "desktop/ui/wx_support.h"

namespace report {

namespace {

constexpr int kIconResource = 128;
constexpr char kSaveFilter[] = "EXCEL Files (*.xls)|*.xls|All Files (*.*)|*.*";

wxDateTime DateTimeOf(const carddata::PickedTime &picked) {
    return wxDateTime(static_cast<wxDateTime::wxDateTime_t>(picked.day),
                      static_cast<wxDateTime::Month>(picked.month - 1), picked.year,
                      static_cast<wxDateTime::wxDateTime_t>(picked.hour),
                      static_cast<wxDateTime::wxDateTime_t>(picked.minute));
}

wxIcon ProgramIcon() {
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) {
        wxImage::AddHandler(new wxPNGHandler);
    }
    const std::string path = ui::ResourceFolder() + "/" + std::to_string(kIconResource) + ".png";
    wxIcon icon;
    wxImage image;
    if (wxFileExists(path) && image.LoadFile(path, wxBITMAP_TYPE_PNG)) {
        icon.CopyFromBitmap(wxBitmap(image));
    }
    return icon;
}

}  // namespace

std::string UserDesktopFolder() {
    const char *desktop = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
    const char *home = g_get_home_dir();
    return DesktopOrHome(desktop != nullptr ? desktop : "", home != nullptr ? home : "");
}

CKXReporterDlgAutoProxy::CKXReporterDlgAutoProxy(AppLock &app, wxWindow *main_window) : app_(app) {
    app_.Lock();
    if (auto *dialog = dynamic_cast<CKXReporterDlg *>(main_window)) {
        m_pDialog = dialog;
        dialog->m_pAutoProxy = this;
    }
}

CKXReporterDlgAutoProxy::~CKXReporterDlgAutoProxy() {
    if (m_pDialog != nullptr) {
        m_pDialog->m_pAutoProxy = nullptr;
    }
    app_.Unlock();
}

CKXReporterDlg::CKXReporterDlg(wxWindow *parent, desktop::Notifier &notifier)
    : wxDialog(parent, wxID_ANY, kReporterTitle, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxMINIMIZE_BOX),
      notifier_(notifier),
      reporter_(ReportHost{
          &notifier,
          [this] { return GpsFolder(); },
          [this] { return OutputPath(); },
          [this](int files) { SetProgressRange(files); },
          [this](int position) { SetProgressPosition(position); },
          [this](bool busy) { SetBusy(busy); },
      }) {
    BuildControls();
    OnInitDialog();
}

CKXReporterDlg::~CKXReporterDlg() {
    if (m_pAutoProxy != nullptr) {
        m_pAutoProxy->m_pDialog = nullptr;
    }
}

void CKXReporterDlg::BuildControls() {
    auto *top = new wxBoxSizer(wxVERTICAL);
    constexpr int kGap = 6;

    auto *path = new wxStaticBoxSizer(wxVERTICAL, this, "[ Path ]");
    auto *paths = new wxFlexGridSizer(3, kGap, kGap);
    paths->AddGrowableCol(1);
    gps_folder_ = new wxTextCtrl(path->GetStaticBox(), IDC_GPS_FOLDER, "", wxDefaultPosition,
                                 wxSize(360, -1));
    save_path_ =
        new wxTextCtrl(path->GetStaticBox(), IDC_SAVE_PATH, "", wxDefaultPosition, wxSize(360, -1));
    auto *change_folder = new wxButton(path->GetStaticBox(), IDC_CHANGE_FOLDER, "Change");
    auto *change_save = new wxButton(path->GetStaticBox(), IDC_CHANGE_SAVE_PATH, "Change");
    paths->Add(new wxStaticText(path->GetStaticBox(), wxID_ANY, "GPS folder :"), 0,
               wxALIGN_CENTER_VERTICAL);
    paths->Add(gps_folder_, 1, wxEXPAND);
    paths->Add(change_folder);
    paths->Add(new wxStaticText(path->GetStaticBox(), wxID_ANY, "save folder :"), 0,
               wxALIGN_CENTER_VERTICAL);
    paths->Add(save_path_, 1, wxEXPAND);
    paths->Add(change_save);
    path->Add(paths, 1, wxEXPAND | wxALL, kGap);
    top->Add(path, 0, wxEXPAND | wxALL, kGap);

    // The pickers hold the present date and time when the dialog opens.
    const wxDateTime now = wxDateTime::Now();
    auto *period = new wxStaticBoxSizer(wxVERTICAL, this, "[ Period ]");
    auto *periods = new wxFlexGridSizer(3, kGap, kGap);
    wxWindow *period_box = period->GetStaticBox();
    start_date_ = new wxDatePickerCtrl(period_box, IDC_START_DATE, now);
    start_time_ = new wxTimePickerCtrl(period_box, IDC_START_TIME, now);
    end_date_ = new wxDatePickerCtrl(period_box, IDC_END_DATE, now);
    end_time_ = new wxTimePickerCtrl(period_box, IDC_END_TIME, now);
    periods->Add(new wxStaticText(period_box, wxID_ANY, "Start :"), 0, wxALIGN_CENTER_VERTICAL);
    periods->Add(start_date_);
    periods->Add(start_time_);
    periods->Add(new wxStaticText(period_box, wxID_ANY, "End :"), 0, wxALIGN_CENTER_VERTICAL);
    periods->Add(end_date_);
    periods->Add(end_time_);
    period->Add(periods, 0, wxALL, kGap);
    top->Add(period, 0, wxEXPAND | wxLEFT | wxRIGHT, kGap);

    auto *data = new wxStaticBoxSizer(wxVERTICAL, this, "[ Data ]");
    auto *boxes = new wxGridSizer(3, kGap, kGap * 2);
    wxWindow *data_box = data->GetStaticBox();
    auto check = [&](int id, const char *text) {
        auto *box = new wxCheckBox(data_box, id, text);
        box->SetValue(true);
        boxes->Add(box);
        return box;
    };
    latitude_ = check(IDC_LATITUDE, "latitude");
    longitude_ = check(IDC_LONGITUDE, "longitude");
    speed_ = check(IDC_SPEED, "speed");
    distance_ = check(IDC_DISTANCE, "driving distance");
    vehicle_ = check(IDC_VEHICLE, "vehicle information");
    driving_time_ = check(IDC_DRIVING_TIME, "driving time");
    data->Add(boxes, 0, wxALL, kGap);
    top->Add(data, 0, wxEXPAND | wxALL, kGap);

    auto *bottom = new wxBoxSizer(wxHORIZONTAL);
    progress_ = new wxGauge(this, IDC_PROGRESS, 100, wxDefaultPosition, wxSize(-1, 20));
    auto *start = new wxButton(this, IDC_START, "Start");
    bottom->Add(progress_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, kGap);
    bottom->Add(start);
    top->Add(bottom, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, kGap);
    SetSizerAndFit(top);

    change_folder->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { OnChangeFolder(); });
    change_save->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { OnChangeSavePath(); });
    start->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { OnStart(); });
    // Escape, Enter (unless a button has the focus: it presses that button) and the close box.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent &event) {
        const int key = event.GetKeyCode();
        const bool enter = key == WXK_RETURN || key == WXK_NUMPAD_ENTER;
        if (key == WXK_ESCAPE || (enter && dynamic_cast<wxButton *>(FindFocus()) == nullptr)) {
            OnCloseRequest();
            return;
        }
        event.Skip();
    });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent &event) {
        if (running_ && event.CanVeto()) {
            event.Veto();
        }
        OnCloseRequest();
    });
    ui::EnableClientDrag(*this);
}

void CKXReporterDlg::OnInitDialog() {
    SetIcon(ProgramIcon());
    carddata::ConfigReaderOptions options;
    options.invalid_size_text = carddata::kReporterInvalidCfgText;
    if (carddata::ReadDeviceConfig(card_, notifier_, nullptr, options) == 0) {
        return;  // no card: both path edits stay empty
    }
    settings_ = card_.cfg;
    vehicle_text_ = carddata::VehicleText(card_.cfg);
    save_path_->ChangeValue(wxString::FromUTF8(
        DefaultReportName(UserDesktopFolder(), vehicle_text_, FormatDateYmd(std::time(nullptr)))));
    gps_folder_->ChangeValue(
        wxString::FromUTF8(carddata::JoinPath(card_.card_folder, cardformat::kGpsDir)));
}

void CKXReporterDlg::OnCloseRequest() {
    // The user's close during a run is refused, as a disabled window refuses it; the run's own
    // steps still draw the bar and answer the bus.
    if (!running_) {
        CloseOrHide();
    }
}

void CKXReporterDlg::CloseOrHide() {
    if (running_) {
        // The run's code still uses the dialog and its report must be written whole: the end the
        // program decided on (the last automation reference given back) waits for it.
        close_after_run_ = true;
        return;
    }
    if (m_pAutoProxy != nullptr) {
        Hide();
        return;
    }
    if (!closed_) {
        closed_ = true;
        if (closing_) {
            closing_();
        }
        Hide();
        Destroy();
        // The window goes at the next idle time; a close asked for by the bus (not by a window
        // event) must wake the idle processing itself.
        wxWakeUpIdle();
    }
}

int CKXReporterDlg::OnStart() {
    running_ = true;
    const int result = reporter_.OnStart(ReadRequest());
    running_ = false;
    if (std::exchange(close_after_run_, false)) {
        CloseOrHide();
    }
    return result;
}

StartRequest CKXReporterDlg::ReadRequest() const {
    StartRequest request;
    request.start = ui::PickedTimeOf(*start_date_, *start_time_);
    request.end = ui::PickedTimeOf(*end_date_, *end_time_);
    request.columns.latitude = latitude_->GetValue();
    request.columns.longitude = longitude_->GetValue();
    request.columns.speed = speed_->GetValue();
    request.columns.distance = distance_->GetValue();
    request.columns.driving_time = driving_time_->GetValue();
    request.columns.vehicle = vehicle_->GetValue();
    request.vehicle_text = vehicle_text_;
    request.settings = settings_;
    return request;
}

void CKXReporterDlg::OnChangeSavePath() {
    // No initial name: the chooser would take a pattern for a literal name.
    wxFileDialog chooser(this, "Save As", "", "", kSaveFilter, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (chooser.ShowModal() != wxID_OK) {
        return;
    }
    const std::string typed = chooser.GetPath().utf8_string();
    const std::string path = WithReportExtension(typed);
    if (!ui::MayReplaceWithEnding(this, typed, path, kReporterTitle)) {
        return;
    }
    save_path_->ChangeValue(wxString::FromUTF8(path));
}

void CKXReporterDlg::OnChangeFolder() {
    if (auto chosen = ui::BrowseForFolder(this, kReporterTitle, card_.card_folder)) {
        card_.card_folder = *chosen;
    }
    gps_folder_->ChangeValue(wxString::FromUTF8(card_.card_folder));
}

void CKXReporterDlg::SetPeriod(const carddata::PickedTime &start, const carddata::PickedTime &end) {
    start_date_->SetValue(DateTimeOf(start));
    start_time_->SetValue(DateTimeOf(start));
    end_date_->SetValue(DateTimeOf(end));
    end_time_->SetValue(DateTimeOf(end));
}

void CKXReporterDlg::SetOutputPath(const std::string &path) {
    save_path_->ChangeValue(wxString::FromUTF8(path));
}

std::string CKXReporterDlg::GpsFolder() const {
    return gps_folder_->GetValue().utf8_string();
}

std::string CKXReporterDlg::OutputPath() const {
    return save_path_->GetValue().utf8_string();
}

// The report runs on this thread without returning to the event loop: the bar's drawing is
// let through at once, so the screen follows the files as they are read. Input is taken too
// (the disabled controls and the refused close requests make nothing of it) rather than kept
// for after the run, where an Escape pressed during the run would still close the dialog.
void CKXReporterDlg::SetProgressRange(int files) {
    if (files > 0) {
        progress_->SetRange(files);
        ShowProgressNow();
    }
}

void CKXReporterDlg::SetProgressPosition(int position) {
    progress_->SetValue(position);
    ShowProgressNow();
}

void CKXReporterDlg::ShowProgressNow() {
    progress_->Update();
    if (wxEventLoopBase *loop = wxEventLoopBase::GetActive()) {
        loop->YieldFor(wxEVT_CATEGORY_UI | wxEVT_CATEGORY_USER_INPUT);
    }
}

// The controls take no input during a run. The dialog itself and the progress bar stay enabled:
// the toolkit draws a disabled bar without its fill, and disabling the dialog disables every
// control in it.
void CKXReporterDlg::SetBusy(bool busy) {
    for (wxWindow *child : GetChildren()) {
        if (child != progress_) {
            child->Enable(!busy);
        }
    }
    if (busy) {
        wxBeginBusyCursor();
    } else if (wxIsBusy()) {
        wxEndBusyCursor();
    }
}

}  // namespace report
