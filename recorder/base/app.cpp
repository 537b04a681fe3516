/*
 * Holds the state words through which the threads choose the next mode and ask each other to stop,
 * with helpers that set them together.
 */
#include "recorder/base/app.h"

#include "platform/board/board.h"
#include "recorder/board/driver.h"

std::atomic<int> nStateApp{VESKREC};
std::atomic<unsigned> flagMain{kFlagRun};
std::atomic<unsigned> flagVideo{kFlagRun};
std::atomic<unsigned> flagSdrec{kFlagRun};
std::atomic<unsigned> flagGio{kFlagRun};
std::atomic<unsigned> flagPlay{kFlagRun};
std::atomic<int> flagWriteError{0};
std::atomic<int> gVeskPower{0};
std::atomic<int> nStateAppFlag{0};
std::atomic<uint8_t> isBtnRtcInit{0};

int system_close(int nType) {
    // Other types change nothing; type 2 sets both words.
    if (nType == 0 || nType == 2) {
        flagMain = kFlagStop;
    }
    if (nType == 2) {
        nStateApp = APP_EXIT_SENSOR_FAILURE;
    }
    return 0;
}

bool mode_stop_requested() {
    if (!board::stop_requested()) {
        return false;
    }
    // fetch_or keeps the error bits that other threads have already set.
    flagWriteError.fetch_or(WRITE_ERROR_CARD_REMOVE);
    nStateApp = APP_EXIT_REQUEST;
    return true;
}

void app_state_reset() {
    nStateApp = VESKREC;
    for (auto *flag : {&flagMain, &flagVideo, &flagSdrec, &flagGio, &flagPlay}) {
        *flag = kFlagRun;
    }
    flagWriteError = 0;
    gVeskPower = 0;
    // The descriptors are only zeroed here, not closed.
    gVeskDev = 0;
    gVeskAudioCodecDev = 0;
    nStateAppFlag = 0;
    isBtnRtcInit = 0;
}
