// The places, ids and texts of the export's option dialog and of the About box, apart from the
// toolkit so that tests can find them on screen.
#pragma once

#include <cstdint>

#include "desktop/ui/dialog_units.h"

namespace player {

// The save dialog of the Convert AVI button has no title of its own: it shows the system's.
inline constexpr char kAviSaveTitle[] = "Save As";
inline constexpr int kAviOptionTemplate = 213;
inline constexpr int kSoundBox = 1080;
inline constexpr int kSpeedBox = 1081;
inline constexpr int kDateBox = 1082;
inline constexpr int kGpsBox = 1086;
inline constexpr int kMemoBox = 1087;
inline constexpr desktop::Rect kAviStartRect = ui::DialogRect(241, 15, 56, 18);
inline constexpr desktop::Rect kSoundBoxRect = ui::DialogRect(12, 11, 70, 8);
inline constexpr desktop::Rect kSpeedBoxRect = ui::DialogRect(82, 11, 43, 8);
inline constexpr desktop::Rect kDateBoxRect = ui::DialogRect(141, 11, 56, 8);
inline constexpr desktop::Rect kGpsBoxRect = ui::DialogRect(12, 25, 66, 8);
inline constexpr desktop::Rect kMemoBoxRect = ui::DialogRect(82, 25, 79, 8);
inline constexpr int kAboutNoticeId = 1070;
inline constexpr int kAboutVersionId = 1071;
inline constexpr int kAboutBitmap = 219;
inline constexpr char kAboutVersion[] = "ZR-Q120V v1.1.2E";
inline constexpr char kAboutNotice[] = "Drive Replay plays and exports the recorder's drives.";
// The About box's places in pixels and its labels' colours.
inline constexpr desktop::Rect kAboutBoxRect = ui::DialogRect(0, 0, 217, 102);
inline constexpr desktop::Rect kAboutVersionRect = ui::DialogRect(11, 7, 197, 11);
inline constexpr desktop::Rect kAboutNoticeRect = ui::DialogRect(11, 21, 197, 10);
inline constexpr desktop::Rect kAboutOkRect = ui::DialogRect(174, 34, 34, 15);
inline constexpr uint32_t kAboutLabelBackground = 0x4E4E4E;
inline constexpr uint32_t kAboutLabelText = 0xFFFFFF;

}  // namespace player
