/*
 * Checks a recording on a worker thread, and builds, fills and paints the wx controls that show
 * the recordings. The check polls a flag shared with its worker under a mutex and serves timer
 * events between the polls. The list view is emptied and refilled from the model on each fill,
 * while the preview pane keeps no picture of its own and asks its source for one at each paint.
 */
#include "desktop/player/list_view.h"

#include <wx/dcbuffer.h>
#include <wx/evtloop.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "desktop/ui/wx_support.h"

namespace player {

namespace {

// How long the waiting thread sleeps between two rounds of its timers.
constexpr auto kTimerRound = std::chrono::milliseconds(20);

}  // namespace

// The worker writes only to locals of this call: its layout copy and the two flags. The caller's
// record is written after the worker has ended, so timer handlers that run meanwhile see no
// half-read layout in it.
bool CheckListedRecording(SYSCFG &settings, const std::string &path) {
    SYSCFG layout = settings;
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    bool usable = false;
    std::thread worker([&] {
        playback::RecordingPreview check(playback::RecordingPreview::Config{.settings = &layout});
        const bool result = check.CheckRecording(path, true);
        std::lock_guard hold(lock);
        usable = result;
        done = true;
        ended.notify_all();
    });
    for (;;) {
        {
            // The lock lives only in this block: held during the timer round, it would keep the
            // worker from setting done.
            std::unique_lock hold(lock);
            if (ended.wait_for(hold, kTimerRound, [&] { return done; })) {
                break;
            }
        }
        if (wxEventLoopBase *loop = wxEventLoopBase::GetActive(); loop != nullptr) {
            loop->YieldFor(wxEVT_CATEGORY_TIMER);
        }
    }
    // Joining comes first, since the worker refers to locals of this function and writes the
    // layout that is read next.
    worker.join();
    settings.reserved_1 = layout.reserved_1;
    settings.videoRes = layout.videoRes;
    return usable;
}

wxListCtrl *MakeRecordingListView(wxWindow *parent) {
    const desktop::Rect r = kRecordingListRect;
    auto *view =
        new wxListCtrl(parent, kRecordingListId, wxPoint(r.x, r.y), wxSize(r.width, r.height),
                       wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_NO_HEADER);
    view->SetFont(ui::DialogFont());
    view->SetBackgroundColour(*wxBLACK);
    view->SetForegroundColour(*wxWHITE);
    view->SetTextColour(*wxWHITE);
    for (size_t i = 0; i < kListColumns.size(); ++i) {
        const ListColumn &c = kListColumns[i];
        view->InsertColumn(static_cast<long>(i), wxString::FromUTF8(c.heading),
                           c.right_aligned ? wxLIST_FORMAT_RIGHT : wxLIST_FORMAT_LEFT, c.width);
    }
    return view;
}

void FillRecordingListView(wxListCtrl &view, const RecordingList &list) {
    view.Freeze();
    view.DeleteAllItems();
    long index = 0;
    for (const ListRow &row : list.rows()) {
        // InsertItem fills column 0, so the inner loop starts at 1.
        const long item = view.InsertItem(index++, wxString::FromUTF8(row.columns[0]));
        for (size_t c = 1; c < row.columns.size(); ++c) {
            view.SetItem(item, static_cast<int>(c), wxString::FromUTF8(row.columns[c]));
        }
        view.SetItemData(item, row.item_data);
    }
    view.Thaw();
}

PreviewPane::PreviewPane(wxWindow *parent)
    : wxWindow(parent, kPreviewWindowId, wxPoint(kPreviewWindowRect.x, kPreviewWindowRect.y),
               wxSize(kPreviewWindowRect.width, kPreviewWindowRect.height), wxBORDER_NONE) {
    // wxAutoBufferedPaintDC in OnPaint needs this style; the background is then drawn there and
    // not erased separately, which would flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(*wxBLACK);
    Bind(wxEVT_PAINT, &PreviewPane::OnPaint, this);
}

std::optional<playback::WindowSize> PreviewPane::ClientSize() const {
    const wxSize size = GetClientSize();
    return playback::WindowSize{size.GetWidth(), size.GetHeight()};
}

void PreviewPane::MoveWindow(desktop::Rect rect) {
    SetSize(rect.x, rect.y, rect.width, rect.height);
}

void PreviewPane::Invalidate() {
    Refresh(false);
}

void PreviewPane::OnPaint(wxPaintEvent &) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.Clear();
    if (source_ != nullptr) {
        source_->display().PaintWindow(
            [&](const desktop::Canvas &canvas) { ui::BlitCanvas(dc, canvas); });
    }
}

}  // namespace player
