// The skinned controls as wx windows. Each draws its model into a canvas of its client size and
// copies that to the screen in one step; mouse input goes to the model, which holds every rule.
// User interface thread only.
#pragma once

#include <wx/timer.h>
#include <wx/window.h>

#include <atomic>

#include "desktop/ui/controls/button_model.h"
#include "desktop/ui/controls/info_views_model.h"
#include "desktop/ui/controls/panel_model.h"
#include "desktop/ui/controls/picture_model.h"
#include "desktop/ui/controls/slider_model.h"
#include "desktop/ui/controls/static_model.h"
#include "desktop/ui/picture_window.h"

namespace ui {

// A child window drawn through a canvas that it keeps at its client size.
class CanvasWindow : public wxWindow {
  public:
    CanvasWindow(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size);

  protected:
    // Draws the client area into the canvas (which holds the previous picture).
    virtual void PaintCanvas(desktop::Canvas &canvas) = 0;
    // Slider and picture paints end with a short pause, as their flush does.
    void set_pause_after_paint(bool pause) { pause_after_paint_ = pause; }

  private:
    void OnPaint(wxPaintEvent &event);
    desktop::Canvas canvas_;
    bool pause_after_paint_ = false;
};

class CKXStatic : public CanvasWindow {
  public:
    CKXStatic(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size)
        : CanvasWindow(parent, id, pos, size) {}
    StaticModel model;

  protected:
    void PaintCanvas(desktop::Canvas &canvas) override { model.Paint(canvas); }
};

class CKXSliderCtrl : public CanvasWindow {
  public:
    // parent_messages: where the slider's message goes (the owning dialog's queue).
    CKXSliderCtrl(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size,
                  desktop::MessageTarget *parent_messages);

    void SetSkin(int channel_bitmap, int thumb_width, int thumb_height);
    void ReleaseSkin() { model_.ReleaseSkin(); }
    void SetRangeTo(int n) { model_.SetRangeTo(n); }
    void SetSelectionTo(int n) { model_.SetSelectionTo(n); }
    void SetPosTo(int p) { model_.SetPosTo(p); }
    // Enables the model and the window together (the model's enable hook).
    void EnableSlider(bool flag) { model_.EnableSlider(flag); }
    void SetMarkerTo(int value);
    void ClearMarker();

    SliderModel &model() { return model_; }

  protected:
    void PaintCanvas(desktop::Canvas &canvas) override { model_.Paint(canvas); }

  private:
    SliderModel model_;
};

class CKXPicture : public CanvasWindow {
  public:
    CKXPicture(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size);
    void SetImage(int bitmap, int count, int width, int height);
    void SetIndex(int index) { model_.SetIndex(index); }
    const PictureModel &model() const { return model_; }

  protected:
    void PaintCanvas(desktop::Canvas &canvas) override;

  private:
    PictureModel model_;
};

class CKXButton : public CanvasWindow {
  public:
    CKXButton(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size);
    void SetBitmaps(int normal, int hover, int pressed);
    void SetChecked(bool flag) { model_.SetChecked(flag); }
    const ButtonModel &model() const { return model_; }

  protected:
    void PaintCanvas(desktop::Canvas &canvas) override;

  private:
    void SetPressed(bool pressed);
    // Ends the hover look once the pointer is off the button or another window holds the input.
    void CheckHover();
    ButtonModel model_;
    bool pressed_ = false;
    // Re-checks the hover while the pointer rests on the button: a window that takes the input
    // (a modal dialog, a menu) can keep the leave from ever reaching the button.
    wxTimer hover_timer_;
};

// The video picture (control 1000 of the main dialog, 1048 of the full-screen dialog): the
// window the player draws for, whose presses and drags move the zoomed view. Handled presses and
// moves go on to parent_messages in picture coordinates.
class CKXPanel : public PictureWindow {
  public:
    CKXPanel(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size,
             playback::PictureValues &values, const std::atomic<int> &play_state,
             desktop::MessageTarget *parent_messages);
    PanelModel &model() { return model_; }
    // The dialog holding the panel copies its pictures to the screen.
    desktop::MessageTarget *redraw_target() const override { return parent_messages_; }

  private:
    PanelModel model_;
    desktop::MessageTarget *parent_messages_;
};

// The G-sensor view under the video picture (no control number, created disabled by its owner).
class CKXGSensorView : public CanvasWindow {
  public:
    CKXGSensorView(wxWindow *parent, const wxPoint &pos, const wxSize &size)
        : CanvasWindow(parent, wxID_ANY, pos, size) {}
    GSensorViewModel &model() { return model_; }

  protected:
    void PaintCanvas(desktop::Canvas &canvas) override {
        model_.Paint(canvas, IsEnabled() && IsShownOnScreen());
    }

  private:
    GSensorViewModel model_;
};

// The info view beside it: the three current values and the playing time.
class CKXInfoView : public CanvasWindow {
  public:
    CKXInfoView(wxWindow *parent, const wxPoint &pos, const wxSize &size, int font_pixels);
    InfoViewModel &model() { return model_; }

  protected:
    void PaintCanvas(desktop::Canvas &canvas) override {
        model_.Paint(canvas, IsEnabled() && IsShownOnScreen());
    }

  private:
    InfoViewModel model_;
};

}  // namespace ui
