/*
 * Runs the tracker's main window: a row of controls above a browser that shows pages from a local
 * server. OnInitDialog reads the card, starts the server and writes the start page; Start turns
 * the controls into a MarkerRun and hands it to BuildMapPage, which calls back through host_ to
 * navigate and to set the busy state. The browser's callbacks end that state, release a held
 * address and turn "play:" addresses into the video popup. RunMarkers drives the same path
 * unattended, and MarkersDone reports its outcome and closes the dialog.
 */
#include "desktop/tracker/tracker_dlg.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/datectrl.h>
#include <wx/icon.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timectrl.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "desktop/tracker/dialog_video.h"
#include "desktop/tracker/popup_rules.h"
#include "desktop/ui/date_pickers.h"
#include "desktop/ui/wx_support.h"

namespace tracker {

namespace {

// The control rows take the top of the window; the browser fills the rest.
constexpr int kBrowserTop = 80;
// In a client area smaller than this, OnSize leaves the browser at its last size.
constexpr int kMinWidthForLayout = 640;
constexpr int kMinHeightForLayout = 480;
const wxSize kInitialSize{1280, 860};
constexpr int kGroupTop = 2;
constexpr int kGroupHeight = 76;
constexpr int kControlTop = 28;
constexpr int kGap = 6;
constexpr int kGroupPad = 8;
// How long an unattended marker run waits for the map page, and how long it keeps the map on
// the screen after it printed the count (so a caller can picture it) before it closes.
constexpr int kMapWaitMs = 30000;
constexpr int kMapShownMs = 2000;
constexpr char kAboutItemText[] = "ZRTracker 정보(&A)...";
constexpr char kAboutTitle[] = "ZRTracker2ch Information";
constexpr char kAboutText[] = "ZRTracker Ver 2.02.23";
constexpr char kConfirmText[] = "Confirm";
constexpr char kMapNotLoadedText[] = "The map page did not load.";
constexpr int kIconId = 128;

// Without the picture file the icon stays invalid, so callers test IsOk() before they use it.
wxIcon ProgramIcon() {
    wxIcon icon;
    const std::string path = ui::ResourceFolder() + "/" + std::to_string(kIconId) + ".png";
    if (std::filesystem::exists(path)) {
        icon.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
    }
    return icon;
}

// Places controls left to right inside group boxes along the top of a window.
class RowLayout {
  public:
    explicit RowLayout(wxWindow *parent) : parent_(parent), x_(kGap) {}

    // The box is made before its controls, as wxWidgets expects of a static box, and gets its real
    // width only in EndGroup, when the controls' widths are known. So each group must be ended
    // before the next begins.
    void BeginGroup(const char *title) {
        group_ = new wxStaticBox(parent_, wxID_ANY, title, wxPoint(x_, kGroupTop));
        group_x_ = x_;
        x_ += kGroupPad;
    }
    // Puts a control at the next place, at its best size unless a width is given.
    template <class Control>
    Control *Add(Control *control, int width = -1) {
        wxSize size = control->GetBestSize();
        if (width > 0) {
            size.x = width;
        }
        // Centres the control in the space under the title: at 24 high, (76 - 28 - 24) / 2 = 12,
        // so the top is 28 + 12 - 2 = 38. One of 48 or more starts at 26.
        const int top = kControlTop + std::max(0, (kGroupHeight - kControlTop - size.y) / 2) - 2;
        control->SetSize(x_, std::max(kControlTop - 6, top), size.x, size.y);
        x_ += size.x + kGap;
        return control;
    }
    void EndGroup() {
        // The last Add left a gap of 6 behind its control; 2 more make it the padding of 8. A
        // group begun at 6 with one control 50 wide ends at 6 + 8 + 50 + 8 = 72, and the next
        // group starts at 78.
        x_ += kGroupPad - kGap;
        group_->SetSize(group_x_, kGroupTop, x_ - group_x_, kGroupHeight);
        x_ += kGap;
    }
    // Leaves room for a control placed by hand.
    void Skip(int width) { x_ += width + kGap; }
    int right() const { return x_; }

