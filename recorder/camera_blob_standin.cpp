// STILL MINIMAL: stands in for the sound module's slot loader, and loads only the camera blob
// of slot 15; the sound slots arrive with the sounds themselves.
#include <fcntl.h>

#include <algorithm>
#include <vector>

#include "platform/board/board.h"
#include "recorder/camera_blob.h"
#include "recorder/system.h"

unsigned char *aSampleData[16];
uint32_t aSampleDataLen[16];

int load_audio_alarm(int slot) {
    constexpr size_t kMaxBlob = 1 << 20;
    constexpr const char *kPath = "/usr/camera.bin";
    if (slot != kCameraBlobSlot) {
        return slot >= 0 && slot < kCameraBlobSlot ? 0 : -1;
    }
    if (g_system.hw_version.load() == 4) {
        return 0;
    }
    const int fd = board::open(kPath, O_RDWR);
    if (fd < 0) {
        board::console_printf("!!!!  Cannot open file %s  !!!!\n", kPath);
        return -1;
    }
    std::vector<unsigned char> data(kMaxBlob);
    size_t got = 0;
    for (ssize_t n = 0; got < kMaxBlob; got += static_cast<size_t>(n)) {
        n = board::read(fd, data.data() + got, kMaxBlob - got);
        if (n <= 0)
            break;
    }
    board::close(fd);
    delete[] aSampleData[slot];
    aSampleData[slot] = new unsigned char[got > 0 ? got : 1];
    std::copy_n(data.begin(), got, aSampleData[slot]);
    aSampleDataLen[slot] = static_cast<uint32_t>(got);
    return 0;
}
