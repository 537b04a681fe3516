#include "recorder/startup/card.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cardformat/names.h"
#include "platform/board/board.h"
#include "recorder/base/system.h"
#include "recorder/base/threads.h"

namespace {

constexpr const char *kUsageReport = "/usr/tmp1.log";
constexpr const char *kListing = "/usr/tmp2.log";

// The highest index among the names in the listing of `folder` that begin with eight digits;
// 0 when there is none or the listing cannot be read. Every line counts, so a stray name that
// sorts first in the listing cannot hide the newest recording.
uint32_t highest_index(const char *folder) {
    char command[128];
    std::snprintf(command, sizeof command, "ls -1 -r %s > %s", folder, kListing);
    board::system(command);
    FILE *listing = board::fopen(kListing, "r");
    if (listing == nullptr) {
        return 0;
    }
    uint32_t highest = 0;
    char line[256];
    while (std::fgets(line, sizeof line, listing) != nullptr) {
        if (const auto index = cardformat::leading_index(line); index && *index > highest) {
            highest = *index;
        }
    }
    std::fclose(listing);
    return highest;
}

}  // namespace

uint32_t getSDSize() {
    board::system("df /mnt/mmc/ > /usr/tmp1.log");
    FILE *report = board::fopen(kUsageReport, "r");
    if (report == nullptr) {
        return 0;
    }
    char line[256];
    uint32_t size = 0;
    if (std::fgets(line, sizeof line, report) != nullptr &&
        std::fgets(line, sizeof line, report) != nullptr) {
        char *save = nullptr;
        strtok_r(line, " ,\t\n", &save);
        if (const char *field = strtok_r(nullptr, " ,\t\n", &save)) {
            size = static_cast<uint32_t>(std::strtoul(field, nullptr, 10));
        }
    }
    std::fclose(report);
    return size;
}

void checkLastFileIndex() {
    const char *folders[] = {"/mnt/mmc/data/normal", "/mnt/mmc/data/event", "/mnt/mmc/data/gps"};
    const int count = (g_system.config.options & OPT_GPS_LOG) != 0 ? 3 : 2;
    uint32_t largest = 0;
    for (int i = 0; i < count; ++i) {
        largest = std::max(largest, highest_index(folders[i]));
    }
    g_system.nFileIndex = largest + 1;
    board::console_printf("++++ FileIndex = [%d] ++++\r\n", static_cast<int>(largest + 1));
}

void *check_filesystem_thread(void *done) {
    // The results are not used: a failed repair or remount leaves the card as it is.
    board::system("/usr/dosfsck -a -w /dev/mmcblk0p1");
    board::system("mount -o remount /mnt/mmc");
    board::system("rm -f /mnt/mmc/fsck*.rec");
    g_system.disk_size = getSDSize();
    helper_done(done);
    return nullptr;
}

void *checkLastFileIndex_thread(void *done) {
    checkLastFileIndex();
    helper_done(done);
    return nullptr;
}
