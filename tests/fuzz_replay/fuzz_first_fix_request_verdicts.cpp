// Named requests of the first-fix socket and whether each is the request.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "desktop/player/first_fix_socket.h"

namespace {

// Sends each byte string through a socket pair. The accepted word is 0x0464, 4 * 256 + 100 = 1124,
// low byte first; a valid word followed by one more byte is still refused.
TEST(FirstFixRequestVerdicts, OnlyTheExactWordIsARequest) {
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        bool request;
    };
    const Case cases[] = {
        {"the word 1124, little-endian", {0x64, 0x04, 0x00, 0x00}, true},
        {"big-endian", {0x00, 0x00, 0x04, 0x64}, false},
        {"the answer's word", {0x65, 0x04, 0x00, 0x00}, false},
        {"short", {0x64, 0x04, 0x00}, false},
        {"long", {0x64, 0x04, 0x00, 0x00, 0x00}, false},
        {"nothing", {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        // With nothing to send, the reader meets the end of the stream at once.
        if (!c.bytes.empty()) {
            ASSERT_EQ(::send(ends[1], c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL),
                      static_cast<ssize_t>(c.bytes.size()));
        }
        ::close(ends[1]);
        // The sending end is closed by now, so the bytes and the end of the stream are both
        // waiting and no case depends on timing.
        player::Connection connection(ends[0]);
        EXPECT_EQ(player::ReadFirstFixRequest(connection, 0), c.request);
    }
}

}  // namespace
