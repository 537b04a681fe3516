// The wx layer on a real display: the message queue's wake-up through the event loop, the
// canvas copy into a window's device context, the client-area drag rules, the browser host and
// the picture window a player draws for.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dirdlg.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/timer.h>
#include <wx/webview.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "desktop/playback/image_display.h"
#include "desktop/playback/vesk_player.h"
#include "desktop/ui/ie_map.h"
#include "desktop/ui/picture_window.h"
#include "desktop/ui/wx_support.h"
#include "tests/fixtures/playback_fixture.h"
#include "tests/player/wx_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/xshot.h"

namespace {

using wx_test::RunUntil;

// The suite shares one wx start and one clean-up, so wx state outlives a single test. Windows and
// handlers therefore belong to the test that makes them.
class WxLayer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { wx_test::StartWx("wx_layer_gui_test"); }
    static void TearDownTestSuite() { wxEntryCleanup(); }
};

TEST_F(WxLayer, PostsFromAnotherThreadAreDeliveredOnTheUserInterfaceThreadInOrder) {
    wxFrame frame(nullptr, wxID_ANY, "messages");
    std::vector<desktop::Message> delivered;
    bool off_thread = false;
    const auto ui_thread = std::this_thread::get_id();
    ui::WindowMessages messages(frame, [&](const desktop::Message &m) {
        // The flag is sticky: one delivery on the wrong thread keeps it set, whatever the later
        // ones do.
        off_thread = off_thread || std::this_thread::get_id() != ui_thread;
        delivered.push_back(m);
        return intptr_t{0};
    });
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) {
            messages.queue().post({desktop::WM_KX_PROGRESS, i, 1000});
        }
    });
    // Joining first means all three posts are already made when the next check finds nothing
    // delivered. It also leaves the vector to this thread alone, so it needs no lock.
    worker.join();
    EXPECT_TRUE(delivered.empty()) << "posts wait for the event loop";
    ASSERT_TRUE(RunUntil([&] { return delivered.size() == 3; }));
    EXPECT_EQ(delivered[0].wparam, 0);
    EXPECT_EQ(delivered[2].wparam, 2);
    EXPECT_FALSE(off_thread);
    // The result is the handler's own zero, and the count goes from three to four without the
    // event loop running in between.
    EXPECT_EQ(messages.queue().send({desktop::WM_KX_SEEK, 5, 0}), 0);
    EXPECT_EQ(delivered.size(), 4u) << "a send is a direct call";
}

TEST_F(WxLayer, CanvasIsCopiedOneToOne) {
    desktop::Canvas canvas(40, 30);
    canvas.fill({10, 20, 30});
    // The rectangle covers canvas columns 5 to 14 and rows 6 to 15. Copied to (7, 3), it lands on
    // bitmap columns 12 to 21 and rows 9 to 18.
    canvas.fill_rect({5, 6, 10, 10}, {200, 100, 50});
    // The bitmap is larger than the canvas plus its offset, so a black border is left on every
    // side: the copy fills columns 7 to 46 and rows 3 to 32.
    wxBitmap bitmap(60, 50, 24);
    {
        // The device context lives in its own block because the bitmap must be released from it
        // before its pixels are read back.
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxBLACK_BRUSH);
        dc.Clear();
        ui::BlitCanvas(dc, canvas, {7, 3});
    }
    const wxImage image = bitmap.ConvertToImage();
    auto at = [&](int x, int y) {
        return desktop::Colour{image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
    };
    EXPECT_EQ(at(7, 3), (desktop::Colour{10, 20, 30}));
    EXPECT_EQ(at(7 + 5, 3 + 6), (desktop::Colour{200, 100, 50}));
    EXPECT_EQ(at(7 + 14, 3 + 15), (desktop::Colour{200, 100, 50}));
    // One pixel past the rectangle's last corner, (22, 19) in the bitmap, the canvas's fill shows
    // again. A copy that scaled or slipped by a pixel would fail here or one check earlier.
    EXPECT_EQ(at(7 + 15, 3 + 16), (desktop::Colour{10, 20, 30}));
    EXPECT_EQ(at(6, 3), desktop::kBlack);
    EXPECT_EQ(at(7 + 40, 3), desktop::kBlack);
}

