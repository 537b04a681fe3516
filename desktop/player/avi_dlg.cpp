/*
 * Builds two small modal dialogs at template positions converted to pixels. The option dialog
 * starts with its five boxes ticked; START copies their states into fields_ and ends the dialog,
 * and the caller then takes them with fields(). Closing it another way leaves fields_ untouched.
 * The About box has no frame, paints its own background picture and ends on OK or Escape.
 */
#include "desktop/player/avi_dlg.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/stattext.h>

#include <algorithm>

#include "desktop/ui/controls/bitmaps.h"
#include "desktop/ui/dialog_units.h"
#include "desktop/ui/kx_controls.h"
#include "desktop/ui/wx_support.h"

namespace player {

namespace {

// A check box on its template line. The toolkit's box and spacing take more room than the
// template gives, so the box grows to what it needs to show its whole caption, centred on the
// template's line, and starts no earlier than the end of the box before it on its row.
wxCheckBox *Box(wxWindow *parent, int id, const char *caption, desktop::Rect r,
                const wxWindow *before = nullptr) {
    auto *box = new wxCheckBox(parent, id, caption);
    const wxSize needed = box->GetBestSize();
    // GetRight() is the last pixel column of the earlier box, so one more is the first free
    // column. That box must already have its final size here.
    const int x = before ? std::max(r.x, before->GetRect().GetRight() + 1) : r.x;
    const int height = std::max(r.height, needed.y);
    // Half of the extra height goes above the line: a box that needs 20 pixels where the template
    // gives 13 moves up by (20 - 13) / 2 = 3.
    box->SetSize(x, r.y - (height - r.height) / 2, std::max(r.width, needed.x), height);
    box->SetValue(true);
    return box;
}

}  // namespace

CDialogAVI::CDialogAVI(wxWindow *parent)
    : wxDialog(parent, kAviOptionTemplate, "AVI Option", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
    SetFont(ui::DialogFont());
    SetClientSize(ui::Extent(ui::DialogRect(0, 0, 313, 65)));
    auto *start =
        new wxButton(this, wxID_OK, "START", ui::Origin(kAviStartRect), ui::Extent(kAviStartRect));
    start->SetDefault();
    sound_ = Box(this, kSoundBox, "Sound Recording", kSoundBoxRect);
    // Each box is measured against the one made just before it, so a row is built from left to
    // right. gps_ begins the second row and therefore passes no neighbour.
    speed_ = Box(this, kSpeedBox, "Speed", kSpeedBoxRect, sound_);
    date_ = Box(this, kDateBox, "Date && Time", kDateBoxRect, speed_);
    gps_ = Box(this, kGpsBox, "GPS Information", kGpsBoxRect);
    memo_ = Box(this, kMemoBox, "Vehicle Information", kMemoBoxRect, gps_);
    new wxStaticText(this, wxID_ANY,
                     " Audio play could end earlier than video due to play speed difference "
                     "while AVI converting.",
                     ui::Origin(ui::DialogRect(8, 41, 297, 20)),
                     ui::Extent(ui::DialogRect(8, 41, 297, 20)));
    // The handler does not call Skip(), so the toolkit's own wxID_OK handling does not run and
    // OnStart alone ends the dialog.
    start->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { OnStart(); });
    Centre();
}

void CDialogAVI::OnStart() {
    fields_.audio = sound_->GetValue();
    fields_.speed = speed_->GetValue();
    fields_.date = date_->GetValue();
    fields_.gps = gps_->GetValue();
    fields_.memo = memo_->GetValue();
    EndModal(wxID_OK);
}

CAboutDlg::CAboutDlg(wxWindow *parent)
    : wxDialog(parent, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxBORDER_NONE) {
    SetClientSize(ui::Extent(kAboutBoxRect));
    // The paint handler covers the background itself, so the toolkit is told not to erase it
    // first, which would flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    background_ = ui::ProgramBitmaps().load(kAboutBitmap);
    version_ = new ui::CKXStatic(this, kAboutVersionId, ui::Origin(kAboutVersionRect),
                                 ui::Extent(kAboutVersionRect));
    notice_ = new ui::CKXStatic(this, kAboutNoticeId, ui::Origin(kAboutNoticeRect),
                                ui::Extent(kAboutNoticeRect));
    ok_ = new ui::CKXButton(this, wxID_OK, ui::Origin(kAboutOkRect), ui::Extent(kAboutOkRect));
    ok_->Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { EndModal(wxID_OK); });
    // Without Skip() a left press on the notice ends here and reaches no handler bound before this
    // one.
    notice_->Bind(wxEVT_LEFT_DOWN, [](wxMouseEvent &) {});
    Bind(wxEVT_PAINT, [this](wxPaintEvent &) {
        wxPaintDC dc(this);
        ui::BlitCanvas(dc, background_);
    });
    ui::EndModalOnEscape(*this);
    // Runs after the labels and the button exist, because it uses all three pointers without a
    // test.
    OnInitDialog();
    Centre();
}

void CAboutDlg::OnInitDialog() {
    for (ui::CKXStatic *label : {notice_, version_}) {
        label->model.background = kAboutLabelBackground;
        label->model.text_colour = kAboutLabelText;
    }
    notice_->model.text = kAboutNotice;
    version_->model.text = kAboutVersion;
    ok_->SetBitmaps(ui::kOkNormalBitmap, ui::kOkHoverBitmap, ui::kOkNormalBitmap);
}

}  // namespace player
