// The wx side of the recording list: the list view 1025 over the toolkit-free RecordingList,
// and the preview window 1017 that shows the selected recording's still picture from the
// preview's display. User interface thread only.
#pragma once

#include <wx/listctrl.h>
#include <wx/window.h>

#include <string>

#include "cardformat/cardformat.h"
#include "desktop/playback/recording_preview.h"
#include "desktop/player/recording_list.h"

namespace player {

// Report view, single selection, no header, full-row selection; black with white text; the
// five columns (the last two hidden at width 0).
wxListCtrl *MakeRecordingListView(wxWindow *parent);
// Shows the model's rows in their order; each row's item data is its row number.
void FillRecordingListView(wxListCtrl &view, const RecordingList &list);

// The list's check of one file (the check, and the repair of a missing trailer), run on a worker
// thread: a recording with a long damaged start takes seconds to walk. Meanwhile this thread
// serves its timers and nothing else, so the window goes on living while the list is built in
// the same order, with nothing else run in between, as if in one go. The check takes its
// layout from a copy of the settings record and hands the layout it read back afterwards.
bool CheckListedRecording(SYSCFG &settings, const std::string &path);

// Control 1017: paints the picture the preview drew into its display's window canvas.
class PreviewPane : public wxWindow, public playback::PreviewWindow {
  public:
    explicit PreviewPane(wxWindow *parent);

    // The preview whose picture is painted; nullptr paints black.
    void set_source(playback::RecordingPreview *preview) { source_ = preview; }

    std::optional<playback::WindowSize> ClientSize() const override;
    void MoveWindow(desktop::Rect rect) override;
    void Invalidate() override;

  private:
    void OnPaint(wxPaintEvent &event);
    playback::RecordingPreview *source_ = nullptr;
};

}  // namespace player
