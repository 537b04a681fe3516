// CKXReporterDlg: TripReckoner's one dialog: the GPS folder and the output file with their
// choosers, the period pickers, the six column switches, Start and the progress bar of the files
// read. It reads the card's settings when it opens and proposes a report file on the desktop.
//
// CKXReporterDlgAutoProxy: the automation object. While one exists it keeps the application
// running, and the dialog hides instead of closing.
//
// User interface thread only.
#pragma once

#include <wx/dialog.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "cardformat/cardformat.h"
#include "desktop/carddata/card_readers.h"
#include "desktop/carddata/picked_time.h"
#include "desktop/report/report.h"
#include "platform/desktop/notifier.h"

class wxButton;
class wxCheckBox;
class wxDatePickerCtrl;
class wxGauge;
class wxTextCtrl;
class wxTimePickerCtrl;

namespace report {

inline constexpr char kReporterTitle[] = "TripReckoner";

// Control ids of the dialog.
enum ReporterControl {
    IDC_GPS_FOLDER = 1000,
    IDC_SAVE_PATH = 1001,
    IDC_CHANGE_FOLDER = 1002,
    IDC_CHANGE_SAVE_PATH = 1003,
    IDC_START_DATE = 1004,
    IDC_START_TIME = 1005,
    IDC_END_DATE = 1006,
    IDC_END_TIME = 1007,
    IDC_LATITUDE = 1008,
    IDC_LONGITUDE = 1009,
    IDC_SPEED = 1010,
    IDC_DISTANCE = 1011,
    IDC_VEHICLE = 1012,
    IDC_DRIVING_TIME = 1013,
    IDC_START = 1014,
    IDC_PROGRESS = 1015,
};

// The application's lock count: while it is above zero the program keeps running even with its
// dialog hidden; the last unlock ends a program whose dialog is hidden.
class AppLock {
  public:
    virtual ~AppLock() = default;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};

class CKXReporterDlg;

class CKXReporterDlgAutoProxy {
  public:
    // Locks the application and links to the main window when it is the dialog.
    CKXReporterDlgAutoProxy(AppLock &app, wxWindow *main_window);
    // Unlinks from the dialog and unlocks the application.
    ~CKXReporterDlgAutoProxy();
    CKXReporterDlgAutoProxy(const CKXReporterDlgAutoProxy &) = delete;
    CKXReporterDlgAutoProxy &operator=(const CKXReporterDlgAutoProxy &) = delete;

    CKXReporterDlg *m_pDialog = nullptr;

  private:
    AppLock &app_;
};

class CKXReporterDlg : public wxDialog {
  public:
    // The dialog is made and initialised (settings read, default paths) but not shown.
    CKXReporterDlg(wxWindow *parent, desktop::Notifier &notifier);
    ~CKXReporterDlg() override;

    // Start: the report of the period into the output file. Returns the report's result.
    int OnStart();
    // The output-file chooser and the folder browser.
    void OnChangeSavePath();
    void OnChangeFolder();

    // Hides the dialog while an automation object is linked, else closes it. Asked for during a
    // run, it takes effect once the run is over.
    void CloseOrHide();
    // Called once, when CloseOrHide closes the dialog: from then on the program ends.
    void SetClosingHandler(std::function<void()> closing) { closing_ = std::move(closing); }
    bool closed() const { return closed_; }
    // Whether Start's report is being made (the event loop runs only inside its progress steps).
    bool running() const { return running_; }

    void SetPeriod(const carddata::PickedTime &start, const carddata::PickedTime &end);
    void SetOutputPath(const std::string &path);
    std::string GpsFolder() const;
    std::string OutputPath() const;

    CKXReporterDlgAutoProxy *m_pAutoProxy = nullptr;

  protected:
    // The progress bar's range (files in the run) and position (files taken so far).
    virtual void SetProgressRange(int files);
    virtual void SetProgressPosition(int position);

  private:
    void BuildControls();
    void OnInitDialog();
    // Close box, Enter and Escape: CloseOrHide, except during a run, where they do nothing.
    void OnCloseRequest();
    void SetBusy(bool busy);
    void ShowProgressNow();
    StartRequest ReadRequest() const;

    desktop::Notifier &notifier_;
    carddata::CardSettings card_;
    std::optional<SYSCFG> settings_;
    std::string vehicle_text_;
    Reporter reporter_;
    bool closed_ = false;
    bool running_ = false;
    bool close_after_run_ = false;
    std::function<void()> closing_;

    wxTextCtrl *gps_folder_ = nullptr;
    wxTextCtrl *save_path_ = nullptr;
    wxDatePickerCtrl *start_date_ = nullptr;
    wxTimePickerCtrl *start_time_ = nullptr;
    wxDatePickerCtrl *end_date_ = nullptr;
    wxTimePickerCtrl *end_time_ = nullptr;
    wxCheckBox *latitude_ = nullptr;
    wxCheckBox *longitude_ = nullptr;
    wxCheckBox *speed_ = nullptr;
    wxCheckBox *distance_ = nullptr;
    wxCheckBox *vehicle_ = nullptr;
    wxCheckBox *driving_time_ = nullptr;
    wxGauge *progress_ = nullptr;
};

// The user's desktop folder as the desktop names it ($HOME/Desktop when it names none), or the
// home folder when that folder does not exist.
std::string UserDesktopFolder();

}  // namespace report