  private:
    wxWindow *parent_;
    wxStaticBox *group_ = nullptr;
    int group_x_ = 0;
    int x_;
};

// A file that cannot be opened reads as empty text, which CountMarkers counts as 0.
std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

int CountMarkers(const std::string &xml) {
    int count = 0;
    // The space after the name keeps the enclosing "<markers>" from being counted.
    for (size_t at = xml.find("<marker "); at != std::string::npos;
         at = xml.find("<marker ", at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace

CDlgMsg::CDlgMsg(wxWindow *parent) : wxDialog(parent, wxID_ANY, kDialogTitle) {
    auto *sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, kNoticeText), 0, wxALL, 16);
    auto *confirm = new wxButton(this, wxID_OK, kConfirmText);
    confirm->SetDefault();
    sizer->Add(confirm, 0, wxALIGN_CENTRE | wxBOTTOM, 12);
    SetSizerAndFit(sizer);
    // There is no cancel button, so Escape is made to answer as the confirm button does.
    SetEscapeId(wxID_OK);
    confirm->SetFocus();
    CentreOnParent();
}

CAboutDlg::CAboutDlg(wxWindow *parent) : wxDialog(parent, wxID_ANY, kAboutTitle) {
    auto *sizer = new wxBoxSizer(wxVERTICAL);
    auto *row = new wxBoxSizer(wxHORIZONTAL);
    const wxIcon icon = ProgramIcon();
    // The picture is optional; the text moves to the left without it.
    if (icon.IsOk()) {
        row->Add(new wxStaticBitmap(this, wxID_ANY, icon), 0, wxALL, 12);
    }
    row->Add(new wxStaticText(this, wxID_ANY, kAboutText), 0, wxALIGN_CENTRE_VERTICAL | wxALL, 12);
    sizer->Add(row);
    auto *confirm = new wxButton(this, wxID_OK, kConfirmText);
    confirm->SetDefault();
    sizer->Add(confirm, 0, wxALIGN_CENTRE | wxBOTTOM, 12);
    SetSizerAndFit(sizer);
    CentreOnParent();
}

// The loader gets the folder through a callback that reads card_ at the time of the call, so a
// folder picked later in Open is seen without telling the loader. host_ must be filled before
// OnInitDialog, which writes the start page through it.
CKXTrackerDlg::CKXTrackerDlg(desktop::Notifier &notifier, const TrackerSettings &settings)
    : wxDialog(nullptr, wxID_ANY, kDialogTitle, wxDefaultPosition, kInitialSize,
               wxDEFAULT_DIALOG_STYLE | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxRESIZE_BORDER),
      notifier_(notifier),
      settings_(settings),
      loader_(notifier, {.folder = [this] { return card_.card_folder; }}),
      program_folder_(ProgramFolder()) {
    host_.notifier = &notifier_;
    host_.navigate = [this](const std::string &url) {
        // Once a map address has been seen the flag stays set whatever is opened next; Start
        // clears it before each run, and RunMarkers reads it to learn whether the run got as far
        // as the map.
        map_navigated_ = map_navigated_ || url.find("tracker.html") != std::string::npos;
        Navigate(url);
    };
    host_.set_busy = [this](bool busy) { SetBusy(busy); };
    host_.program_folder = program_folder_;
    host_.connection_address = settings_.connection_address;
    host_.picture_address = settings_.picture_address;
    CreateControls();
    Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent &) { OnInitDialog(); });
    Bind(wxEVT_SIZE, &CKXTrackerDlg::OnSize, this);
    Bind(wxEVT_RIGHT_UP, &CKXTrackerDlg::OnContextMenu, this);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent &) { Start(true); }, kIdStart);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent &) { Open(); }, kIdOpen);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent &) { LoadSd(); }, kIdLoadSd);
    ui::EnableClientDrag(*this);
    repaint_after_dialogs_.Register();
    Centre();
}

