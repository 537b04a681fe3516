/*
 * Finds the device's version record in flash and turns it into the identity in g_system.
 * get_system_version opens the partition and has read_block try the blocks in order until one
 * carries the magic or a read falls short. check_version then copies the ids and, for an accepted
 * model id, the name. The model tests compare that name, so they are meaningful only afterwards.
 */
#include "recorder/base/version.h"

#include <fcntl.h>

#include <cstring>
#include <span>

#include "cardformat/byte_reader.h"
#include "platform/board/board.h"
#include "recorder/base/models.h"
#include "recorder/base/system.h"

namespace {

constexpr const char *kFlashPartition = "/dev/mtd3";
constexpr off_t kFirstBlock = 0x100000;
// Block n starts at 0x100000 + n * 0x20000, so the last one, n = 7, starts at 0x1E0000.
constexpr off_t kBlockStep = 0x20000;
constexpr int kBlocks = 8;
constexpr char kMagic[4] = {'Q', 'W', 'R', 'M'};
constexpr uint32_t kHighestModelId = 9;

// 0 when the block holds the record (parsed into version), 1 when it does not, -2 on a short
// read.
int read_block(int fd, int block, vesk_version *version) {
    uint8_t bytes[sizeof(vesk_version)];
    board::lseek(fd, kFirstBlock + block * kBlockStep, SEEK_SET);
    if (board::read(fd, bytes, sizeof bytes) != static_cast<ssize_t>(sizeof bytes)) {
        board::console_printf("get_version: size mismatch.\n");
        return -2;
    }
    if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0) {
        return 1;
    }
    cardformat::ByteReader reader{std::span<const uint8_t>(bytes)};
    reader.record(*version);
    board::console_printf("Success MAGIC Number QWRM.\n");
    return 0;
}

}  // namespace

int get_system_version(vesk_version *version) {
    const int fd = board::open(kFlashPartition, O_RDWR | O_NONBLOCK);
    // Descriptor 0 counts as a failure too, and is closed here so that it does not stay open.
    if (fd < 1) {
        if (fd == 0) {
            board::close(fd);
        }
        return -1;
    }
    int result = -3;
    for (int block = 0; block < kBlocks; ++block) {
        const int found = read_block(fd, block, version);
        // Only 1 moves on to the next block; a short read (-2) ends the search just as a found
        // record (0) does.
        if (found <= 0) {
            result = found;
            break;
        }
        board::console_printf("Read Next Block.\n");
    }
    if (result == -3) {
        board::console_printf("get_version: invalid magic number.\n");
    }
    board::close(fd);
    return result;
}

int check_version(const vesk_version *version) {
    g_system.model_id = version->model_id;
    g_system.hw_version = version->hw_version;
    g_system.sw_version = version->sw_version;
    if (version->model_id == 0 || version->model_id > kHighestModelId) {
        // The three ids are already stored at this point, but the model name keeps its earlier
        // content.
        return 0;
    }
    // Clearing all 16 bytes before copying 8 keeps the name zero-terminated.
    std::memset(g_system.model_name, 0, sizeof g_system.model_name);
    std::memcpy(g_system.model_name, version->model_number, kModelNameChars);
    if (std::strncmp(g_system.model_name, "KX-Q110N", kModelNameChars) == 0) {
        g_system.model_id = 4;
    }
    return 1;
}
