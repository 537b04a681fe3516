#include "desktop/ui/wx_support.h"

#include <cairo.h>
#include <wx/app.h>
#include <wx/dc.h>
#include <wx/dialog.h>
#include <wx/dirdlg.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/thread.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace ui {

namespace {

void AssertToStderr(const wxString &file, int line, const wxString &func, const wxString &cond,
                    const wxString &msg) {
    std::fprintf(stderr, "wx assertion failed: %s:%d %s: %s %s\n", file.utf8_str().data(), line,
                 func.utf8_str().data(), cond.utf8_str().data(), msg.utf8_str().data());
}

long IconStyle(desktop::Icon icon) {
    switch (icon) {
        case desktop::Icon::Information:
            return wxICON_INFORMATION;
        case desktop::Icon::Warning:
            return wxICON_WARNING;
        case desktop::Icon::Error:
            return wxICON_ERROR;
        case desktop::Icon::Question:
            return wxICON_QUESTION;
        case desktop::Icon::None:
            break;
    }
    return 0;
}

// The modal dialogs running now, the innermost last (user interface thread only).
std::vector<wxDialog *> &RunningModals() {
    static std::vector<wxDialog *> running;
    return running;
}

// A box belongs to the innermost modal dialog: that is the dialog that raised it (a box from
// another thread goes to the one the user works in). Owned by it, the box stays in front of it,
// and closing the box brings that dialog back to the front, not the program's main window,
// which a box without an owner would be placed over.
void ShowBox(const desktop::Notice &notice) {
    const auto &running = RunningModals();
    wxMessageBox(wxString::FromUTF8(notice.text), wxString::FromUTF8(notice.title),
                 wxOK | IconStyle(notice.icon), running.empty() ? nullptr : running.back());
}

// The state of one drag: where the mouse and the window were at the press.
struct DragState {
    bool active = false;
    wxPoint mouse_start;
    wxPoint window_start;
};

}  // namespace

// Keeps RunningModals up to date.
class WxNotifier::ModalTracker final : public wxModalDialogHook {
  protected:
    int Enter(wxDialog *dialog) override {
        RunningModals().push_back(dialog);
        return wxID_NONE;
    }
    void Exit(wxDialog *dialog) override {
        auto &running = RunningModals();
        if (const auto at = std::find(running.rbegin(), running.rend(), dialog);
            at != running.rend()) {
            running.erase(std::next(at).base());
        }
    }
};

WxNotifier::WxNotifier(bool unattended)
    : unattended_(unattended), modals_(std::make_unique<ModalTracker>()) {
    modals_->Register();
}

WxNotifier::~WxNotifier() = default;

void RouteWxDiagnosticsToStderr() {
    delete wxLog::SetActiveTarget(new wxLogStderr());
    wxSetAssertHandler(AssertToStderr);
}

wxFont DialogFont(bool bold) {
    return wxFont(wxFontInfo(kDialogFontPoints)
                      .FaceName(wxString::FromUTF8(desktop::Canvas::text_face_family(bold)))
                      .Bold(bold));
}

WindowMessages::WindowMessages(wxEvtHandler &window, desktop::MessageQueue::Handler handler)
    : window_(window), queue_(std::move(handler)) {
    queue_.set_wakeup([this] {
        if (!wake_pending_.exchange(true)) {
            window_.CallAfter([this] {
                wake_pending_.store(false);
                queue_.dispatch();
            });
        }
    });
}

WindowMessages::~WindowMessages() {
    queue_.set_wakeup({});
}

void WxNotifier::show(const desktop::Notice &notice) {
    line_.show(notice);
    if (unattended_) {
        return;
    }
    if (wxThread::IsMain()) {
        ShowBox(notice);
    } else if (wxTheApp != nullptr) {
        wxTheApp->CallAfter([notice] { ShowBox(notice); });
    }
}

