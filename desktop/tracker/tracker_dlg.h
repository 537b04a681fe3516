// CKXTrackerDlg: ZRTracker's main window. The control rows across its top choose the period,
// the marker interval and the card; the browser below them shows the start page and the map of
// the markers from the local server; a click on a marker opens the popup player. Also the notice
// CDlgMsg and the About box.
//
// User interface thread only. The server thread shares only its run flag and the page files.
#pragma once

#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

#include <functional>
#include <memory>
#include <string>

#include "desktop/carddata/card_readers.h"
#include "desktop/tracker/http_server.h"
#include "desktop/tracker/marker_file.h"
#include "desktop/tracker/tracker_settings.h"
#include "desktop/ui/ie_map.h"
#include "platform/desktop/notifier.h"

class wxChoice;
class wxDatePickerCtrl;
class wxTextCtrl;
class wxTimePickerCtrl;
class wxStaticText;

namespace tracker {

inline constexpr char kDialogTitle[] = "ZRTracker2ch";
inline constexpr char kNoServerText[] = "The local map server could not be started.";
inline constexpr char kNoticeText[] =
    "Map pointing may delay due to data processing time when short intervals set.";
inline constexpr char kIntegerPrompt[] = "Please enter an integer.";
inline constexpr int kServerWaitMs = 5000;

// The marker interval's items and their seconds.
struct IntervalItem {
    const char *text;
    int seconds;
};
inline constexpr IntervalItem kIntervalItems[] = {
    {"  1 sec. ", 1},  {"  5 sec. ", 5},  {" 10 sec. ", 10}, {" 15 sec. ", 15},
    {" 30 sec. ", 30}, {" 45 sec. ", 45}, {" 60 sec. ", 60},
};
inline constexpr int kDefaultIntervalItem = 5;

// The notice before a marker file is built.
class CDlgMsg : public wxDialog {
  public:
    explicit CDlgMsg(wxWindow *parent);
};

// The About box.
class CAboutDlg : public wxDialog {
  public:
    explicit CAboutDlg(wxWindow *parent);
};

class CKXTrackerDlg : public wxDialog {
  public:
    // Control ids of the template.
    enum : int {
        kIdBrowser = 1000,
        kIdStartDate = 1003,
        kIdStartTime = 1004,
        kIdEndDate = 1005,
        kIdEndTime = 1006,
        kIdStart = 1007,
        kIdVehicle = 1008,
        kIdInterval = 1011,
        kIdFolder = 1015,
        kIdOpen = 1016,
        kIdLoadSd = 1017,
        kIdOverSpeed = 1023,
        kIdUnit = 1024,
        kIdAbout = 16,
    };

    // What an unattended marker run does instead of the user.
    struct MarkerRequest {
        carddata::PickedTime from;
        carddata::PickedTime to;
        std::string keep;  // where kx.xml is copied before closing; empty: nowhere
    };

    CKXTrackerDlg(desktop::Notifier &notifier, const TrackerSettings &settings);
    ~CKXTrackerDlg() override;

    // Runs START for the period without the notice once the dialog is up, waits for the map
    // page, prints the marker count and file, and closes two seconds later (at once when there
    // is no map); the exit status goes to *status.
    void RunMarkers(MarkerRequest request, int *status);

  private:
    void OnInitDialog();
    void CreateControls();
    void ReadTheCard();
    void LoadSd();
    void Start(bool with_notice);
    void Open();
    void OnNavigating(const std::string &address, bool *allow);
    void Navigate(const std::string &url);
    void BrowserReady();
    void EndBusy();
    void SetBusy(bool busy);
    void OnSize(wxSizeEvent &event);
    void OnContextMenu(wxMouseEvent &event);
    void MarkersDone(bool loaded);

    desktop::Notifier &notifier_;
    TrackerSettings settings_;
    carddata::CardSettings card_;
    carddata::RecordingIndex index_;
    carddata::GpsLogLoader loader_;
    http::LocalHttpServer server_;
    PageHost host_;
    std::string program_folder_;
    int over_speed_ = 80;
    int interval_ = 0;
    bool busy_ = false;

    ui::CIe_map *browser_ = nullptr;
    // The browser has finished loading its first, empty page; until then the last address
    // asked for waits.
    bool browser_ready_ = false;
    std::string pending_url_;
    wxDatePickerCtrl *start_date_ = nullptr;
    wxTimePickerCtrl *start_time_ = nullptr;
    wxDatePickerCtrl *end_date_ = nullptr;
    wxTimePickerCtrl *end_time_ = nullptr;
    wxTextCtrl *vehicle_ = nullptr;
    wxChoice *interval_box_ = nullptr;
    wxTextCtrl *folder_ = nullptr;
    wxTextCtrl *over_speed_edit_ = nullptr;
    wxStaticText *unit_ = nullptr;

    // An unattended marker run in progress.
    std::unique_ptr<MarkerRequest> markers_;
    int *markers_status_ = nullptr;
    bool map_navigated_ = false;
    bool markers_finished_ = false;
    wxTimer map_timer_;
    wxTimer close_timer_;

    // The browser does not redraw on its own what a window over it covered: the window repaints
    // whenever a modal dialog run over it (a box, the notice, the popup player) has closed.
    class RepaintAfterDialogs final : public wxModalDialogHook {
      public:
        explicit RepaintAfterDialogs(wxWindow &window) : window_(window) {}

      protected:
        int Enter(wxDialog *) override { return wxID_NONE; }
        void Exit(wxDialog *dialog) override {
            if (dialog != &window_) {
                window_.Refresh();
            }
        }

      private:
        wxWindow &window_;
    };
    RepaintAfterDialogs repaint_after_dialogs_{*this};
};

}  // namespace tracker
