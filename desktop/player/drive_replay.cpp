// DriveReplay's application object: checks the card's password when the card asks for one, then
// runs the main window until it closes.
//
// Exit status: 0 after the main window closed; 1 when the password dialog was left without the
// password, or when a password is needed in an unattended run, which cannot ask for it.
#include <wx/app.h>

#include <cstring>
#include <memory>

#include "desktop/player/main_dlg.h"
#include "desktop/player/password_dlg.h"
#include "desktop/player/password_gate.h"
#include "desktop/player/ui_heartbeat.h"
#include "desktop/ui/wx_support.h"
#include "platform/desktop/settings.h"

namespace player {

inline constexpr char kProgramSettingsName[] = "DriveReplay";
inline constexpr char kUnattendedSwitch[] = "--unattended";
inline constexpr char kTextPasswordUnattended[] =
    "The card asks for a password, which an unattended run cannot enter.";

class CSkyrondeltaViewerApp : public wxApp {
  public:
    bool OnInit() override;
    int OnRun() override { return InitInstance(); }

  private:
    int InitInstance();
    int RunMainDialog();

    PlayerData data_;
    std::unique_ptr<ui::WxNotifier> notifier_;
    std::unique_ptr<desktop::ProgramSettings> registry_key_;
};

bool CSkyrondeltaViewerApp::OnInit() {
    ui::RouteWxDiagnosticsToStderr();
    bool unattended = false;
    for (int i = 1; i < argc; ++i) {
        unattended = unattended || argv[i] == wxString(kUnattendedSwitch);
    }
    notifier_ = std::make_unique<ui::WxNotifier>(unattended);
    SetAppDisplayName(kAppTitle);
    data_.settings = DefaultSettings();
    return true;
}

int CSkyrondeltaViewerApp::InitInstance() {
    registry_key_ = std::make_unique<desktop::ProgramSettings>(kProgramSettingsName);
    data_.map = MapOptionsFrom(*registry_key_);
    if (IsPasswordRequired(*notifier_)) {
        if (notifier_->unattended()) {
            notifier_->show(kTextPasswordUnattended, kAppTitle, desktop::Icon::Error);
            return 1;
        }
        CPasswordDlg password(*notifier_);
        if (password.ShowModal() != wxID_OK || password.entered_password().empty()) {
            return 1;
        }
    }
    return RunMainDialog();
}

int CSkyrondeltaViewerApp::RunMainDialog() {
    UiHeartbeat heartbeat;
    CSkyrondeltaViewerDlg dialog(data_, *notifier_);
    SetTopWindow(&dialog);
    dialog.ShowModal();
    SetTopWindow(nullptr);
    return 0;
}

}  // namespace player

wxIMPLEMENT_APP(player::CSkyrondeltaViewerApp);
