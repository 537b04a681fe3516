// CDialogAVI, the export's option dialog, and CAboutDlg, the About box. User interface thread.
#pragma once

#include <wx/dialog.h>

#include "desktop/playback/avi_export.h"
#include "platform/desktop/canvas.h"

class wxCheckBox;

namespace player {

class CKXButton;
class CKXStatic;

inline constexpr int kAviOptionTemplate = 213;
inline constexpr int kSoundBox = 1080;
inline constexpr int kSpeedBox = 1081;
inline constexpr int kDateBox = 1082;
inline constexpr int kGpsBox = 1086;
inline constexpr int kMemoBox = 1087;
inline constexpr int kAboutNoticeId = 1070;
inline constexpr int kAboutVersionId = 1071;
inline constexpr int kAboutBitmap = 219;
inline constexpr char kAboutVersion[] = "ZR-Q120V v1.1.2E";
inline constexpr char kAboutNotice[] = "Drive Replay plays and exports the recorder's drives.";

class CDialogAVI : public wxDialog {
  public:
    explicit CDialogAVI(wxWindow *parent);
    // The fields as the dialog left them (each on unless START took a cleared box).
    playback::ExportOptions fields() const { return fields_; }

  private:
    void OnStart();

    playback::ExportOptions fields_;
    wxCheckBox *sound_ = nullptr;
    wxCheckBox *speed_ = nullptr;
    wxCheckBox *date_ = nullptr;
    wxCheckBox *gps_ = nullptr;
    wxCheckBox *memo_ = nullptr;
};

class CAboutDlg : public wxDialog {
  public:
    explicit CAboutDlg(wxWindow *parent);

  private:
    void OnInitDialog();

    CKXStatic *notice_ = nullptr;
    CKXStatic *version_ = nullptr;
    CKXButton *ok_ = nullptr;
    desktop::Canvas background_;
};

}  // namespace player
