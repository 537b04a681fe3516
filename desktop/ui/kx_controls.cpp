/*
 * Connects wx events to the control models, which hold the state and do the drawing. In the canvas
 * controls, a mouse event changes the model or the button's own pressed state, a Refresh queues a
 * paint, and OnPaint has the subclass draw into the canvas before copying it to the window.
 * Constructors install the model hooks and event bindings, so later setters can rely on them.
 * CKXPanel differs: it takes its painting from PictureWindow and only forwards the mouse to its
 * model.
 */
#include "desktop/ui/kx_controls.h"

#include <wx/dcclient.h>
#include <wx/utils.h>

#include "desktop/ui/wx_support.h"
#include "platform/desktop/clock.h"

namespace ui {

namespace {
// The pause after each slider and picture paint.
constexpr uint32_t kPaintPauseMs = 2;
}  // namespace

CanvasWindow::CanvasWindow(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size)
    : wxWindow(parent, id, pos, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE) {
    // wx then leaves the background alone before a paint, which avoids flicker but obliges OnPaint
    // to cover the whole client area.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CanvasWindow::OnPaint, this);
}

void CanvasWindow::OnPaint(wxPaintEvent &) {
    // Constructed before the early return below, since a wx paint handler must create its paint DC
    // even when it draws nothing.
    wxPaintDC dc(this);
    const wxSize size = GetClientSize();
    // The canvas is replaced only when the size differs: going from 200x30 to 240x30 allocates
    // once, and later paints at 240x30 reuse it.
    if (canvas_.width() != size.x || canvas_.height() != size.y) {
        canvas_ = desktop::Canvas(size.x, size.y);
    }
    if (!canvas_.valid()) {
        return;
    }
    // Filling with the parent's colour wipes the previous picture, so whatever PaintCanvas leaves
    // undrawn blends into the parent.
    const wxColour background = GetParent()->GetBackgroundColour();
    canvas_.fill({background.Red(), background.Green(), background.Blue()});
    PaintCanvas(canvas_);
    BlitCanvas(dc, canvas_);
    if (pause_after_paint_) {
        desktop::desktop_clock().sleep_ms(kPaintPauseMs);
    }
}

CKXSliderCtrl::CKXSliderCtrl(wxWindow *parent, wxWindowID id, const wxPoint &pos,
                             const wxSize &size, desktop::MessageTarget *parent_messages)
    : CanvasWindow(parent, id, pos, size) {
    set_pause_after_paint(true);
    model_.set_parent(parent_messages);
    model_.set_repaint([this] { Refresh(false); });
    model_.set_enable_window([this](bool flag) { Enable(flag); });
    // Capture keeps a drag coming when the pointer leaves the slider, so the model can receive x
    // values below 0 or beyond the width. The guard matters because wx asserts when a window
    // captures twice.
    const auto press = [this](wxMouseEvent &event) {
        if (!HasCapture()) {
            CaptureMouse();
        }
        model_.press(event.GetX());
    };
    Bind(wxEVT_LEFT_DOWN, press);
    // A press soon after a click comes as a double click: it grabs or jumps the thumb as well.
    Bind(wxEVT_LEFT_DCLICK, press);
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent &event) {
        if (HasCapture()) {
            ReleaseMouse();
        }
        model_.release(event.GetX());
    });
    Bind(wxEVT_MOTION, [this](wxMouseEvent &event) { model_.move(event.GetX()); });
    // wx requires a window that captures the mouse to handle losing it; no button release need
    // follow, so the model is told here.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent &) { model_.capture_lost(); });
}

void CKXSliderCtrl::SetSkin(int channel_bitmap, int thumb_width, int thumb_height) {
    model_.SetSkin(ProgramBitmaps(), channel_bitmap, thumb_width, thumb_height);
    Refresh(false);
}

void CKXSliderCtrl::SetMarkerTo(int value) {
    // Leaves repainting to the model's hook, unlike SetSkin, which refreshes by itself.
    model_.SetMarkerTo(value);
}

void CKXSliderCtrl::ClearMarker() {
    model_.ClearMarker();
}

CKXPicture::CKXPicture(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size)
    : CanvasWindow(parent, id, pos, size) {
    set_pause_after_paint(true);
    // This hook is how a changed picture gets repainted; SetImage requests no Refresh of its own.
    model_.set_invalidate([this] { Refresh(true); });
}

