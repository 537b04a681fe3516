#include "recorder/play.h"

#include "platform/board/board.h"
#include "recorder/app.h"
#include "recorder/keys.h"
#include "recorder/main.h"
#include "recorder/wd.h"

namespace {

constexpr int kKeyPollMs = 50;

}  // namespace

// STILL MINIMAL: plays nothing; the play key returns to record mode.
void *play_task(void *) {
    flagPlay = kFlagRun;
    SetStateAppFlag(1);
    while (flagPlay.load() == kFlagRun && !mode_stop_requested()) {
        if (getKey() == KEY_PLAY) {
            nStateApp = VESKREC;
            break;
        }
        WatchdogReset();
        board::clock().sleep_ms(kKeyPollMs);
    }
    nStateAppFlag = 0;
    flagPlay = kFlagEnded;
    return nullptr;
}

// STILL MINIMAL: there is no play list yet.
void ResetPlyFileName() {}
