/*
 * Collects printed text under one mutex, both in a combined buffer and in a buffer for its own
 * stream, and passes each piece on to an optional callback.
 */
#include "platform/board/console.h"

namespace board {

void Console::write(bool error, std::string_view text) {
    Forward forward;
    {
        std::lock_guard guard(lock_);
        all_.append(text);
        (error ? err_ : out_).append(text);
        // The callback is copied here and called after the lock is released, so it may use the
        // console itself; pieces from two threads can reach it in another order than the buffers
        // hold.
        forward = forward_;
    }
    if (forward) {
        forward(error, text);
    }
}

void Console::set_forward(Forward forward) {
    std::lock_guard guard(lock_);
    forward_ = std::move(forward);
}

std::string Console::text() const {
    std::lock_guard guard(lock_);
    return all_;
}

std::vector<std::string> Console::lines() const {
    std::lock_guard guard(lock_);
    return split_lines(out_);
}

std::vector<std::string> Console::error_lines() const {
    std::lock_guard guard(lock_);
    return split_lines(err_);
}

void Console::clear() {
    std::lock_guard guard(lock_);
    all_.clear();
    out_.clear();
    err_.clear();
}

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string_view::npos;
         end = text.find('\n', start)) {
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.emplace_back(line);
        start = end + 1;
    }
    // Text after the last newline is left out: "a\r\nb" gives just "a".
    return lines;
}

}  // namespace board
