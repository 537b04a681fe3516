// TripReckoner's dialog in this process on the test's Xvfb server: what it shows on a card, Start
// pressed with the mouse (the progress bar, the worksheet an independent reader reads back, the
// desktop asked to open it), what reaches the user on bad input, and the folder browser.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dirdlg.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "desktop/report/reporter_dlg.h"
#include "desktop/report/reporter_start.h"
#include "desktop/ui/wx_support.h"
#include "platform/desktop/shell.h"
#include "tests/player/gui_harness.h"
#include "tests/player/wx_harness.h"
#include "tests/report/reporter_card.h"
#include "tests/tracker/tracker_fixture.h"

namespace {

using wx_test::RunUntil;

using tracker_test::At;
using tracker_test::Bytes;
using tracker_test::Fix;
using tracker_test::ScopedEnv;
using tracker_test::TempDir;

using report_test::CardSettings;
using report_test::kZone;

// The dialog with its progress bar watched: each change as the bar shows it afterwards.
class WatchedDialog : public report::CKXReporterDlg {
  public:
    using CKXReporterDlg::CKXReporterDlg;
    // Filled in call order by the two overrides below, so a test can compare the whole run of the
    // bar with one expected list.
    std::vector<std::string> progress;

  protected:
    // The base class acts first and the value is then read back from the gauge, so the entry holds
    // what the bar really took and not the argument.
    void SetProgressRange(int files) override {
        CKXReporterDlg::SetProgressRange(files);
        progress.push_back("range " + std::to_string(Gauge().GetRange()));
    }
    void SetProgressPosition(int position) override {
        CKXReporterDlg::SetProgressPosition(position);
        progress.push_back(std::to_string(Gauge().GetValue()));
    }

  private:
    // Looked up by id on each call. The cast is unchecked, so IDC_PROGRESS must stay the id of a
    // wxGauge.
    wxGauge &Gauge() { return *static_cast<wxGauge *>(FindWindow(report::IDC_PROGRESS)); }
};

// The home folder and the wx start are shared by the whole suite, while the card, the output
// folder and the recorded notices are new for each test. A dialog reads the card through
// KX_DRIVES, which a test must set before it constructs one.
class ReporterDialog : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // GLib keeps the home and desktop folders from its first look.
        home_ = new TempDir();
        // Writing the file also creates Desktop, which the default save path needs: without that
        // folder the report would be offered in the home folder itself.
        home_->write("Desktop/.keep", "");
        ::setenv("HOME", home_->path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (*home_ / "config").c_str(), 1);
        wx_test::StartWx("reporter_dlg_gui_test");
    }
    static void TearDownTestSuite() {
        // wx is shut down while the home folder still exists; the folder goes last.
        wxEntryCleanup();
        delete home_;
    }

    // A press of the control's middle with the mouse, once the dialog is on the screen.
    static void Click(wxWindow &control) {
        // A failed ASSERT here leaves only Click, not the test that called it, so callers have to
        // check the effect of the press themselves.
        ASSERT_TRUE(RunUntil([&] { return control.IsShownOnScreen(); }));
        // The predicate never holds, so this uses up its whole time limit while events are
        // handled; the result is of no interest.
        RunUntil([] { return false; }, 1);  // let it map and paint
        const wxRect r = control.GetScreenRect();
        // Screen coordinates, since xdotool moves the real pointer: a control at x 100 that is 80
        // wide is pressed at x 140. With --sync the pointer has arrived before the click is sent.
        ASSERT_TRUE(gui_test::Xdotool({"mousemove", "--sync", std::to_string(r.x + r.width / 2),
                                       std::to_string(r.y + r.height / 2)}));
        ASSERT_TRUE(gui_test::Xdotool({"click", "1"}));
    }

    static std::string Edit(wxWindow &dialog, int id) {
        return static_cast<wxTextCtrl *>(dialog.FindWindow(id))->GetValue().utf8_string();
    }

    // Three logs of 14 December 2026 in the card's zone, three rows each.
    void WriteLogs() {
        const char *names[] = {"00000001.log", "00000002.log", "00000003.log"};
        for (int i = 0; i < 3; ++i) {
            std::vector<GPS> log;
            for (int k = 0; k < 3; ++k) {
                // Log i starts at hour 17 + i with fixes at minutes 0, 2 and 4, each at second 30.
                // The first is 17:00:30 and the last 19:04:30.
                log.push_back(Fix(At(17 + i, 2 * k, 30), 1000 * (k + 1)));
            }
            card_.write(std::string("data/gps/") + names[i], Bytes(log));
        }
    }

    // Static because SetUpTestSuite fills it before the first fixture object exists.
    static TempDir *home_;
    TempDir card_;
    TempDir out_;
    desktop::RecordingNotifier notifier_;
};

TempDir *ReporterDialog::home_ = nullptr;

