// A beat of the user interface thread for the GUI tests: when KX_UI_HEARTBEAT names a file, a
// timer of this thread appends the steady clock's milliseconds to it ten times a second, so a
// test sees from outside whether the thread keeps serving its timers while the program works.
// Without the variable nothing runs.
//
// User interface thread only.
#pragma once

#include <wx/timer.h>

#include <fstream>
#include <memory>

namespace player {

inline constexpr char kHeartbeatVariable[] = "KX_UI_HEARTBEAT";

class UiHeartbeat : public wxTimer {
  public:
    // Starts beating when the variable names a file that can be opened for appending.
    UiHeartbeat();
    void Notify() override;

  private:
    std::ofstream out_;
};

}  // namespace player