void BlitCanvas(wxDC &dc, const desktop::Canvas &canvas, desktop::Point at) {
    if (!canvas.valid()) {
        return;
    }
    wxGraphicsContext *gc = dc.GetGraphicsContext();
    auto *cr = gc != nullptr ? static_cast<cairo_t *>(gc->GetNativeContext()) : nullptr;
    if (cr != nullptr) {
        // The canvas is a cairo RGB24 image already: hand its pixels to the window's cairo
        // context without a conversion.
        std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
            cairo_image_surface_create_for_data(const_cast<uint8_t *>(canvas.data()),
                                                CAIRO_FORMAT_RGB24, canvas.width(), canvas.height(),
                                                canvas.stride()),
            &cairo_surface_destroy);
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, surface.get(), at.x, at.y);
        cairo_rectangle(cr, at.x, at.y, canvas.width(), canvas.height());
        cairo_fill(cr);
        cairo_restore(cr);
        return;
    }
    wxImage image(canvas.width(), canvas.height(), false);
    unsigned char *rgb = image.GetData();
    for (int y = 0; y < canvas.height(); ++y) {
        const uint8_t *row = canvas.data() + static_cast<size_t>(y) * canvas.stride();
        for (int x = 0; x < canvas.width(); ++x, rgb += 3) {
            rgb[0] = row[4 * x + 2];
            rgb[1] = row[4 * x + 1];
            rgb[2] = row[4 * x];
        }
    }
    dc.DrawBitmap(wxBitmap(image), at.x, at.y);
}

void EnableClientDrag(wxTopLevelWindow &window) {
    auto state = std::make_shared<DragState>();
    wxTopLevelWindow *w = &window;
    auto follow = [w, state] {
        w->Move(state->window_start + (wxGetMousePosition() - state->mouse_start));
    };
    // The release places the window too: a busy toolkit may fold the last motion into it.
    auto finish = [w, state, follow] {
        if (state->active) {
            follow();
            if (w->HasCapture()) {
                w->ReleaseMouse();
            }
        }
        state->active = false;
    };
    // Mouse events of child controls never reach the parent, so only presses on free client
    // area start a drag.
    window.Bind(wxEVT_LEFT_DOWN, [w, state](wxMouseEvent &event) {
        state->active = true;
        state->mouse_start = wxGetMousePosition();
        state->window_start = w->GetPosition();
        if (!w->HasCapture()) {
            w->CaptureMouse();
        }
        event.Skip();
    });
    window.Bind(wxEVT_MOTION, [state, follow](wxMouseEvent &event) {
        if (state->active && event.LeftIsDown()) {
            follow();
        }
        event.Skip();
    });
    window.Bind(wxEVT_LEFT_UP, [finish](wxMouseEvent &event) {
        finish();
        event.Skip();
    });
    window.Bind(wxEVT_MOUSE_CAPTURE_LOST,
                [state](wxMouseCaptureLostEvent &) { state->active = false; });
}

bool MayReplaceWithEnding(wxWindow *owner, const std::string &typed, const std::string &path,
                          const std::string &title) {
    std::error_code ec;
    if (path == typed || !std::filesystem::exists(path, ec)) {
        return true;
    }
    return wxMessageBox(wxString::FromUTF8(path + " already exists.\nDo you want to replace it?"),
                        wxString::FromUTF8(title), wxYES_NO | wxICON_WARNING, owner) == wxYES;
}

std::optional<std::string> BrowseForFolder(wxWindow *owner, const std::string &title,
                                           const std::string &preselect) {
    wxDirDialog browser(owner, wxString::FromUTF8(title), wxString::FromUTF8(preselect),
                        wxDD_DEFAULT_STYLE);
    if (browser.ShowModal() != wxID_OK || browser.GetPath().empty()) {
        return std::nullopt;
    }
    return browser.GetPath().utf8_string();
}

std::string ResourceFolder() {
    if (const char *folder = std::getenv("KX_RESOURCES"); folder != nullptr && *folder != '\0') {
        return folder;
    }
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return "resources";
    }
    return (exe.parent_path() / "resources").string();
}

const BitmapSource &ProgramBitmaps() {
    static const FolderBitmaps bitmaps(ResourceFolder());
    return bitmaps;
}

void EndModalOnEscape(wxDialog &dialog) {
    dialog.Bind(wxEVT_CHAR_HOOK, [&dialog](wxKeyEvent &event) {
        if (event.GetKeyCode() == WXK_ESCAPE) {
            dialog.EndModal(wxID_CANCEL);
        } else {
            event.Skip();
        }
    });
}

}  // namespace ui