// wxWidgets counts busy-cursor calls for the whole program, so one still open here has to be
// closed or the wait cursor would outlive the dialog.
CKXTrackerDlg::~CKXTrackerDlg() {
    if (busy_) {
        wxEndBusyCursor();
    }
    loader_.Release();
    http::ShutdownLocalServer(server_, program_folder_, settings_.picture_address);
}

void CKXTrackerDlg::CreateControls() {
    const wxDateTime now = wxDateTime::Now();
    RowLayout row(this);
    row.BeginGroup("[ Tracking Period ]");
    row.Add(new wxStaticText(this, wxID_ANY, "FROM:"));
    start_date_ = row.Add(new wxDatePickerCtrl(this, kIdStartDate, now));
    start_time_ = row.Add(new wxTimePickerCtrl(this, kIdStartTime, now));
    row.Add(new wxStaticText(this, wxID_ANY, "TO :"));
    end_date_ = row.Add(new wxDatePickerCtrl(this, kIdEndDate, now));
    end_time_ = row.Add(new wxTimePickerCtrl(this, kIdEndTime, now));
    row.EndGroup();
    constexpr int kStartWidth = 80;
    // The button stands between two groups and is taller than a row control, so it is placed by
    // hand and the row is then moved past it.
    auto *start = new wxButton(this, kIdStart, "START");
    start->SetSize(row.right(), kGroupTop + 8, kStartWidth, kGroupHeight - 10);
    row.Skip(kStartWidth);

    row.BeginGroup("[ Car Information ]");
    vehicle_ = row.Add(
        new wxTextCtrl(this, kIdVehicle, "", wxDefaultPosition, wxDefaultSize, wxTE_READONLY), 130);
    row.EndGroup();

    row.BeginGroup("[ Accuracy ]");
    interval_box_ = row.Add(new wxChoice(this, kIdInterval));
    for (const IntervalItem &item : kIntervalItems) {
        interval_box_->Append(item.text);
    }
    // The same item is chosen again in OnInitDialog, where interval_ is set to match it.
    interval_box_->SetSelection(kDefaultIntervalItem);
    interval_box_->SetSize(interval_box_->GetBestSize());
    row.EndGroup();

    row.BeginGroup("[ Overspeed filter ]");
    over_speed_edit_ = row.Add(new wxTextCtrl(this, kIdOverSpeed, "80"), 56);
    unit_ = row.Add(new wxStaticText(this, kIdUnit, "mile/h"));
    row.EndGroup();

    row.BeginGroup("[ Open Directory ]");
    folder_ = row.Add(
        new wxTextCtrl(this, kIdFolder, "", wxDefaultPosition, wxDefaultSize, wxTE_READONLY), 200);
    row.Add(new wxButton(this, kIdOpen, "OPEN"));
    row.Add(new wxButton(this, kIdLoadSd, "Load SD"));
    row.EndGroup();
    // The window is widened when the row needs more than the initial 1280.
    SetClientSize(std::max(row.right(), kInitialSize.x), kInitialSize.y);
    // Group boxes and labels are part of the window's free area, as clicks pass through them.
    for (wxWindow *child : GetChildren()) {
        if (wxDynamicCast(child, wxStaticBox) != nullptr ||
            wxDynamicCast(child, wxStaticText) != nullptr) {
            child->Bind(wxEVT_RIGHT_UP, [this, child](wxMouseEvent &event) {
                wxMouseEvent own(event);
                // The event's position is relative to the child, while OnContextMenu opens the
                // menu in the dialog's coordinates. A click at (3, 4) in a label whose client area
                // begins at (14, 38) becomes (17, 42).
                own.SetPosition(ScreenToClient(child->ClientToScreen(event.GetPosition())));
                OnContextMenu(own);
            });
        }
    }

    browser_ = new ui::CIe_map();
    const wxSize client = GetClientSize();
    if (!browser_->Create(this, kIdBrowser, wxPoint(0, kBrowserTop),
                          wxSize(client.x, client.y - kBrowserTop))) {
        // A null browser_ marks the failed creation from here on; Navigate and OnSize test for it.
        browser_->Destroy();
        browser_ = nullptr;
        return;
    }
    browser_->on_navigating = [this](const std::string &address) {
        bool allow = true;
        OnNavigating(address, &allow);
        return allow;
    };
    // Every page that loads comes through here, the first empty one and the start page too, so the
    // address is tested before an unattended run is called done. markers_ is set only for such a
    // run.
    browser_->on_loaded = [this](const std::string &address) {
        BrowserReady();
        EndBusy();
        if (markers_ && address.find("tracker.html") != std::string::npos) {
            MarkersDone(true);
        }
    };
    // A failed load also makes the browser ready and ends the busy state; otherwise a held address
    // would never be opened and the dialog would stay disabled.
    browser_->on_error = [this](const std::string &address, const std::string &) {
        BrowserReady();
        EndBusy();
        if (markers_ && address.find("tracker.html") != std::string::npos) {
            MarkersDone(false);
        }
    };
}

