// wx inside a test process on the test's Xvfb server: the toolkit started once per suite, the
// event loop run until a condition holds, and a spotter for the folder browser a handler opens.
#pragma once

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dirdlg.h>
#include <wx/evtloop.h>

#include <chrono>
#include <cstdio>

#include "desktop/ui/wx_support.h"

namespace wx_test {

// Starts wx for the test process (from SetUpTestSuite; wxEntryCleanup at the suite's end).
inline void StartWx(const char *program) {
    wxApp::SetInstance(new wxApp());
    static int argc = 1;
    static char name[64];
    std::snprintf(name, sizeof name, "%s", program);
    static char *argv[] = {name, nullptr};
    ASSERT_TRUE(wxEntryStart(argc, argv));
    ui::RouteWxDiagnosticsToStderr();
}

// Runs the event loop until the condition holds or the limit passes.
template <class Condition>
bool RunUntil(Condition done, int seconds = 8) {
    wxEventLoop loop;
    wxEventLoopActivator active(&loop);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        while (loop.Pending()) {
            loop.Dispatch();
        }
        wxTheApp->ProcessPendingEvents();
        loop.DispatchTimeout(10);
    }
    return true;
}

// Notes the first folder browser that any event names.
class BrowserSpotter : public wxEventFilter {
  public:
    BrowserSpotter() { wxEvtHandler::AddFilter(this); }
    ~BrowserSpotter() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent &event) override {
        if (browser == nullptr) {
            browser = dynamic_cast<wxDirDialog *>(event.GetEventObject());
        }
        return Event_Skip;
    }
    wxDirDialog *browser = nullptr;
};

}  // namespace wx_test
