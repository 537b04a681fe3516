/*
 * Checks and converts outside text and reads whole files, giving a reason for each refusal.
 * split_integer() and parse_decimal() do the scanning for the number templates in the header,
 * which add number_error()'s message when a field is refused. read_regular_file() works through a
 * descriptor that closes itself and leaves each failure through refuse(), which sets the message
 * and passes the negative errno back.
 */
#include "platform/board/parsing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace board {

namespace {

bool printable(unsigned char c) {
    return c >= 0x20 && c < 0x7F;
}

// Closes the descriptor on every way out.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        // A failed open leaves a negative number here, and there is nothing to close.
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would close the same descriptor number twice, and by then the number may belong to
    // another file.
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

int refuse(int err, const std::filesystem::path &path, std::string_view why, std::string &error) {
    error = path.string() + ": " + std::string(why);
    return err;
}

}  // namespace

std::string quoted(std::string_view text) {
    const bool cut = text.size() > kQuotedLimit;
    std::string out = "'";
    // The limit counts input bytes; an escaped byte takes four characters, so the result can be
    // longer than kQuotedLimit.
    for (const char ch : text.substr(0, kQuotedLimit)) {
        // Where char is signed, a byte from 0x80 up would be negative and index outside kHex. 0x0A
        // comes out as \x0a.
        const auto c = static_cast<unsigned char>(ch);
        if (printable(c)) {
            out += ch;
        } else {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    out += cut ? "...'" : "'";
    return out;
}

std::optional<IntegerText> split_integer(std::string_view text, bool allow_hex) {
    IntegerText parsed;
    if (!text.empty() && text.front() == '-') {
        // "-0" comes back as negative with magnitude 0, which parse_integer() takes as plain zero.
        parsed.negative = true;
        text.remove_prefix(1);
    }
    int base = 10;
    // A bare "0x" has no digits after the prefix, so it stays decimal, stops at the 'x' and is
    // refused below.
    if (allow_hex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // from_chars on an unsigned type takes no sign; only a digit may start the field.
    if (text.empty()) {
        return std::nullopt;
    }
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, parsed.magnitude, base);
    // ptr short of end means trailing characters, as in "12a"; ec reports a missing digit or a
    // magnitude beyond 64 bits.
    if (ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return parsed;
}

std::optional<double> parse_decimal(std::string_view text, double min, double max) {
    double value = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
    // from_chars also reads "inf" and "nan". NaN would slip past both range tests, since every
    // comparison with it is false.
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value) || value < min ||
        value > max) {
        return std::nullopt;
    }
    return value;
}

std::string number_error(std::string_view field, std::string_view text, std::string_view min,
                         std::string_view max, bool whole) {
    return std::string(field) + (whole ? " takes a whole number from " : " takes a number from ") +
           std::string(min) + " to " + std::string(max) + ", not " + quoted(text);
}

int read_regular_file(const std::filesystem::path &path, std::string &bytes, std::string &error,
                      size_t max_bytes) {
    bytes.clear();
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        // errno is saved first, because the calls that build the message may change it.
        const int err = errno;
        return refuse(-err, path, std::strerror(err), error);
    }
    struct stat st {};
    // Asks the open descriptor, not the path, so the file checked is the file read even if the
    // path is replaced meanwhile.
    if (::fstat(fd.get(), &st) != 0) {
        const int err = errno;
        return refuse(-err, path, std::strerror(err), error);
    }
    if (S_ISDIR(st.st_mode)) {
        return refuse(-EISDIR, path, "is a folder, not a file", error);
    }
    if (!S_ISREG(st.st_mode)) {
        return refuse(-EINVAL, path, "is not a regular file", error);
    }
    if (static_cast<uint64_t>(st.st_size) > max_bytes) {
        return refuse(-EFBIG, path, "is larger than " + std::to_string(max_bytes) + " bytes",
                      error);
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        // A signal interrupted the read before any data came; trying again loses nothing.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const int err = errno;
            return refuse(-err, path, std::strerror(err), error);
        }
        if (got == 0) {
            return 0;
        }
        // Tested before appending, so bytes never grows past max_bytes.
        if (bytes.size() + static_cast<size_t>(got) > max_bytes) {
            // The file grew after the size check.
            return refuse(-EFBIG, path, "is larger than " + std::to_string(max_bytes) + " bytes",
                          error);
        }
        bytes.append(buffer, static_cast<size_t>(got));
    }
}

}  // namespace board
