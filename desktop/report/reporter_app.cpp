// TripReckoner's application object: the command line, the registration as the bus's automation
// server, the automation object's life, and the one dialog.
//
// Exit status: 0 after the dialog closed or a registration switch did its work; 1 when the
// registration could not be written or removed, when an automation start finds no session bus,
// or when a --report run wrote no report; 2 for a malformed --report.
#include <wx/app.h>
#include <wx/weakref.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "desktop/report/automation_server.h"
#include "desktop/report/reporter_dlg.h"
#include "desktop/report/reporter_start.h"
#include "desktop/ui/wx_support.h"
#include "platform/desktop/text.h"

namespace report {

namespace {

// The command line's words as the system gave them (bytes, whatever their encoding).
std::vector<std::string> &CommandWords() {
    static std::vector<std::string> words;
    return words;
}

}  // namespace

inline constexpr char kTextBusFailed[] =
    "OLE initialization failed.  Make sure that the OLE libraries are the correct version.";

class CKXReporterApp : public wxApp, public AppLock {
  public:
    bool OnInit() override;
    int OnRun() override { return InitInstance(); }
    int OnExit() override;

    void Lock() override { ++locks_; }
    void Unlock() override;

  private:
    int InitInstance();
    void RunReport(const ReportCommand &command);

    CommandLine command_line_;
    std::unique_ptr<ui::WxNotifier> notifier_;
    std::unique_ptr<AutomationServer> server_;
    std::unique_ptr<CKXReporterDlgAutoProxy> proxy_;
    wxWeakRef<CKXReporterDlg> dialog_;
    int locks_ = 0;
    int exit_code_ = 0;
};

bool CKXReporterApp::OnInit() {
    ui::RouteWxDiagnosticsToStderr();
    command_line_ = ParseCommandLine(CommandWords());
    notifier_ = std::make_unique<ui::WxNotifier>(command_line_.unattended);
    SetAppDisplayName(kReporterTitle);
    return true;
}

int CKXReporterApp::InitInstance() {
    if (!command_line_.error.empty()) {
        std::fprintf(stderr, "%s\n", command_line_.error.c_str());
        return 2;
    }
    std::string why;
    if (command_line_.automation_server()) {
        server_ = std::make_unique<AutomationServer>(AutomationServer::Callbacks{
            [this] { proxy_ = std::make_unique<CKXReporterDlgAutoProxy>(*this, GetTopWindow()); },
            [this] { proxy_.reset(); }});
        if (!server_->Start(&why)) {
            std::fprintf(stderr, "TripReckoner: session bus: %s\n", why.c_str());
            notifier_->show(kTextBusFailed, kReporterTitle, desktop::Icon::Error);
            return 1;
        }
    } else if (command_line_.shell_command == ShellCommand::AppUnregister) {
        if (!UnregisterServer(&why)) {
            std::fprintf(stderr, "TripReckoner: unregistering: %s\n", why.c_str());
            return 1;
        }
        return 0;
    } else {
        const bool registered = RegisterServer(ProgramPath(), &why);
        if (!registered) {
            std::fprintf(stderr, "TripReckoner: registering: %s\n", why.c_str());
        }
        if (command_line_.shell_command == ShellCommand::AppRegister) {
            return registered ? 0 : 1;
        }
    }

    auto *dialog = new CKXReporterDlg(nullptr, *notifier_);
    dialog_ = dialog;
    dialog->SetClosingHandler([this] {
        if (server_) {
            server_->Ending();
        }
    });
    SetTopWindow(dialog);
    dialog->Show();
    if (command_line_.report) {
        const ReportCommand command = *command_line_.report;
        CallAfter([this, command] { RunReport(command); });
    }
    const int loop = wxApp::OnRun();
    return exit_code_ != 0 ? exit_code_ : loop;
}

void CKXReporterApp::RunReport(const ReportCommand &command) {
    if (!dialog_) {
        return;
    }
    dialog_->SetPeriod(command.start, command.end);
    dialog_->SetOutputPath(command.output);
    const int rows = dialog_->OnStart();
    if (rows > 0) {
        std::printf("rows: %d\nreport: %s\n", rows - 1, dialog_->OutputPath().c_str());
    } else {
        std::printf("rows: 0\n");
        exit_code_ = 1;
    }
    std::fflush(stdout);
    dialog_->CloseOrHide();
}

void CKXReporterApp::Unlock() {
    // The last lock given back ends a program whose dialog the user has already closed.
    if (--locks_ == 0 && dialog_ && !dialog_->IsShown()) {
        dialog_->CloseOrHide();
    }
}

int CKXReporterApp::OnExit() {
    proxy_.reset();
    server_.reset();
    return wxApp::OnExit();
}

}  // namespace report

wxIMPLEMENT_APP_NO_MAIN(report::CKXReporterApp);

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        report::CommandWords().emplace_back(argv[i]);
    }
    // The toolkit drops a word it cannot read as text and moves the later words down, so a
    // program in a folder whose name is not UTF-8 would lose its switches: the toolkit gets the
    // program's name in place of such a path, and the switches are read from the words above.
    std::vector<char *> toolkit_words(argv, argv + argc);
    static char kName[] = "TripReckoner";
    if (argc > 0 && desktop::ValidUtf8(argv[0]) != argv[0]) {
        toolkit_words[0] = kName;
    }
    toolkit_words.push_back(nullptr);
    return wxEntry(argc, toolkit_words.data());
}
