// DriveReplay's native controls in the program's fonts on a real display: the export option
// dialog's check boxes show their whole captions without the toolkit complaining about their
// sizes, and the recording list shows whole file names, so that rows a few seconds apart can be
// told apart.
#include <glib.h>
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/listctrl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "desktop/player/avi_dlg.h"
#include "desktop/player/list_view.h"
#include "desktop/ui/dialog_units.h"
#include "desktop/ui/wx_support.h"
#include "platform/desktop/canvas.h"
#include "tests/player/wx_harness.h"
#include "tests/tools/xshot.h"

namespace {

using wx_test::RunUntil;

// The toolkit's warnings and critical messages since the test began; every message still goes
// to standard error as before.
std::vector<std::string> g_toolkit_complaints;

GLogWriterOutput NoteComplaint(GLogLevelFlags level, const GLogField *fields, gsize count,
                               gpointer data) {
    if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) {
        std::string domain, message;
        for (gsize i = 0; i < count; ++i) {
            const std::string key = fields[i].key;
            const auto *value = static_cast<const char *>(fields[i].value);
            if (fields[i].length < 0 && key == "GLIB_DOMAIN") {
                domain = value;
            } else if (fields[i].length < 0 && key == "MESSAGE") {
                message = value;
            }
        }
        if (domain == "Gtk") {
            g_toolkit_complaints.push_back(message);
        }
    }
    return g_log_writer_default(level, fields, count, data);
}

class DialogTexts : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        g_log_set_writer_func(NoteComplaint, nullptr, nullptr);
        wx_test::StartWx("dialog_texts_gui_test");
    }
    static void TearDownTestSuite() { wxEntryCleanup(); }
    void SetUp() override { g_toolkit_complaints.clear(); }
};

std::string FaceOf(const wxWindow &window) {
    return window.GetFont().GetFaceName().utf8_string();
}

TEST_F(DialogTexts, ExportOptionBoxesShowTheirWholeCaptionsOnTheirTemplateLines) {
    auto *dialog = new player::CDialogAVI(nullptr);
    dialog->Show();
    ASSERT_TRUE(RunUntil([&] { return dialog->IsShownOnScreen(); }));
    RunUntil([] { return false; }, 1);  // let the toolkit lay out and draw

    struct Box {
        int id;
        desktop::Rect place;  // the template's rectangle
        bool first_on_row;
    };
    const Box boxes[] = {
        {player::kSoundBox, ui::DialogRect(12, 11, 70, 8), true},
        {player::kSpeedBox, ui::DialogRect(82, 11, 43, 8), false},
        {player::kDateBox, ui::DialogRect(141, 11, 56, 8), false},
        {player::kGpsBox, ui::DialogRect(12, 25, 66, 8), true},
        {player::kMemoBox, ui::DialogRect(82, 25, 79, 8), false},
    };
    const wxSize client = dialog->GetClientSize();
    std::printf("%-20s %9s %6s %6s %12s\n", "caption", "template", "text", "needs", "given");
    wxRect before;
    for (const Box &b : boxes) {
        auto *box = wxDynamicCast(dialog->FindWindow(b.id), wxCheckBox);
        ASSERT_NE(box, nullptr) << b.id;
        const std::string caption = box->GetLabelText().utf8_string();
        EXPECT_EQ(FaceOf(*box), desktop::Canvas::text_face_family(false)) << caption;
        wxClientDC dc(box);
        dc.SetFont(box->GetFont());
        const wxSize text = dc.GetTextExtent(box->GetLabelText());
        const wxSize needs = box->GetBestSize();
        const wxRect given = box->GetRect();
        std::printf("%-20s %4dx%-4d %6d %3dx%-3d %3d,%2d %3dx%d\n", caption.c_str(), b.place.width,
                    b.place.height, text.x, needs.x, needs.y, given.x, given.y, given.width,
                    given.height);
        // The whole caption and the box beside it.
        EXPECT_GT(needs.x, text.x) << caption;
        EXPECT_GE(given.width, needs.x) << caption;
        EXPECT_GE(given.height, needs.y) << caption;
        // On the template's line, from its place or right after the box before it.
        EXPECT_NEAR(given.y + given.height / 2.0, b.place.y + b.place.height / 2.0, 1.0) << caption;
        if (b.first_on_row) {
            EXPECT_EQ(given.x, b.place.x) << caption;
        } else {
            EXPECT_EQ(given.x, std::max(b.place.x, before.GetRight() + 1)) << caption;
            EXPECT_FALSE(given.Intersects(before)) << caption;
        }
        EXPECT_LE(given.GetRight(), client.x) << caption;
        EXPECT_LE(given.GetBottom(), client.y) << caption;
        before = given;
    }
    dialog->Destroy();
    RunUntil([] { return false; }, 1);
    std::string complaints;
    for (const std::string &c : g_toolkit_complaints) {
        complaints += c + "\n";
    }
    EXPECT_TRUE(g_toolkit_complaints.empty()) << complaints;
}

TEST_F(DialogTexts, RecordingListShowsWholeNamesThatTellRowsApart) {
    auto *frame = new wxFrame(nullptr, wxID_ANY, "list", wxPoint(0, 0), wxSize(960, 480));
    wxListCtrl *list = player::MakeRecordingListView(frame);
    const char *names[] = {"20240504-170339-2.kx", "20240504-170354-2.kx"};
    for (long row = 0; row < 2; ++row) {
        list->InsertItem(row, names[row]);
    }
    frame->Show();
    ASSERT_TRUE(RunUntil([&] { return list->IsShownOnScreen(); }));
    RunUntil([] { return false; }, 1);

    EXPECT_EQ(FaceOf(*list), desktop::Canvas::text_face_family(false));
    wxClientDC dc(list);
    dc.SetFont(list->GetFont());
    const int column = list->GetColumnWidth(player::kNameColumn);
    EXPECT_EQ(column, player::kListColumns[player::kNameColumn].width);
    // The list keeps a few pixels of margin on either side of a cell's text.
    const int margin = 8;
    std::vector<desktop::Canvas> shown;
    for (long row = 0; row < 2; ++row) {
        const wxSize text = dc.GetTextExtent(names[row]);
        std::printf("%s: %d pixels in a column of %d\n", names[row], text.x, column);
        EXPECT_LE(text.x + margin, column) << names[row];
        wxRect cell;
        ASSERT_TRUE(list->GetSubItemRect(row, player::kNameColumn, cell));
        const wxPoint at = list->ClientToScreen(cell.GetTopLeft());
        auto shot = xshot::CaptureScreen({at.x, at.y, column, cell.height});
        ASSERT_TRUE(shot);
        shown.push_back(std::move(*shot));
    }
    // The two names differ only in their seconds; on screen the rows differ where they are.
    int differing = 0;
    for (int y = 0; y < shown[0].height(); ++y) {
        for (int x = 0; x < shown[0].width(); ++x) {
            differing += shown[0].pixel(x, y) != shown[1].pixel(x, y) ? 1 : 0;
        }
    }
    EXPECT_GT(differing, 10);
    frame->Destroy();
}

}  // namespace
