// CPasswordDlg: the caption-less password dialog DriveReplay shows at start-up when the card
// asks for a password. Its rules are PasswordCheck's; this class only binds them to the edit,
// the two skinned buttons and the caption label. User interface thread only.
#pragma once

#include <wx/dialog.h>

#include <string>

#include "desktop/player/password_gate.h"
#include "platform/desktop/canvas.h"

class wxTextCtrl;

namespace ui {
class CKXButton;
class CKXStatic;
}  // namespace ui

namespace player {

inline constexpr int kPasswordEditId = 1031;
inline constexpr int kPasswordCaptionId = 1071;
inline constexpr char kPasswordCaption[] = "ZR-Q120V v1.1.2E";

class CPasswordDlg : public wxDialog {
  public:
    explicit CPasswordDlg(desktop::Notifier &notifier);

    // The text the last OK took from the edit.
    const std::string &entered_password() const { return entered_; }

  private:
    void OnInitDialog();
    void OnOK();
    void OnPaint(wxPaintEvent &event);

    PasswordCheck check_;
    std::string entered_;
    wxTextCtrl *edit_ = nullptr;
    ui::CKXButton *ok_ = nullptr;
    ui::CKXButton *cancel_ = nullptr;
    ui::CKXStatic *caption_ = nullptr;
    desktop::Canvas background_;
};

}  // namespace player
