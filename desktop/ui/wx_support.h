// The wx side of the desktop platform layer, shared by the three desktop programs: a window's
// message queue woken through the event loop, the notifier that shows message boxes, copying a
// finished canvas into a window, diagnostics sent to standard error, the drag of a caption-less
// window by its client area, the folder browser, and the player's skin bitmaps.
//
// Only the user interface thread touches wx. The exceptions are named: WindowMessages::queue()
// may be posted to from any thread, and WxNotifier::show may be called from any thread.
#pragma once

#include <wx/font.h>
#include <wx/window.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "desktop/ui/controls/bitmaps.h"
#include "platform/desktop/canvas.h"
#include "platform/desktop/messages.h"
#include "platform/desktop/notifier.h"

class wxDC;
class wxDialog;
class wxTopLevelWindow;

namespace ui {

// A client-pixel rectangle of the layouts as wx takes it.
inline wxPoint Origin(desktop::Rect r) {
    return {r.x, r.y};
}
inline wxSize Extent(desktop::Rect r) {
    return {r.width, r.height};
}
inline wxRect RectOf(desktop::Rect r) {
    return {r.x, r.y, r.width, r.height};
}

// Sends wx log messages and failed assertions to standard error. A headless run must never
// stop on a modal box that nobody can close (a debug assertion, or the GUI log flushed at exit).
void RouteWxDiagnosticsToStderr();

// The dialogs' shell font: 8 points, the size their layouts in dialog units are measured in.
inline constexpr int kDialogFontPoints = 8;

// The shell font in the family the canvas draws in (the face with Arial's widths that the
// layouts are measured in), regular or bold: the font of the native controls that the layouts
// place, so that their texts take the room the layouts give them. Texts in other scripts, such
// as Korean, fall back to the faces that hold them.
wxFont DialogFont(bool bold = false);

// The message queue of one window. A post from any thread queues it and wakes the window with
// one CallAfter, whose handler delivers everything queued on the user interface thread; a send
// is a direct call on that thread. Owned by the window it wakes, as a member; whoever posts from
// another thread must stop doing so before the window is destroyed.
class WindowMessages {
  public:
    WindowMessages(wxEvtHandler &window, desktop::MessageQueue::Handler handler);
    ~WindowMessages();
    WindowMessages(const WindowMessages &) = delete;
    WindowMessages &operator=(const WindowMessages &) = delete;

    desktop::MessageQueue &queue() { return queue_; }

  private:
    wxEvtHandler &window_;
    desktop::MessageQueue queue_;
    std::atomic<bool> wake_pending_{false};
};

// Shows each notice in a message box on the user interface thread (posted there when shown
// from another thread) and writes it as a line to standard error. Unattended, the line is all.
// The box is owned by the innermost modal dialog running when it is shown: made on the user
// interface thread before the program's first dialog runs.
class WxNotifier final : public desktop::Notifier {
  public:
    explicit WxNotifier(bool unattended);
    ~WxNotifier() override;
    WxNotifier(const WxNotifier &) = delete;
    WxNotifier &operator=(const WxNotifier &) = delete;
    using Notifier::show;
    void show(const desktop::Notice &notice) override;
    bool unattended() const { return unattended_; }

  private:
    class ModalTracker;
    bool unattended_;
    desktop::StderrNotifier line_;
    std::unique_ptr<ModalTracker> modals_;
};

// Copies a finished canvas 1:1 into the device context with its top-left corner at `at`.
void BlitCanvas(wxDC &dc, const desktop::Canvas &canvas, desktop::Point at = {0, 0});

// Lets a left-button press on the window's own client area (not on a child control) drag the
// window: the mouse is captured and the window follows it until release. Works without a
// window manager, since the window moves itself.
void EnableClientDrag(wxTopLevelWindow &window);

// Esc ends the modal dialog as Cancel: a skinned button is no native one that the dialog's own
// Esc handling would find.
void EndModalOnEscape(wxDialog &dialog);

// Lets the user choose a folder in a modal folder browser owned by `owner` (may be null), with
// `title` as its caption, opened at `preselect` unless that is empty. The chosen folder's path,
// or nullopt when the user cancelled.
std::optional<std::string> BrowseForFolder(wxWindow *owner, const std::string &title,
                                           const std::string &preselect);

// A save dialog asked about the name as the user typed it; the program then added an ending.
// When that changed the name and a file of the new name exists, asks in a box owned by `owner`
// whether to replace it. True when the name with its ending may be written.
bool MayReplaceWithEnding(wxWindow *owner, const std::string &typed, const std::string &path,
                          const std::string &title);

// The folder of the player's skin bitmaps: $KX_RESOURCES when set, else "resources" beside the
// program.
std::string ResourceFolder();

// The player's skin bitmaps, loaded from the resource folder.
const BitmapSource &ProgramBitmaps();

}  // namespace ui
