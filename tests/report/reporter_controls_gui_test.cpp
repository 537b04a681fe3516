// Every control of TripReckoner's dialog worked with the pointer and the keyboard on the test's
// Xvfb server: the path edits typed into, the two "Change" buttons with the choosers they open,
// the period pickers typed into, the column switches clicked, Start pressed, and what each did
// read back from the worksheet it wrote (or from the edit it changed); the progress bar as the
// screen shows it while the files are read.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/eventfilter.h>
#include <wx/gauge.h>
#include <wx/textctrl.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/report/reporter_dlg.h"
#include "platform/desktop/shell.h"
#include "tests/player/gui_harness.h"
#include "tests/player/wx_harness.h"
#include "tests/report/reporter_card.h"
#include "tests/tools/biff_check.h"
#include "tests/tools/xshot.h"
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

// The dialog with its progress bar photographed each time it moves: whether the screen showed
// more of the bar filled at the last file than before the run.
class WatchedDialog : public report::CKXReporterDlg {
  public:
    using CKXReporterDlg::CKXReporterDlg;
    std::vector<double> fill;  // the bar's share of filled pixels, at each position
    // Called at each position once the bar was photographed: the user acting during the run.
    std::function<void(int position)> at_position;

    // The run's own step at the position taken again until the screen shows the bar filled
    // within the bounds (the drawing may lag the position); false after 30 s, a hang check.
    bool StepUntilShown(int position, double above, double below) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (double shown = Shown(); shown <= above || shown >= below; shown = Shown()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            CKXReporterDlg::SetProgressPosition(position);
        }
        return true;
    }
    // The same, until the condition holds.
    template <class Condition>
    bool StepUntil(int position, Condition done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            CKXReporterDlg::SetProgressPosition(position);
        }
        return true;
    }

  protected:
    void SetProgressPosition(int position) override {
        CKXReporterDlg::SetProgressPosition(position);
        fill.push_back(Shown());
        if (at_position) {
            at_position(position);
        }
    }

  private:
    double Shown() {
        const wxRect r = FindWindow(report::IDC_PROGRESS)->GetScreenRect();
        const auto shot = xshot::CaptureScreen({r.x, r.y, r.width, r.height});
        return shot ? FilledShare(*shot) : 0;
    }

    // The share of the bar's columns that hold the fill colour: clearly more blue than red, as
    // the theme's bar is.
    static double FilledShare(const desktop::Canvas &shot) {
        int filled = 0;
        for (int x = 0; x < shot.width(); ++x) {
            for (int y = 0; y < shot.height(); ++y) {
                const auto c = shot.pixel(x, y);
                if (c.b > c.r + 60) {
                    ++filled;
                    break;
                }
            }
        }
        return shot.width() > 0 ? static_cast<double>(filled) / shot.width() : 0;
    }
};

