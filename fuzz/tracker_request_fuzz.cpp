// The local server's request handling from memory: the first byte sets the piece size the
// request arrives in, the rest is the request; the matched row's response is then built over
// the same bytes as if they were the file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "desktop/tracker/http_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view input(reinterpret_cast<const char *>(data + 1), size - 1);
    tracker::http::MemoryStream stream(input, data[0]);
    const std::string request = tracker::http::ReadRequest(stream, 0x7fffffff);
    if (request.size() > tracker::http::kRequestLimit ||
        stream.consumed() > tracker::http::kRequestLimit) {
        __builtin_trap();
    }
    if (const auto *row = tracker::http::MatchRequest(request)) {
        const std::string response = tracker::http::BuildResponse(row->form, input);
        if (response.empty() || response.back() != '\0') {
            __builtin_trap();
        }
        tracker::http::MemoryStream out({}, data[0]);
        tracker::http::WriteAll(out, response);
        if (out.written() != response) {
            __builtin_trap();
        }
    }
    return 0;
}
