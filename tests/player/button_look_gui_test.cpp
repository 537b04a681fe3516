// DriveReplay's skinned buttons as a user meets them, under the test's own Xvfb server: a button
// that opened a dialog shows its normal image again once the dialog is closed and the pointer is
// elsewhere, though the pointer left it while the dialog held the input.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "desktop/player/avi_layout.h"
#include "desktop/player/config_layout.h"
#include "desktop/ui/controls/button_model.h"
#include "tests/player/artwork_bitmaps.h"
#include "tests/player/full_screen_run.h"

namespace {

using namespace full_screen_test;

bool Shown(const std::string &window) {
    return gui_test::Listed(gui_test::ShownWindows(), window);
}

// Repeats the user's closing action until the window is gone: an action that comes while the
// dialog is still setting itself up can be lost.
bool CloseBy(const std::string &window, const std::function<void()> &action) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        action();
        if (Eventually([&] { return !Shown(window); }, 3)) {
            return true;
        }
    }
    return false;
}

void ClickAt(int x, int y) {
    Press({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
    Press({"click", "1"});
}

// What the button shows over the main window's black background: its normal image, or its
// hover image once the pointer moved onto it.
desktop::Canvas ButtonFace(const player::ButtonPlacement &b, bool hover) {
    ui::ButtonModel model;
    model.SetBitmaps(player_test::ArtworkBitmaps(), b.normal, b.hover, b.pressed);
    if (hover) {
        model.mouse_move();
    }
    desktop::Canvas face(b.rect.width, b.rect.height);
    face.fill(desktop::kBlack);
    model.DrawItem(face, true, false);
    return face;
}

class ButtonLookRun : public FullScreenRun {
  protected:
    // Rests the pointer on the button until it shows its hover image, clicks it, closes the
    // dialog it opened as a user does, and waits for the button's normal image.
    void OpenAndClose(int id, const std::function<void(const std::string &before)> &close) {
        const player::ButtonPlacement *button = nullptr;
        for (const auto &b : player::kButtons) {
            button = b.id == id ? &b : button;
        }
        ASSERT_NE(button, nullptr);
        const desktop::Canvas normal = ButtonFace(*button, false);
        const desktop::Canvas hover = ButtonFace(*button, true);
        ASSERT_FALSE(kxtest::SamePixels(normal, hover));
        const auto shown = [&] { return Shot(At(button->rect)); };

        const std::string before = gui_test::ShownWindows();
        // Near the button's bottom right corner, so its tooltip comes up below the button. The
        // pointer keeps moving by a pixel, as a hand does: a move while the window was still
        // disabled by the dialog before is not one the button hears.
        int step = 0;
        ASSERT_TRUE(Eventually([&] {
            Press({"mousemove", "--sync", std::to_string(main_.x + button->rect.right() - 3 - step),
                   std::to_string(main_.y + button->rect.bottom() - 3)});
            step = 1 - step;
            return kxtest::SamePixels(shown(), hover);
        })) << button->tooltip;
        Press({"click", "1"});
        close(before);
        ASSERT_TRUE(MainShown()) << program_->StandardError();
        MainBack();
        EXPECT_TRUE(Eventually([&] { return kxtest::SamePixels(shown(), normal); }))
            << button->tooltip << " keeps its hover look";
    }
};

TEST_F(ButtonLookRun, ButtonsShowTheirNormalImageAfterTheirDialogCloses) {
    StartPlaying(30, 30);

    // CFG: the settings dialog, left by its Cancel button.
    OpenAndClose(player::kButtonConfig, [&](const std::string &before) {
        const auto dialog =
            gui_test::NewWindow(before, player::kConfigDialogRect.width, kPlayStartSeconds);
        ASSERT_TRUE(dialog) << "no settings dialog";
        const desktop::Rect cancel = player::ConfigControlRect(player::kConfigCancel);
        EXPECT_TRUE(CloseBy(dialog->id, [&] {
            ClickAt(dialog->geometry.x + cancel.x + cancel.width / 2,
                    dialog->geometry.y + cancel.y + cancel.height / 2);
        })) << "the settings dialog stays";
    });
    // ?: the About box, left by its OK button.
    OpenAndClose(player::kButtonAbout, [&](const std::string &before) {
        const auto about =
            gui_test::NewWindow(before, player::kAboutBoxRect.width, kPlayStartSeconds);
        ASSERT_TRUE(about) << "no About box";
        const desktop::Rect ok = player::kAboutOkRect;
        EXPECT_TRUE(CloseBy(about->id, [&] {
            ClickAt(about->geometry.x + ok.x + ok.width / 2,
                    about->geometry.y + ok.y + ok.height / 2);
        })) << "the About box stays";
    });
    // OPEN: the folder browser, left by Esc with the pointer over it.
    OpenAndClose(player::kButtonOpen, [&](const std::string &before) {
        const auto browser = gui_test::NewWindow(before, 200, kPlayStartSeconds);
        ASSERT_TRUE(browser) << "no folder browser";
        const gui_test::Geometry &g = browser->geometry;
        Press({"mousemove", "--sync", std::to_string(g.x + g.width / 2),
               std::to_string(g.y + g.height / 2)});
        EXPECT_TRUE(CloseBy(browser->id, [&] {
            Press({"windowfocus", "--sync", browser->id});
            Press({"key", "Escape"});
        })) << "the folder browser stays";
    });
    // FULL: the full-screen window, left by a double click on its picture.
    OpenAndClose(player::kButtonFull, [&](const std::string &) {
        ASSERT_TRUE(gui_test::WaitForWindowOfSize(kNoName, screen_.width, screen_.height))
            << program_->StandardError();
        DoubleClick(screen_.width / 2, screen_.height / 2);
    });

    CloseMain();
}

}  // namespace