void CKXPicture::SetImage(int bitmap, int count, int width, int height) {
    model_.SetImage(ProgramBitmaps(), bitmap, count, width, height);
}

void CKXPicture::PaintCanvas(desktop::Canvas &canvas) {
    model_.Paint(canvas);
}

CKXButton::CKXButton(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size)
    : CanvasWindow(parent, id, pos, size) {
    model_.set_repaint([this] { Refresh(false); });
    // The second press of a quick pair comes as a double click: it is a press all the same, so
    // each of two quick clicks is a click.
    const auto press = [this](wxMouseEvent &) {
        if (!HasCapture()) {
            CaptureMouse();
        }
        SetPressed(true);
    };
    Bind(wxEVT_LEFT_DOWN, press);
    Bind(wxEVT_LEFT_DCLICK, press);
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent &event) {
        // Read before SetPressed(false) below clears the flag. A press that began elsewhere, or
        // whose capture was lost, leaves pressed_ false and gives no click.
        const bool click = pressed_ && GetClientRect().Contains(event.GetPosition());
        if (HasCapture()) {
            ReleaseMouse();
        }
        SetPressed(false);
        if (click && IsEnabled()) {
            // Sent after the capture is released and the pressed look cleared, so a handler that
            // opens a modal dialog does not run while this button holds the mouse.
            wxCommandEvent command(wxEVT_BUTTON, GetId());
            command.SetEventObject(this);
            ProcessWindowEvent(command);
        }
    });
    Bind(wxEVT_MOTION, [this](wxMouseEvent &event) {
        model_.mouse_move();
        // Starting a running timer would restart its interval, and steady motion would then keep
        // putting off the check.
        if (!hover_timer_.IsRunning()) {
            hover_timer_.Start(kButtonHoverTimeMs);
        }
        if (HasCapture()) {
            // Dragging off the button raises it and dragging back presses it again, so the release
            // counts only where it happens.
            SetPressed(GetClientRect().Contains(event.GetPosition()));
        }
    });
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent &) {
        hover_timer_.Stop();
        model_.mouse_leave();
    });
    hover_timer_.SetOwner(this);
    Bind(wxEVT_TIMER, [this](wxTimerEvent &) { CheckHover(); });
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent &) { SetPressed(false); });
}

void CKXButton::CheckHover() {
    // Both the rectangle and the pointer are in screen coordinates. When a condition fails the
    // timer stops, and the next motion event starts it again.
    if (IsEnabled() && IsShownOnScreen() && GetScreenRect().Contains(wxGetMousePosition())) {
        return;
    }
    hover_timer_.Stop();
    model_.mouse_leave();
}

void CKXButton::SetBitmaps(int normal, int hover, int pressed) {
    model_.SetBitmaps(ProgramBitmaps(), normal, hover, pressed);
}

void CKXButton::SetPressed(bool pressed) {
    // Motion during a drag calls this for every event; comparing first limits repaints to real
    // changes.
    if (pressed != pressed_) {
        pressed_ = pressed;
        Refresh(false);
    }
}

void CKXButton::PaintCanvas(desktop::Canvas &canvas) {
    model_.DrawItem(canvas, IsEnabled(), pressed_);
}

CKXPanel::CKXPanel(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size,
                   playback::PictureValues &values, const std::atomic<int> &play_state,
                   desktop::MessageTarget *parent_messages)
    : PictureWindow(parent, id, pos, size),
      model_(values, play_state),
      parent_messages_(parent_messages) {
    model_.set_parent(parent_messages);
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent &event) {
        const wxSize client = GetClientSize();
        model_.press(event.GetX(), event.GetY(), client.x, client.y);
        event.Skip();
    });
    Bind(wxEVT_MOTION, [this](wxMouseEvent &event) {
        // No mouse capture is taken here, so a release outside the panel may not arrive; each move
        // therefore carries the current state of the left button.
        model_.move(event.GetX(), event.GetY(), event.LeftIsDown());
        event.Skip();
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent &event) {
        model_.release();
        event.Skip();
    });
}

CKXInfoView::CKXInfoView(wxWindow *parent, const wxPoint &pos, const wxSize &size, int font_pixels)
    : CanvasWindow(parent, wxID_ANY, pos, size) {
    set_pause_after_paint(true);
    model_.font_pixels = font_pixels;
    // Loaded once at construction, so paints do not look the bitmap up again.
    model_.background = ProgramBitmaps().load(kInfoBackgroundBitmap);
}

}  // namespace ui
