// The first-fix socket's request reader over a real socket pair: the input is everything the
// asking program sends before it closes its side. Only the exact request word, with nothing
// after it, may count as a request.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "desktop/player/first_fix_socket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // More than the socket's buffer would only block the sender; the reader looks at 5 bytes.
    constexpr size_t kMostSent = 4096;
    const std::span<const uint8_t> sent(data, size < kMostSent ? size : kMostSent);
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return 0;
    }
    if (!sent.empty() && ::send(ends[1], sent.data(), sent.size(), MSG_NOSIGNAL) !=
                             static_cast<ssize_t>(sent.size())) {
        __builtin_trap();
    }
    ::close(ends[1]);
    player::Connection connection(ends[0]);
    const bool request = player::ReadFirstFixRequest(connection, 0);
    if (request != player::IsFirstFixRequest(sent)) {
        __builtin_trap();
    }
    return 0;
}