class ReporterControls : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        home_ = new TempDir();
        home_->write("Desktop/.keep", "");
        ::setenv("HOME", home_->path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (*home_ / "config").c_str(), 1);
        wx_test::StartWx("reporter_controls_gui_test");
    }
    static void TearDownTestSuite() {
        wxEntryCleanup();
        delete home_;
    }

    static void Press(const std::vector<std::string> &args) {
        ASSERT_TRUE(gui_test::Xdotool(args)) << args.front();
    }

    // A click at a place of the control: dx pixels from its left edge (its middle when -1).
    static void Click(wxWindow &control, int dx = -1) {
        ASSERT_TRUE(RunUntil([&] { return control.IsShownOnScreen(); }));
        const wxRect r = control.GetScreenRect();
        const int x = dx < 0 ? r.x + r.width / 2 : r.x + dx;
        Press({"mousemove", "--sync", std::to_string(x), std::to_string(r.y + r.height / 2)});
        Press({"click", "1"});
    }

    // Clicks into the control's text, selects all of it and types the text over it.
    static void TypeInto(wxWindow &control, const std::string &text) {
        Click(control, 12);
        RunUntil([] { return false; }, 1);
        Press({"key", "ctrl+a"});
        Press({"type", "--delay", "15", text});
        Press({"key", "Tab"});
        RunUntil([] { return false; }, 1);
    }

    // A time picker takes digits field by field from the one clicked: hours, minutes, seconds.
    static void TypeTime(wxWindow &picker, const std::string &digits) {
        Click(picker, 10);
        RunUntil([] { return false; }, 1);
        Press({"type", "--delay", "30", digits});
        RunUntil([] { return false; }, 1);
    }

    static std::string Edit(wxWindow &dialog, int id) {
        return static_cast<wxTextCtrl *>(dialog.FindWindow(id))->GetValue().utf8_string();
    }

    // The worksheet's cells as "row,column text|number value" lines, after its own check.
    static xlscheck::Report Sheet(const std::string &path) {
        const std::string bytes = kxtest::read_file(path);
        return xlscheck::check_stream(std::span<const uint8_t>(
            reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()));
    }
    static std::string Text(const xlscheck::Report &sheet, unsigned row, unsigned column) {
        const auto found = sheet.cells.find({row, column});
        return found == sheet.cells.end() ? "" : found->second.text;
    }
    static unsigned Rows(const xlscheck::Report &sheet) {
        unsigned rows = 0;
        for (const auto &[at, cell] : sheet.cells) {
            rows = std::max(rows, at.first + 1);
        }
        return rows;
    }
    static std::vector<std::string> Headers(const xlscheck::Report &sheet) {
        std::vector<std::string> headers;
        for (unsigned column = 0; !Text(sheet, 0, column).empty(); ++column) {
            headers.push_back(Text(sheet, 0, column));
        }
        return headers;
    }

    // Start pressed with the mouse; the run is over when its notice came.
    void PressStart(WatchedDialog &dialog) {
        notifier_.clear();
        Click(*dialog.FindWindow(report::IDC_START));
        ASSERT_TRUE(RunUntil([&] { return !notifier_.shown().empty(); })) << "no run";
    }

    static TempDir *home_;
    TempDir card_;
    TempDir out_;
    desktop::RecordingNotifier notifier_;
};

TempDir *ReporterControls::home_ = nullptr;

// The user at a window the program opens modally (the event loop is inside that window
// meanwhile): waits for one more window of this process to show and gives it the keys; Return
// is given again when the window is still there (it may first take the name's completion).
class ModalTypist {
  public:
    explicit ModalTypist(std::vector<std::vector<std::string>> keys)
        : thread_([this, keys = std::move(keys)] {
              const auto count = [] {
                  const std::string found = gui_test::Run({"xdotool", "search", "--onlyvisible",
                                                           "--pid", std::to_string(::getpid())})
                                                .value_or("");
                  return std::count(found.begin(), found.end(), '\n');
              };
              const auto before = count();
              opened_ = gui_test::Eventually([&] { return count() > before; }, 20);
              std::this_thread::sleep_for(std::chrono::milliseconds(500));
              for (const auto &k : keys) {
                  gui_test::Xdotool(k);
              }
              const auto gone = [&] { return count() <= before; };
              closed_ = opened_ && gui_test::Eventually(gone, 3);
              if (opened_ && !closed_ && keys.back() == std::vector<std::string>{"key", "Return"}) {
                  gui_test::Xdotool(keys.back());
                  closed_ = gui_test::Eventually(gone, 10);
              }
              // A window the keys did not close is closed here, so the test goes on to fail.
              for (int i = 0; opened_ && !closed_ && i < 3; ++i) {
                  gui_test::Xdotool({"key", "Escape"});
              }
              done_ = true;
          }) {}
    ~ModalTypist() { thread_.join(); }
    bool done() const { return done_; }
    bool closed() const { return closed_; }

