/*
 * Shows a display's finished canvas on black and publishes the client size through atomics.
 * Creation and size events store the size that ClientSize reads, while set_source and Redraw
 * merely queue a paint, which pulls the canvas from the source.
 */
#include "desktop/ui/picture_window.h"

#include <wx/dcbuffer.h>

#include "desktop/ui/wx_support.h"

namespace ui {

PictureWindow::PictureWindow(wxWindow *parent, wxWindowID id, const wxPoint &pos,
                             const wxSize &size)
    : wxWindow(parent, id, pos, size, wxBORDER_NONE) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(*wxBLACK);
    // Stores the initial size at once, so ClientSize has an answer before any size event.
    keep_client_size();
    Bind(wxEVT_PAINT, &PictureWindow::OnPaint, this);
    Bind(wxEVT_SIZE, &PictureWindow::OnSize, this);
}

PictureWindow::~PictureWindow() {
    present_.store(false, std::memory_order_relaxed);
}

void PictureWindow::set_source(const playback::CImageDisplay *display) {
    source_ = display;
    Refresh(false);
}

void PictureWindow::Redraw() {
    Refresh(false);
}

std::optional<playback::WindowSize> PictureWindow::ClientSize() const {
    if (!present_.load(std::memory_order_relaxed)) {
        return std::nullopt;
    }
    return playback::WindowSize{width_.load(std::memory_order_relaxed),
                                height_.load(std::memory_order_relaxed)};
}

void PictureWindow::keep_client_size() {
    const wxSize size = GetClientSize();
    width_.store(size.GetWidth(), std::memory_order_relaxed);
    height_.store(size.GetHeight(), std::memory_order_relaxed);
}

void PictureWindow::OnSize(wxSizeEvent &event) {
    keep_client_size();
    event.Skip();
}

void PictureWindow::OnPaint(wxPaintEvent &) {
    wxAutoBufferedPaintDC dc(this);
    // Nothing else erases the window, so this black remains around a smaller canvas or when there
    // is no source.
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.Clear();
    if (source_ != nullptr) {
        // The callback borrows dc by reference and must finish before PaintWindow returns.
        source_->PaintWindow([&](const desktop::Canvas &canvas) { BlitCanvas(dc, canvas); });
    }
}

}  // namespace ui
