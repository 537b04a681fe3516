/*
 * Formats each message into a fixed buffer on the caller's stack, then passes it to the installed
 * sink, or to stdout, while holding one lock.
 */
#include "recorder/console.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>

namespace {

std::mutex console_lock;
ConsoleSink console_sink;

}  // namespace

void console_printf(const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length < 0) {
        return;
    }
    // vsnprintf returns the length before truncation, so a message of 2000 characters is cut to
    // the 1023 that fit.
    const size_t shown = std::min(static_cast<size_t>(length), sizeof text - 1);
    const std::lock_guard<std::mutex> hold(console_lock);
    if (console_sink) {
        console_sink(std::string_view(text, shown));
    } else {
        std::fwrite(text, 1, shown, stdout);
        std::fflush(stdout);
    }
}

void console_set_sink(ConsoleSink sink) {
    const std::lock_guard<std::mutex> hold(console_lock);
    console_sink = std::move(sink);
}
