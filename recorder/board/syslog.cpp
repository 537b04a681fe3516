/*
 * Appends entries to the card's log through the shell: system_log writes the date line first, then
 * the text that system_log_text finds for the code in kCauses.
 */
#include "recorder/board/syslog.h"

#include <cstdio>

#include "platform/board/board.h"

namespace {

struct Cause {
    int code;
    const char *text;
};

constexpr Cause kCauses[] = {
    {LOG_EXIT_RECORD, "exit record mode."},
    {LOG_POWER_OFF, "process was stopped by powering off."},
    {LOG_BATTERY_LOW, "process was stopped by battery low."},
    {LOG_CARD_UNSTABLE, "recording process was stopped by SD card instabilities."},
    {LOG_REAR_CAMERA, "reboot caused by the transition of rear camera status."},
    {LOG_SENSOR_ERROR, "image sensor input error."},
    {LOG_EXIT_PLAY, "exit play mode."},
    {LOG_GPS_TIME, "catched GPS info."},
    {LOG_WRITE_ERROR, "write error."},
    {LOG_STARTED, "system started."},
};

}  // namespace

const char *system_log_text(int code) {
    for (const auto &cause : kCauses) {
        if (cause.code == code) {
            return cause.text;
        }
    }
    // A code without a row, such as 3, ends here, so an entry still gets a text.
    return "stopped by unknown problems.";
}

void system_log(int code) {
    // The texts are fixed: nothing from outside reaches the command line.
    char command[160];
    board::system("date >> /mnt/mmc/system.log");
    // The text stands in single quotes, so no text may contain one. The whole command must fit in
    // 160 bytes, or snprintf would cut off the redirection at its end.
    std::snprintf(command, sizeof command, "echo '%s' >> /mnt/mmc/system.log",
                  system_log_text(code));
    board::system(command);
}