// Follows one report from opening the dialog to the opened worksheet. The environment comes first,
// because the dialog fills its folder and save path while it is constructed.
TEST_F(ReporterDialog, StartReportsTheCardsLogsWithProgressAndOpensTheWorksheet) {
    card_.write("_kx.cfg", CardSettings("12GA3456"));
    WriteLogs();
    // The xdg-open that the desktop would start: it notes what it was asked to open.
    const std::string opened = out_ / "opened.txt";
    // The stub writes to a .part file and renames it, so once the awaited file exists its text is
    // complete.
    const std::string stub =
        out_.write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" > " + opened + ".part && mv " +
                                       opened + ".part " + opened + "\n");
    std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
    // The stub's folder goes in front so that it is found before an installed xdg-open; the rest
    // of PATH stays, as the script needs mv.
    ScopedEnv path("PATH", (out_ / "bin") + ":" + std::getenv("PATH"));
    ScopedEnv drives("KX_DRIVES", card_.path().string());
    ScopedEnv tz("TZ", std::string("UTC0"));
    ::tzset();

    auto *dialog = new WatchedDialog(nullptr, notifier_);
    EXPECT_EQ(Edit(*dialog, report::IDC_GPS_FOLDER), card_ / "data/gps");
    EXPECT_EQ(Edit(*dialog, report::IDC_SAVE_PATH),
              *home_ / ("Desktop/12GA3456_" + report::FormatDateYmd(std::time(nullptr)) + ".xls"));
    // Relies on the column check boxes having consecutive ids from IDC_LATITUDE to
    // IDC_DRIVING_TIME.
    for (int id = report::IDC_LATITUDE; id <= report::IDC_DRIVING_TIME; ++id) {
        EXPECT_TRUE(static_cast<wxCheckBox *>(dialog->FindWindow(id))->GetValue()) << id;
    }

    // 08:00 to 12:00 on the PC (UTC) is 17:00 to 21:00 on the card.
    dialog->SetPeriod({2026, 12, 14, 8, 0}, {2026, 12, 14, 12, 0});
    const std::string output = out_ / "report.xls";
    dialog->SetOutputPath(output);
    dialog->Show();
    Click(*dialog->FindWindow(report::IDC_START));
    // The click comes back through the X server and is handled only while events run. The first
    // notice marks the end of the report.
    ASSERT_TRUE(RunUntil([&] { return !notifier_.shown().empty(); })) << "Start was not pressed";

    // One step for each of the three logs, then back to 0 when the work is done.
    EXPECT_EQ(dialog->progress, (std::vector<std::string>{"range 3", "1", "2", "3", "0"}));
    EXPECT_EQ(notifier_.shown(), (std::vector<desktop::Notice>{{"EXCEL converting is complete.", "",
                                                                desktop::Icon::Information}}));
    EXPECT_TRUE(dialog->IsEnabled());
    // The stub is a process of its own and may finish after the notice, hence the wait.
    ASSERT_TRUE(RunUntil([&] { return std::filesystem::exists(opened); }));
    EXPECT_EQ(kxtest::read_file(opened), output + "\n");

    const auto cells = gui_test::Run(
        {"/usr/bin/python3", std::string(KX_REPORT_SCRIPTS) + "/xls_cells.py", output});
    ASSERT_TRUE(cells);
    EXPECT_NE(cells->find("0,0 text Date\n"), std::string::npos) << *cells;
    // Cells are listed as row,column from 0, and row 0 holds the headings. The fix of 17:00:30 is
    // shown without its seconds.
    EXPECT_NE(cells->find("1,0 text 2026-12-14\n1,1 text 17:00\n"), std::string::npos) << *cells;
    // Three logs of three fixes fill rows 1 to 9, so row 9 is the last fix of the third log.
    EXPECT_NE(cells->find("9,1 text 19:04\n"), std::string::npos) << *cells;
    EXPECT_NE(cells->find("9,7 text 12GA3456\n"), std::string::npos) << *cells;
    EXPECT_EQ(cells->find("10,0"), std::string::npos) << "nine data rows";
    dialog->Destroy();
    ::tzset();
}