void CKXTrackerDlg::Navigate(const std::string &url) {
    if (browser_ == nullptr) {
        return;
    }
    // A navigation asked for while the browser still loads its first, empty page could be
    // overtaken by that load: it waits for the browser to be ready.
    if (!browser_ready_) {
        // There is room for one address: a later request replaces the one waiting, so the browser
        // goes to the newest.
        pending_url_ = url;
        return;
    }
    browser_->Navigate(url);
}

// The first load or error makes the browser ready for good; later calls return at once.
void CKXTrackerDlg::BrowserReady() {
    if (browser_ready_) {
        return;
    }
    browser_ready_ = true;
    if (!pending_url_.empty()) {
        // The held address is emptied before the navigation starts, so nothing that the navigation
        // sets off can find it still waiting.
        browser_->Navigate(std::exchange(pending_url_, {}));
    }
}

void CKXTrackerDlg::OnInitDialog() {
    const wxIcon icon = ProgramIcon();
    if (icon.IsOk()) {
        SetIcon(icon);
    }
    ReadTheCard();
    interval_box_->SetSelection(kDefaultIntervalItem);
    interval_ = kIntervalItems[kDefaultIntervalItem].seconds;
    // The server runs before the start page is written: the page's address carries its port.
    if (!server_.started()) {
        http::ServerOptions options;
        options.folder = program_folder_;
        options.fixed_port = settings_.server_port;
        options.notifier = &notifier_;
        server_.Start(options);
    }
    server_.WaitListening(kServerWaitMs);
    // The server's own port is used when it runs, as it may differ from the one in the settings.
    // Otherwise the configured or standard port goes into the address, the user is told, and the
    // start page is still written.
    if (server_.run_flag() == 1) {
        host_.server_port = server_.port();
    } else {
        host_.server_port = settings_.server_port.value_or(http::kStandardPort);
        notifier_.show(kNoServerText);
    }
    WriteStartPage(host_);
}

// Only a result of 1 leads to reading the card's recordings and changing the vehicle text. The
// unit, folder and overspeed fields are refreshed either way, from whatever card_ and over_speed_
// then hold.
void CKXTrackerDlg::ReadTheCard() {
    if (carddata::ReadDeviceConfig(card_, notifier_, &over_speed_) == 1) {
        carddata::ReadCard(card_, index_, [this](bool busy) { SetBusy(busy); });
        vehicle_->ChangeValue(wxString::FromUTF8(carddata::VehicleText(card_.cfg)));
    }
    unit_->SetLabel(card_.cfg.unitType == 0 ? "Km/h" : "mile/h");
    folder_->ChangeValue(wxString::FromUTF8(card_.card_folder));
    over_speed_edit_->ChangeValue(std::to_string(over_speed_));
}