TEST_F(WxLayer, BrowserHostLoadsCallsThePageVetoesNavigationsAndReportsErrors) {
    kxtest::TempDir pages;
    // Both functions write to the document's title, which gives the test something to read back
    // after a script call.
    const std::string page = pages.write("map.html", R"(<html><head><script>
function traking(lat, lon) { document.title = "at " + lat + " " + lon; }
function echo(text) { document.title = text; }
</script></head><body>map</body></html>)");
    wxFrame frame(nullptr, wxID_ANY, "map", wxDefaultPosition, wxSize(320, 240));
    ui::CIe_map map;
    ASSERT_TRUE(map.Create(&frame, 1032, {0, 0}, {320, 240}));
    std::vector<std::string> loaded, asked;
    map.on_loaded = [&](const std::string &address) { loaded.push_back(address); };
    // Returning false vetoes the navigation. The rfind with position 0 is a prefix test, so just
    // addresses that begin with "play:" are refused.
    map.on_navigating = [&](const std::string &address) {
        asked.push_back(address);
        return address.rfind("play:", 0) != 0;
    };
    frame.Show();
    map.Navigate("file://" + page);
    // The wait is for this page by name, so a load of some other address does not end it. The
    // script calls below need the page's functions to exist.
    ASSERT_TRUE(RunUntil(
        [&] { return !loaded.empty() && loaded.back().find("map.html") != std::string::npos; }));

    auto title = [&] {
        wxString out;
        map.browser()->RunScript("document.title", &out);
        return out.utf8_string();
    };
    EXPECT_TRUE(map.CallScript("traking", std::vector<double>{37.5, 127.25}));
    EXPECT_EQ(title(), "at 37.5 127.25");
    // A quote in an argument stays inside the string.
    EXPECT_TRUE(map.CallScript("echo", std::vector<std::string>{"a\"); document.title=(\"x"}));
    EXPECT_EQ(title(), "a\"); document.title=(\"x");

    // Here the page itself starts the navigation, as a clicked link would. The handler must be
    // asked about it, and after the veto the browser must still be at map.html.
    map.browser()->RunScript("window.location.href = 'play:data/normal/1.kx';");
    ASSERT_TRUE(RunUntil([&] { return !asked.empty() && asked.back().rfind("play:", 0) == 0; }));
    EXPECT_NE(map.browser()->GetCurrentURL().utf8_string().find("map.html"), std::string::npos);

    std::vector<std::string> failed;
    map.on_error = [&](const std::string &address, const std::string &) {
        failed.push_back(address);
    };
    map.Navigate("file://" + (pages / "missing.html"));
    ASSERT_TRUE(RunUntil([&] { return !failed.empty(); }));
    EXPECT_NE(failed.back().find("missing.html"), std::string::npos);
    frame.Destroy();
}

TEST_F(WxLayer, PictureWindowShowsWhatThePlayerDrawsAndAnswersItsSizeOnAnyThread) {
    const wxPoint at{60, 40};
    const wxSize size{642, 482};
    auto *frame = new wxFrame(nullptr, wxID_ANY, "picture", at, wxSize(700, 540), wxBORDER_NONE);
    // A frame stretches a lone child over its client area: the window goes on a panel.
    auto *panel = new wxPanel(frame);
    panel->SetBackgroundColour(*wxBLACK);
    auto *window = new ui::PictureWindow(panel, 1000, {10, 10}, size);
    int redraws = 0;
    // The display posts its redraw requests to this queue, so the window is repainted from the
    // event loop and not from the playback thread.
    ui::WindowMessages messages(*frame, [&](const desktop::Message &m) {
        if (m.id == playback::WM_KX_REDRAW) {
            ++redraws;
            window->Redraw();
        }
        return intptr_t{0};
    });
    frame->Show();
    // The calling thread blocks in get() without running the event loop. ClientSize must therefore
    // answer from the other thread by itself: if it waited for the interface thread, the test
    // would hang.
    auto size_elsewhere = [&] {
        return std::async(std::launch::async, [&] { return window->ClientSize(); }).get();
    };
    const auto first = size_elsewhere();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width, size.x);
    EXPECT_EQ(first->height, size.y);

    kxtest::TempDir dir;
    const std::string path = dir / "rec.kx";
    ASSERT_TRUE(
        fixtures::write_file(path, fixtures::shared_recording(fixtures::Damage::None).bytes));
    desktop::RecordingNotifier notifier;
    SYSCFG settings{};
    playback::CVeskPlayer::Config config;
    config.notifier = &notifier;
    config.settings = &settings;
    // The player gets a factory for its display, and through the options the display learns which
    // queue to post to.
    config.make_display = [&] {
        playback::CImageDisplay::Options o;
        o.owner = &messages.queue();
        return std::make_unique<playback::CImageDisplay>(o);
    };
    auto player = std::make_unique<playback::CVeskPlayer>(config);
    // The link goes both ways: the player asks the window for its size, and the window paints from
    // the player's display.
    player->set_output_window(window);
    window->set_source(player->image_display());
    playback::CVeskPlayer::ResetSequences();
    ASSERT_TRUE(player->OpenRecording(path, false));
    player->Play();  // the playback thread asks for the size and draws
    ASSERT_TRUE(RunUntil([&] { return redraws >= 5; }));
    player->Pause();

    auto shown = [&] {
        // The condition never holds, so this runs the loop for its full second and the false
        // result is ignored.
        RunUntil([] { return false; }, 1);  // let the paints through
        const wxPoint origin = window->GetScreenPosition();
        // Inside the picture, above the overlay line.
        const auto shot = xshot::CaptureScreen({origin.x + 20, origin.y + 20, 600, 380});
        return shot ? xshot::Stats(*shot, shot->bounds()).non_black_share : -1.0;
    };
    EXPECT_GT(shown(), 0.9) << "the player's picture on the screen";
    // The window lets go of the display before the player that owns it is destroyed; otherwise the
    // repaint below could read a display that is gone.
    window->set_source(nullptr);
    player.reset();
    EXPECT_LT(shown(), 0.05) << "no source shows black";

    // The new size must be visible to another thread straight away, as no event loop runs between
    // the change and the question.
    window->SetSize(322, 242);
    const auto resized = size_elsewhere();
    ASSERT_TRUE(resized);
    EXPECT_EQ(resized->width, 322);
    EXPECT_EQ(resized->height, 242);
    frame->Destroy();
}

