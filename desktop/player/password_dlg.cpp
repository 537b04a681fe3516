/*
 * Builds the password dialog and passes each entry to PasswordCheck. The OK button and the Enter
 * key both lead to OnOK, which closes the dialog only when the check accepts the text; Cancel ends
 * it with wxID_CANCEL. The controls must exist before OnInitDialog fills them, so the constructor
 * calls it near its end.
 */
#include "desktop/player/password_dlg.h"

#include <wx/dcclient.h>
#include <wx/textctrl.h>

#include "desktop/ui/dialog_units.h"
#include "desktop/ui/kx_controls.h"
#include "desktop/ui/wx_support.h"

namespace player {

namespace {

constexpr uint32_t kCaptionBackground = 0x9E9E9E;
constexpr uint32_t kCaptionText = 0x000000;

}  // namespace

CPasswordDlg::CPasswordDlg(desktop::Notifier &notifier)
    : wxDialog(nullptr, wxID_ANY, kAppTitle, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE),
      check_(notifier) {
    SetClientSize(ui::Extent(ui::kPasswordDialogRect));
    // Tells wx not to erase the background itself, since OnPaint draws it.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    background_ = ui::ProgramBitmaps().load(ui::kPasswordBackgroundBitmap);
    caption_ = new ui::CKXStatic(this, kPasswordCaptionId, ui::Origin(ui::kPasswordCaptionRect),
                                 ui::Extent(ui::kPasswordCaptionRect));
    // Without wxTE_PROCESS_ENTER the edit would not send the wxEVT_TEXT_ENTER bound below.
    edit_ = new wxTextCtrl(this, kPasswordEditId, wxEmptyString, ui::Origin(ui::kPasswordEditRect),
                           ui::Extent(ui::kPasswordEditRect), wxTE_PASSWORD | wxTE_PROCESS_ENTER);
    ok_ = new ui::CKXButton(this, wxID_OK, ui::Origin(ui::kPasswordOkRect),
                            ui::Extent(ui::kPasswordOkRect));
    cancel_ = new ui::CKXButton(this, wxID_CANCEL, ui::Origin(ui::kPasswordCancelRect),
                                ui::Extent(ui::kPasswordCancelRect));
    Bind(wxEVT_PAINT, &CPasswordDlg::OnPaint, this);
    // The handler does not skip the event, so wxDialog's own wxID_OK handling cannot close the
    // dialog before the check.
    ok_->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { OnOK(); });
    edit_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent &) { OnOK(); });
    cancel_->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { EndModal(wxID_CANCEL); });
    ui::EndModalOnEscape(*this);
    OnInitDialog();
    Centre();
}

void CPasswordDlg::OnInitDialog() {
    edit_->SetFocus();
    SetTitle(kAppTitle);
    ok_->SetBitmaps(ui::kOkNormalBitmap, ui::kOkHoverBitmap, ui::kOkNormalBitmap);
    cancel_->SetBitmaps(ui::kCancelNormalBitmap, ui::kCancelHoverBitmap, ui::kCancelNormalBitmap);
    caption_->model.text = kPasswordCaption;
    caption_->model.background = kCaptionBackground;
    caption_->model.text_colour = kCaptionText;
}

void CPasswordDlg::OnOK() {
    // Kept before the check, so entered_password() also returns a refused entry.
    entered_ = edit_->GetValue().utf8_string();
    if (check_.OnOK(entered_)) {
        EndModal(wxID_OK);
    }
}

void CPasswordDlg::OnPaint(wxPaintEvent &) {
    // A paint handler has to create a wxPaintDC even if it draws nothing, or some platforms keep
    // sending paint events.
    wxPaintDC dc(this);
    ui::BlitCanvas(dc, background_);
}

}  // namespace player
