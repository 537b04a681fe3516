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
    SetClientSize(Extent(kPasswordDialogRect));
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    background_ = ProgramBitmaps().load(kPasswordBackgroundBitmap);
    caption_ = new CKXStatic(this, kPasswordCaptionId, Origin(kPasswordCaptionRect),
                             Extent(kPasswordCaptionRect));
    edit_ = new wxTextCtrl(this, kPasswordEditId, wxEmptyString, Origin(kPasswordEditRect),
                           Extent(kPasswordEditRect), wxTE_PASSWORD | wxTE_PROCESS_ENTER);
    ok_ = new CKXButton(this, wxID_OK, Origin(kPasswordOkRect), Extent(kPasswordOkRect));
    cancel_ =
        new CKXButton(this, wxID_CANCEL, Origin(kPasswordCancelRect), Extent(kPasswordCancelRect));
    Bind(wxEVT_PAINT, &CPasswordDlg::OnPaint, this);
    ok_->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { OnOK(); });
    edit_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent &) { OnOK(); });
    cancel_->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { EndModal(wxID_CANCEL); });
    EndModalOnEscape(*this);
    OnInitDialog();
    Centre();
}

void CPasswordDlg::OnInitDialog() {
    edit_->SetFocus();
    SetTitle(kAppTitle);
    ok_->SetBitmaps(kOkNormalBitmap, kOkHoverBitmap, kOkNormalBitmap);
    cancel_->SetBitmaps(kCancelNormalBitmap, kCancelHoverBitmap, kCancelNormalBitmap);
    caption_->model.text = kPasswordCaption;
    caption_->model.background = kCaptionBackground;
    caption_->model.text_colour = kCaptionText;
}

void CPasswordDlg::OnOK() {
    entered_ = edit_->GetValue().utf8_string();
    if (check_.OnOK(entered_)) {
        EndModal(wxID_OK);
    }
}

void CPasswordDlg::OnPaint(wxPaintEvent &) {
    wxPaintDC dc(this);
    BlitCanvas(dc, background_);
}

}  // namespace player