// A path the browser's chooser reports, read from the toolkit by the name of its getter: the
// folder it shows, or the one selected (the chooser selects a path given to it once it has
// listed the folder).
std::string ChooserPath(wxDirDialog &browser, const char *getter) {
    using Get = char *(*)(void *);
    using Free = void (*)(void *);
    // The symbol is looked up among the libraries already loaded in the process, so the test needs
    // no toolkit headers. A name that is not found gives an empty path.
    const auto get = reinterpret_cast<Get>(dlsym(RTLD_DEFAULT, getter));
    static const auto free_text = reinterpret_cast<Free>(dlsym(RTLD_DEFAULT, "g_free"));
    if (get == nullptr || free_text == nullptr) {
        return {};
    }
    // The getter hands over a newly allocated string, or null when there is no path yet. The text
    // is copied before the string is freed, and g_free accepts null.
    char *path = get(browser.GetHandle());
    const std::string out = path != nullptr ? path : "";
    free_text(path);
    return out;
}

TEST_F(WxLayer, FolderBrowserGivesTheChosenFolderOrNothingWhenCancelled) {
    kxtest::TempDir dir;
    const std::string folder =
        std::filesystem::path(dir.write("data/marker", "x")).parent_path().string();
    struct Case {
        bool accept;
        std::optional<std::string> result;
    };
    for (const Case &c : {Case{true, folder}, Case{false, std::nullopt}}) {
        // The user picks the folder (or cancels) once the browser is on the screen.
        wx_test::BrowserSpotter spotter;
        wxEvtHandler user;
        // BrowseForFolder blocks in a modal loop, so the user's part has to be played by timer
        // events that arrive inside that loop.
        wxTimer answer(&user);
        std::string title, shown_first;
        user.Bind(wxEVT_TIMER, [&](wxTimerEvent &) {
            wxDirDialog *browser = spotter.browser;
            // Ticks do nothing until some event has named the browser and it is on the screen.
            if (browser == nullptr || !browser->IsShown()) {
                return;
            }
            // This part runs to its end once: the empty string marks that the opening folder has
            // not been read yet. The folder is chosen only after that reading, so the choice
            // cannot be mistaken for the preselection.
            if (shown_first.empty()) {
                shown_first = ChooserPath(*browser, "gtk_file_chooser_get_current_folder");
                if (shown_first.empty()) {
                    return;  // still listing the folder it opened at
                }
                title = browser->GetMessage().utf8_string();
                browser->SetPath(folder);
            }
            if (!c.accept) {
                answer.Stop();
                // The timer stops before the browser closes, so no later tick acts on a closing
                // dialog.
                browser->EndModal(wxID_CANCEL);
            } else if (ChooserPath(*browser, "gtk_file_chooser_get_filename") == folder) {
                // Acceptance waits until the chooser reports the folder as selected, which may
                // take several ticks after SetPath.
                answer.Stop();
                browser->GTKOnAccept();
            }
        });
        answer.Start(20);
        EXPECT_EQ(ui::BrowseForFolder(nullptr, "Folders", dir.path().string()), c.result);
        EXPECT_EQ(title, "Folders");
        EXPECT_EQ(shown_first, dir.path().string()) << "opened at the preselected folder";
    }
}

}  // namespace