  private:
    std::atomic<bool> opened_{false};
    std::atomic<bool> closed_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

TEST_F(ReporterControls, EachControlWorkedByPointerAndKeysShapesTheWorksheet) {
    card_.write("_kx.cfg", CardSettings("12GA3456"));
    // Three logs of 14 December 2026 in the card's zone, rows at 30 s past minutes 0, 2 and 4.
    for (int i = 0; i < 3; ++i) {
        std::vector<GPS> log;
        for (int k = 0; k < 3; ++k) {
            log.push_back(Fix(At(17 + i, 2 * k, 30), 1000 * (k + 1)));
        }
        card_.write("data/gps/0000000" + std::to_string(i + 1) + ".log", Bytes(log));
    }
    // Another GPS folder with one log of two rows.
    const std::string other = out_ / "other/gps";
    out_.write("other/gps/00000009.log", Bytes({Fix(At(17, 10)), Fix(At(17, 12))}));
    ScopedEnv drives("KX_DRIVES", card_.path().string());
    desktop::RecordingShellOpener opener;
    desktop::ScopedShellOpener use_opener(opener);
    ScopedEnv tz("TZ", std::string("UTC0"));
    ::tzset();

    auto *dialog = new WatchedDialog(nullptr, notifier_);
    dialog->Show();
    const auto control = [&](int id) -> wxWindow & { return *dialog->FindWindow(id); };
    ASSERT_TRUE(RunUntil([&] { return dialog->IsShownOnScreen(); }));
    RunUntil([] { return false; }, 1);

    // The period typed into the four pickers: 08:01 to 10:03 on the PC (UTC) is 17:01 to
    // 19:03 on the card, which leaves out the first and the last row of the nine.
    TypeInto(control(report::IDC_START_DATE), "12/14/2026");
    TypeTime(control(report::IDC_START_TIME), "080100");
    TypeInto(control(report::IDC_END_DATE), "12/14/2026");
    TypeTime(control(report::IDC_END_TIME), "100300");
    // The output file typed into its edit.
    const std::string typed = out_ / "typed.xls";
    TypeInto(control(report::IDC_SAVE_PATH), typed);
    ASSERT_EQ(Edit(*dialog, report::IDC_SAVE_PATH), typed);
    ASSERT_NO_FATAL_FAILURE(PressStart(*dialog));
    {
        const auto sheet = Sheet(typed);
        ASSERT_TRUE(sheet.ok()) << notifier_.shown().front().text;
        EXPECT_EQ(Rows(sheet), 8u) << xlscheck::cell_listing(sheet);
        EXPECT_EQ(Text(sheet, 1, 0), "2026-12-14");
        EXPECT_EQ(Text(sheet, 1, 1), "17:02");
        EXPECT_EQ(Text(sheet, 7, 1), "19:02");
        EXPECT_EQ(Headers(sheet),
                  (std::vector<std::string>{"Date", "Time", "Latitude", "Longitude", "Speed (Km/h)",
                                            "Driving distance (Km)", "Driving time",
                                            "Vehicle information"}));
    }
    // The progress bar: the screen showed it filled at the run's last file, empty before.
    ASSERT_EQ(dialog->fill.size(), 4u);
    EXPECT_GT(dialog->fill[2], 0.3) << "the bar never showed the files read";
    EXPECT_LT(dialog->fill[3], 0.05) << "the bar stayed filled after the run";

    // Each column switch clicked off; then three clicked on again.
    const int switches[] = {report::IDC_LATITUDE, report::IDC_LONGITUDE, report::IDC_SPEED,
                            report::IDC_DISTANCE, report::IDC_VEHICLE,   report::IDC_DRIVING_TIME};
    for (const int id : switches) {
        Click(control(id), 8);
    }
    const std::string bare = out_ / "bare.xls";
    TypeInto(control(report::IDC_SAVE_PATH), bare);
    ASSERT_NO_FATAL_FAILURE(PressStart(*dialog));
    EXPECT_EQ(Headers(Sheet(bare)), (std::vector<std::string>{"Date", "Time"}));
    for (const int id : {report::IDC_LATITUDE, report::IDC_SPEED, report::IDC_VEHICLE}) {
        Click(control(id), 8);
    }

    // The GPS folder typed into its edit: the other folder's two rows.
    TypeInto(control(report::IDC_GPS_FOLDER), other);
    ASSERT_EQ(Edit(*dialog, report::IDC_GPS_FOLDER), other);
    // The output file chosen with its "Change" (the chooser opens in the working folder): a name
    // typed without extension gets ".xls".
    {
        const auto working = std::filesystem::current_path();
        std::filesystem::current_path(out_.path());
        ModalTypist typist(
            {{"key", "ctrl+a"}, {"type", "--delay", "30", "chosen"}, {"key", "Return"}});
        Click(control(report::IDC_CHANGE_SAVE_PATH));
        ASSERT_TRUE(RunUntil([&] { return typist.done(); }, 40));
        ASSERT_TRUE(typist.closed());
        ASSERT_TRUE(RunUntil([&] {
            return Edit(*dialog, report::IDC_SAVE_PATH) == out_ / "chosen.xls";
        })) << Edit(*dialog, report::IDC_SAVE_PATH);
        std::filesystem::current_path(working);
    }
    ASSERT_NO_FATAL_FAILURE(PressStart(*dialog));
    {
        const auto sheet = Sheet(out_ / "chosen.xls");
        EXPECT_EQ(Headers(sheet), (std::vector<std::string>{"Date", "Time", "Latitude",
                                                            "Speed (Km/h)", "Vehicle information"}))
            << xlscheck::cell_listing(sheet);
        EXPECT_EQ(Rows(sheet), 3u);
        EXPECT_EQ(Text(sheet, 1, 1), "17:10");
        EXPECT_EQ(Text(sheet, 2, 4), "12GA3456");
    }

    // The GPS folder's "Change" opens the folder browser; cancelled, the edit holds the drive
    // root.
    {
        ModalTypist typist(std::vector<std::vector<std::string>>{{"key", "Escape"}});
        Click(control(report::IDC_CHANGE_FOLDER));
        ASSERT_TRUE(RunUntil([&] { return typist.done(); }, 40));
        EXPECT_TRUE(typist.closed());
        EXPECT_TRUE(RunUntil([&] {
            return Edit(*dialog, report::IDC_GPS_FOLDER) == card_.path().string() + "/";
        })) << Edit(*dialog, report::IDC_GPS_FOLDER);
    }
    dialog->Destroy();
    ::tzset();
}

// The close requests a user can make while a run reads the card: the window's close button (as
// a window manager sends it) and Escape. The run takes them in while it draws the bar, refuses
// them and writes the whole worksheet; once it is over, a close ends the dialog.
TEST_F(ReporterControls, CloseRequestsDuringARunAreRefusedAndTheRunWritesTheWholeWorksheet) {
    card_.write("_kx.cfg", CardSettings("12GA3456"));
    constexpr int kLogs = 6;
    for (int i = 0; i < kLogs; ++i) {
        std::vector<GPS> log;
        for (int k = 0; k < 3; ++k) {
            log.push_back(Fix(At(10 + i, 2 * k, 30), 1000 * (k + 1)));
        }
        card_.write("data/gps/0000001" + std::to_string(i) + ".log", Bytes(log));
    }
    ScopedEnv drives("KX_DRIVES", card_.path().string());
    desktop::RecordingShellOpener opener;
    desktop::ScopedShellOpener use_opener(opener);
    ScopedEnv tz("TZ", std::string("UTC0"));
    ::tzset();

    // The close requests that reach the dialog's handler, whatever it then does with them.
    struct Closes : wxEventFilter {
        wxWindow *dialog = nullptr;
        int count = 0;
        int FilterEvent(wxEvent &event) override {
            if (event.GetEventType() == wxEVT_CLOSE_WINDOW && event.GetEventObject() == dialog) {
                ++count;
            }
            return Event_Skip;
        }
    } closes;
    wxEvtHandler::AddFilter(&closes);
    // Escape as the toolkit takes it in (no control takes keys during a run, so it reaches no
    // handler of the dialog).
    int escapes = 0;
    const guint key_press = g_signal_lookup("key-press-event", GTK_TYPE_WIDGET);
    const gulong escape_hook = g_signal_add_emission_hook(
        key_press, 0,
        [](GSignalInvocationHint *, guint, const GValue *values, gpointer seen) -> gboolean {
            const auto *event = static_cast<const GdkEventKey *>(g_value_get_boxed(&values[1]));
            if (event != nullptr && event->keyval == GDK_KEY_Escape) {
                ++*static_cast<int *>(seen);
            }
            return TRUE;
        },
        &escapes, nullptr);
    struct Unhook {
        wxEventFilter *filter;
        guint signal;
        gulong hook;
        ~Unhook() {
            wxEvtHandler::RemoveFilter(filter);
            g_signal_remove_emission_hook(signal, hook);
        }
    } unhook{&closes, key_press, escape_hook};

    auto *dialog = new WatchedDialog(nullptr, notifier_);
    closes.dialog = dialog;
    // 00:00 to 23:59 on the PC (UTC) holds every record of the card (09:00 to 08:59 there).
    dialog->SetPeriod({2026, 12, 14, 0, 0}, {2026, 12, 14, 23, 59});
    const std::string output = out_ / "during.xls";
    dialog->SetOutputPath(output);
    dialog->Show();
    ASSERT_TRUE(RunUntil([&] { return dialog->IsShownOnScreen(); }));
    const auto windows = gui_test::WaitForWindows(report::kReporterTitle);
    ASSERT_EQ(windows.size(), 1u);
    const unsigned long window = std::stoul(windows.front());

    constexpr int kActAt = 2;
    bool refused_while_running = false;
    bool filled_after_requests = false;
    dialog->at_position = [&](int position) {
        if (position == kActAt) {
            // The screen shows the run under way: the bar partly filled.
            ASSERT_TRUE(dialog->StepUntilShown(position, 0.1, 0.9)) << dialog->fill.back();
            ASSERT_TRUE(xshot::CloseWindow(window));
            ASSERT_TRUE(gui_test::Xdotool({"windowfocus", "--sync", std::to_string(window)}));
            ASSERT_TRUE(gui_test::Xdotool({"key", "Escape"}));
            // The run's next steps take both requests in.
            ASSERT_TRUE(
                dialog->StepUntil(position, [&] { return closes.count > 0 && escapes > 0; }))
                << closes.count << " closes, " << escapes << " escapes";
            refused_while_running = dialog->running() && !dialog->closed() && dialog->IsShown();
        } else if (position == kLogs) {
            // The bar went on to the last file.
            filled_after_requests = dialog->StepUntilShown(position, 0.9, 1.1);
        }
    };
    ASSERT_NO_FATAL_FAILURE(PressStart(*dialog));
    dialog->at_position = nullptr;

    EXPECT_EQ(closes.count, 1);
    EXPECT_TRUE(refused_while_running);
    EXPECT_TRUE(filled_after_requests);
    EXPECT_FALSE(dialog->closed());
    EXPECT_TRUE(dialog->IsShown());
    EXPECT_EQ(notifier_.shown(), (std::vector<desktop::Notice>{{"EXCEL converting is complete.", "",
                                                                desktop::Icon::Information}}));

    // The whole worksheet, as an independent Excel reader reads it.
    const auto cells = gui_test::Run(
        {"/usr/bin/python3", std::string(KX_REPORT_SCRIPTS) + "/xls_cells.py", output});
    ASSERT_TRUE(cells);
    EXPECT_NE(cells->find("1,1 text 10:00\n"), std::string::npos) << *cells;
    const std::string last = std::to_string(kLogs * 3);
    EXPECT_NE(cells->find(last + ",1 text 15:04\n"), std::string::npos) << *cells;
    EXPECT_NE(cells->find(last + ",7 text 12GA3456\n"), std::string::npos) << *cells;
    EXPECT_EQ(cells->find(std::to_string(kLogs * 3 + 1) + ",0"), std::string::npos) << *cells;
    EXPECT_EQ(opener.opened(), (std::vector<std::string>{output}));

    // After the run the close button ends the dialog.
    ASSERT_TRUE(xshot::CloseWindow(window));
    EXPECT_TRUE(RunUntil([&] { return dialog->closed(); }));
    EXPECT_TRUE(gui_test::Eventually([&] {
        return !gui_test::Run(
                    {"xdotool", "search", "--onlyvisible", "--name", report::kReporterTitle})
                    .has_value();
    }));
    ::tzset();
}

}  // namespace
