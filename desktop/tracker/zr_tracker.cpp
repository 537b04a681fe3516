// ZRTracker's application object: runs the main dialog until it closes.
//
//   ZRTracker [--unattended] [--markers "YYYY-MM-DD HH:MM" "YYYY-MM-DD HH:MM" [--keep FILE]]
//
// --unattended writes notices to standard error instead of showing message boxes. --markers
// (which implies --unattended) runs START for the period without the notice, waits at most 30 s
// for the map page, prints "markers: N" and "marker file: PATH", shows the map two seconds more
// and ends; --keep copies kx.xml to FILE before the program's exit replaces it with its
// placeholder.
//
// Exit status: 0; 1 when a marker run ended without a map (the reason is on standard error);
// 2 for a bad command line.
#include <wx/app.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "desktop/tracker/tracker_dlg.h"
#include "desktop/tracker/tracker_settings.h"
#include "desktop/ui/wx_support.h"
#include "platform/desktop/settings.h"

namespace tracker {

namespace {

constexpr char kUnattendedSwitch[] = "--unattended";
constexpr char kMarkersSwitch[] = "--markers";
constexpr char kKeepSwitch[] = "--keep";
constexpr char kUsage[] =
    "usage: ZRTracker [--unattended] [--markers \"YYYY-MM-DD HH:MM\" \"YYYY-MM-DD HH:MM\" "
    "[--keep FILE]]\n";

std::optional<carddata::PickedTime> ParsePicked(const std::string &text) {
    carddata::PickedTime t;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d%c", &t.year, &t.month, &t.day, &t.hour,
                    &t.minute, &tail) != 5 ||
        t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour < 0 || t.hour > 23 ||
        t.minute < 0 || t.minute > 59 || t.year < 1970 || t.year > 2105) {
        return std::nullopt;
    }
    return t;
}

}  // namespace

class CKXTrackerApp : public wxApp {
  public:
    bool OnInit() override;
    int OnRun() override { return bad_command_line_ ? 2 : InitInstance(); }

  private:
    int InitInstance();
    bool Refuse() {
        std::fputs(kUsage, stderr);
        bad_command_line_ = true;
        return true;
    }

    bool bad_command_line_ = false;
    bool unattended_ = false;
    std::optional<CKXTrackerDlg::MarkerRequest> markers_;
    std::unique_ptr<ui::WxNotifier> notifier_;
    std::unique_ptr<desktop::ProgramSettings> registry_key_;
};

bool CKXTrackerApp::OnInit() {
    ui::RouteWxDiagnosticsToStderr();
    std::optional<std::string> keep;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i].utf8_string();
        if (arg == kUnattendedSwitch) {
            unattended_ = true;
        } else if (arg == kMarkersSwitch && i + 2 < argc) {
            const auto from = ParsePicked(argv[i + 1].utf8_string());
            const auto to = ParsePicked(argv[i + 2].utf8_string());
            if (!from || !to) {
                return Refuse();
            }
            markers_ = CKXTrackerDlg::MarkerRequest{*from, *to, {}};
            unattended_ = true;
            i += 2;
        } else if (arg == kKeepSwitch && i + 1 < argc) {
            keep = argv[++i].utf8_string();
        } else {
            return Refuse();
        }
    }
    if (keep) {
        if (!markers_) {
            return Refuse();
        }
        markers_->keep = *keep;
    }
    notifier_ = std::make_unique<ui::WxNotifier>(unattended_);
    SetAppDisplayName(kDialogTitle);
    return true;
}

int CKXTrackerApp::InitInstance() {
    registry_key_ = std::make_unique<desktop::ProgramSettings>(std::string(kProgramName));
    int status = 0;
    CKXTrackerDlg dialog(*notifier_, LoadTrackerSettings(*registry_key_));
    SetTopWindow(&dialog);
    if (markers_) {
        dialog.RunMarkers(*markers_, &status);
    }
    dialog.ShowModal();
    SetTopWindow(nullptr);
    return status;
}

}  // namespace tracker

wxIMPLEMENT_APP(tracker::CKXTrackerApp);