// Runs each kind of bad input through opening and Start, and checks the notices of the two stages
// apart. Whatever went wrong, the dialog must end enabled, with the bar at 0 and nothing opened.
TEST_F(ReporterDialog, BadInputReachesTheUserAndTheDialogEndsEnabled) {
    const std::string kCreateFailed = "Couldn't create";
    struct Case {
        const char *name;
        std::optional<std::string> settings;  // no settings file: no card
        int log_hour;                         // the card's one log, 0 for none
        std::string output;                   // relative to out_
        std::vector<std::string> at_open;     // notices when the dialog opens
        std::vector<std::string> at_start;    // notices of Start (a prefix of each)
        // True when the dialog opens with both the GPS folder and the save path blank; the case's
        // output is then not used.
        bool paths_empty;
    };
    const std::string no_log(carddata::kReporterNoGpsLogText);
    // The second case has a log at 17:00, yet Start finds none, because the rejected settings left
    // the folder blank. In the third, 05:00 on the card lies outside the card's 17:00 to 21:00. In
    // the fourth, the folder "missing" is never created.
    const Case cases[] = {
        {"no card", std::nullopt, 0, "r.xls", {}, {no_log}, true},
        {"settings of another size",
         CardSettings("x").substr(0, 91),
         17,
         "r.xls",
         {std::string(carddata::kReporterInvalidCfgText)},
         {no_log},
         true},
        {"no record in the period",
         CardSettings("x"),
         5,
         "r.xls",
         {},
         {"No gps data in the select period."},
         false},
        {"unwritable output", CardSettings("x"), 17, "missing/r.xls", {}, {kCreateFailed}, false},
    };
    ScopedEnv tz("TZ", std::string("UTC0"));
    ::tzset();
    // Cuts each notice to the given length; npos keeps the full text.
    auto texts = [](const std::vector<desktop::Notice> &notices, size_t prefix) {
        std::vector<std::string> out;
        for (const auto &n : notices) {
            out.push_back(n.text.substr(0, prefix));
        }
        return out;
    };
    for (const Case &c : cases) {
        TempDir card;
        if (c.settings) {
            card.write("_kx.cfg", *c.settings);
        }
        if (c.log_hour != 0) {
            card.write("data/gps/00000001.log",
                       Bytes({Fix(At(c.log_hour, 0)), Fix(At(c.log_hour, 5))}));
        }
        ScopedEnv drives("KX_DRIVES", card.path().string());
        // Declared before the scoped opener that refers to it, so it is destroyed after it.
        desktop::RecordingShellOpener opener;
        desktop::ScopedShellOpener use_opener(opener);
        notifier_.clear();
        auto *dialog = new WatchedDialog(nullptr, notifier_);
        EXPECT_EQ(texts(notifier_.shown(), std::string::npos), c.at_open) << c.name;
        EXPECT_EQ(Edit(*dialog, report::IDC_GPS_FOLDER).empty(), c.paths_empty) << c.name;
        EXPECT_EQ(Edit(*dialog, report::IDC_SAVE_PATH).empty(), c.paths_empty) << c.name;
        // Drops the notices of opening, so that the next comparison sees those of Start alone.
        notifier_.clear();
        dialog->SetPeriod({2026, 12, 14, 8, 0}, {2026, 12, 14, 12, 0});
        if (!c.paths_empty) {
            dialog->SetOutputPath(out_ / c.output);
        }
        EXPECT_LE(dialog->OnStart(), 0) << c.name;
        // Notices are compared only up to the length of the expected text: for "Couldn't create"
        // that is 15 characters, and what follows is left open. The number of notices must still
        // match.
        const size_t prefix = c.at_start.empty() ? 0 : c.at_start.front().size();
        EXPECT_EQ(texts(notifier_.shown(), prefix), c.at_start) << c.name;
        EXPECT_TRUE(dialog->IsEnabled()) << c.name;
        EXPECT_EQ(static_cast<wxGauge *>(dialog->FindWindow(report::IDC_PROGRESS))->GetValue(), 0)
            << c.name;
        EXPECT_TRUE(opener.opened().empty()) << c.name;
        dialog->Destroy();
    }
    ::tzset();
}

// An empty vehicle text also gives the other form of the default name, with the date in front.
TEST_F(ReporterDialog, CancellingTheFolderBrowserLeavesTheDriveRoot) {
    card_.write("_kx.cfg", CardSettings(""));
    ScopedEnv drives("KX_DRIVES", card_.path().string());
    auto *dialog = new WatchedDialog(nullptr, notifier_);
    const std::string root = Edit(*dialog, report::IDC_GPS_FOLDER);
    ASSERT_EQ(root, card_ / "data/gps");
    EXPECT_EQ(Edit(*dialog, report::IDC_SAVE_PATH),
              *home_ / ("Desktop/" + report::FormatDateYmd(std::time(nullptr)) + "_KXReport.xls"));

    wx_test::BrowserSpotter spotter;
    wxEvtHandler user;
    wxTimer answer(&user);
    std::string title;
    // OnChangeFolder blocks in the browser's modal loop, so the answer has to come from a timer
    // that ticks inside that loop. Ticks before the browser is shown do nothing; the first one
    // after that stops the timer and cancels.
    user.Bind(wxEVT_TIMER, [&](wxTimerEvent &) {
        if (spotter.browser != nullptr && spotter.browser->IsShown()) {
            answer.Stop();
            title = spotter.browser->GetMessage().utf8_string();
            spotter.browser->EndModal(wxID_CANCEL);
        }
    });
    // Must run before OnChangeFolder, which returns only once the browser has been closed.
    answer.Start(20);
    dialog->OnChangeFolder();
    EXPECT_EQ(title, "TripReckoner");
    // The folder from before the browser, data/gps, is not put back: after Cancel the field holds
    // the drive's root with a closing slash.
    EXPECT_EQ(Edit(*dialog, report::IDC_GPS_FOLDER), card_.path().string() + "/");
    dialog->Destroy();
}

}  // namespace