// The start page is written again with the port that OnInitDialog put into host_; the server
// itself is not restarted.
void CKXTrackerDlg::LoadSd() {
    ReadTheCard();
    interval_ = kIntervalItems[kDefaultIntervalItem].seconds;
    WriteStartPage(host_);
    loader_.Release();
}

void CKXTrackerDlg::Start(bool with_notice) {
    const std::string text = over_speed_edit_->GetValue().utf8_string();
    char *end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // The whole text must be a decimal number that fits 32 bits: "80" passes, "80x" stops at the
    // 'x' and is refused. A refused text shows the prompt, and the run goes on with the earlier
    // over_speed_.
    if (text.empty() || end == nullptr || *end != '\0' || value < INT32_MIN || value > INT32_MAX) {
        notifier_.show(kIntegerPrompt);
    } else {
        over_speed_ = static_cast<int>(value);
    }
    MarkerRun run;
    run.period_start = carddata::PeriodBound(ui::PickedTimeOf(*start_date_, *start_time_));
    run.period_end = carddata::PeriodBound(ui::PickedTimeOf(*end_date_, *end_time_));
    const int item = interval_box_->GetSelection();
    // With nothing selected the index is negative, and the interval last used is kept.
    if (item >= 0 && item < static_cast<int>(std::size(kIntervalItems))) {
        interval_ = kIntervalItems[item].seconds;
    }
    run.interval = static_cast<uint32_t>(interval_);
    run.over_speed = over_speed_;
    run.miles = card_.cfg.unitType != 0;
    // Nothing in this method ends the busy state: BuildMapPage does so when it fails, and the
    // browser's load or error callback does after a navigation.
    SetBusy(true);
    // ShowModal returns only when the notice is confirmed, so the run waits for the user. An
    // unattended run passes false, as nobody is there to confirm.
    if (with_notice) {
        CDlgMsg notice(this);
        notice.ShowModal();
    }
    map_navigated_ = false;
    BuildMapPage(host_, run, loader_, index_);
}

// Cancelling the folder dialog keeps the present folder. No card is read here; LoadSd does that.
void CKXTrackerDlg::Open() {
    if (const auto chosen = ui::BrowseForFolder(this, "ZRTracker", card_.card_folder)) {
        card_.card_folder = *chosen;
    }
    folder_->ChangeValue(wxString::FromUTF8(card_.card_folder));
}

void CKXTrackerDlg::OnNavigating(const std::string &address, bool *allow) {
    // The prefix is looked for anywhere in the address, while PlayTarget wants it at the start. So
    // "xplay:a" is stopped here too, but opens nothing.
    if (address.find(kPlayPrefix) == std::string::npos) {
        return;
    }
    *allow = false;
    const auto target = PlayTarget(address, index_);
    if (!target) {
        return;
    }
    // The popup runs after the browser has its answer, outside its navigation callback.
    CallAfter([this, path = *target] {
        CDialogVIDEO popup(this, notifier_, path);
        popup.ShowModal();
    });
}

// Repeated calls with the same state do nothing. This keeps the begin and end cursor calls in
// pairs, which matters because EndBusy runs on every page load, whether or not a run was under
// way.
void CKXTrackerDlg::SetBusy(bool busy) {
    if (busy == busy_) {
        return;
    }
    busy_ = busy;
    if (busy) {
        wxBeginBusyCursor();
    } else {
        wxEndBusyCursor();
    }
    Enable(!busy);
}

void CKXTrackerDlg::EndBusy() {
    SetBusy(false);
}

void CKXTrackerDlg::OnSize(wxSizeEvent &event) {
    const wxSize client = GetClientSize();
    if (browser_ != nullptr && client.x >= kMinWidthForLayout && client.y >= kMinHeightForLayout) {
        // The browser takes what the control rows leave: a client area of 1280 by 860 gives it
        // 1280 by 780.
        browser_->SetSize(0, kBrowserTop, client.x, client.y - kBrowserTop);
    }
    // Lets wxWidgets carry on with its own handling of the size change.
    event.Skip();
}

