// The on-device player's reading of a recording on any bytes: the trailer from the end, then
// every frame from the start as the view thread reads them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "recorder/play/play_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::vector<uint8_t> payload(kPlayPayloadBytes);
    MemoryPlaySource file(std::span<const uint8_t>(data, size));
    FILEINFO info{};
    read_play_trailer(file, &info);
    file.seek(0, SEEK_SET);
    FRAMEDATA frame{FRAMEINFO{}, payload.data()};
    for (int highest : {FRAME_TYPE_AUDIO, FRAME_TYPE_I}) {
        file.seek(0, SEEK_SET);
        while (ReadAVFrame(file, &frame, highest) >= 0) {
        }
    }
    return 0;
}
