// CDialogAVI, the export's option dialog, and CAboutDlg, the About box. User interface thread.
#pragma once

#include <wx/dialog.h>

#include "desktop/playback/avi_export.h"
#include "desktop/player/avi_layout.h"
#include "platform/desktop/canvas.h"

class wxCheckBox;

namespace ui {
class CKXButton;
class CKXStatic;
}  // namespace ui

namespace player {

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

    ui::CKXStatic *notice_ = nullptr;
    ui::CKXStatic *version_ = nullptr;
    ui::CKXButton *ok_ = nullptr;
    desktop::Canvas background_;
};

}  // namespace player