void CKXTrackerDlg::OnContextMenu(wxMouseEvent &event) {
    wxMenu menu;
    menu.Append(kIdAbout, wxString::FromUTF8(kAboutItemText));
    // The box opens once the menu has closed and its place been repainted.
    menu.Bind(
        wxEVT_MENU,
        [this](wxCommandEvent &) {
            CallAfter([this] {
                CAboutDlg about(this);
                about.ShowModal();
            });
        },
        kIdAbout);
    PopupMenu(&menu, event.GetPosition());
    // The browser does not redraw on its own what the menu covered: once the menu is gone, the
    // whole window repaints.
    Refresh();
}

void CKXTrackerDlg::RunMarkers(MarkerRequest request, int *status) {
    markers_ = std::make_unique<MarkerRequest>(std::move(request));
    // The caller's status must stay alive until the dialog closes, since MarkersDone writes it. It
    // starts as 1, so a dialog closed before the map has loaded counts as failed.
    markers_status_ = status;
    *status = 1;
    // The work is queued for the event loop, so RunMarkers returns before the run starts. The
    // months are reduced by one because wxDateTime counts from 0: month 3 becomes 2, March.
    CallAfter([this] {
        start_date_->SetValue(wxDateTime(static_cast<wxDateTime::wxDateTime_t>(markers_->from.day),
                                         static_cast<wxDateTime::Month>(markers_->from.month - 1),
                                         markers_->from.year));
        start_time_->SetTime(markers_->from.hour, markers_->from.minute, 0);
        end_date_->SetValue(wxDateTime(static_cast<wxDateTime::wxDateTime_t>(markers_->to.day),
                                       static_cast<wxDateTime::Month>(markers_->to.month - 1),
                                       markers_->to.year));
        end_time_->SetTime(markers_->to.hour, markers_->to.minute, 0);
        Start(false);
        if (!map_navigated_) {
            // The core has said why (no connection, no logs, no markers).
            MarkersDone(false);
            return;
        }
        // Covers a map page that reports neither a load nor an error. The timer is not stopped
        // when the run finishes, so it checks the flag before it complains.
        map_timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent &) {
            if (!markers_finished_) {
                notifier_.show(kMapNotLoadedText);
                MarkersDone(false);
            }
        });
        map_timer_.StartOnce(kMapWaitMs);
    });
}

void CKXTrackerDlg::MarkersDone(bool loaded) {
    // The first outcome counts. A later load, error or timeout of the same page changes neither
    // the status nor the closing.
    if (markers_finished_) {
        return;
    }
    markers_finished_ = true;
    if (loaded) {
        const std::string marker_file = carddata::JoinPath(program_folder_, kMarkerFile);
        // The count is taken from the file itself, so it tells what was really written for the
        // page.
        std::printf("markers: %d\n", CountMarkers(ReadFile(marker_file)));
        std::printf("marker file: %s\n", marker_file.c_str());
        // Output to a pipe is usually held back; flushing lets the caller read the count while the
        // map is still on the screen.
        std::fflush(stdout);
        *markers_status_ = 0;
        close_timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent &) { EndModal(wxID_OK); });
        if (!markers_->keep.empty()) {
            std::error_code error;
            std::filesystem::copy_file(marker_file, markers_->keep,
                                       std::filesystem::copy_options::overwrite_existing, error);
            // The copy is made with an error code, so a failure throws nothing: it is shown, turns
            // the status back to 1, and the dialog still closes after the same delay.
            if (error) {
                notifier_.show(carddata::WithText(carddata::kCreateFailedText, error.message()));
                *markers_status_ = 1;
            }
        }
        close_timer_.StartOnce(kMapShownMs);
        return;
    }
    // This may be running inside a browser callback, so the closing is queued until that has
    // returned. The status keeps the 1 it was given in RunMarkers.
    CallAfter([this] { EndModal(wxID_OK); });
}

}  // namespace tracker
