// kxcheck: checks one recording file. Exit 0 when it is valid, 1 on any violation, 2 on usage
// or I/O errors (a file that cannot be opened or read, a folder, a FIFO or a device).
//   kxcheck FILE               a closed recording with its trailer
//   kxcheck --no-trailer FILE  a recording cut off before closing
//   --summary                  also print the trailer's fields
//   --decode                   also decode every video frame (count, size, failures)
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/tools/decode_check.h"
#include "tests/tools/recording_check.h"
#include "tests/tools/recording_source.h"

namespace {

constexpr int kValid = 0;
constexpr int kViolations = 1;
constexpr int kCannotCheck = 2;

struct Options {
    bool trailer = true;
    bool summary = false;
    bool decode = false;
    const char *path = nullptr;
};

bool parse(int argc, char **argv, Options &o) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-trailer") == 0) {
            o.trailer = false;
        } else if (std::strcmp(argv[i], "--summary") == 0) {
            o.summary = true;
        } else if (std::strcmp(argv[i], "--decode") == 0) {
            o.decode = true;
        } else if (argv[i][0] == '-' || o.path) {
            return false;
        } else {
            o.path = argv[i];
        }
    }
    return o.path != nullptr;
}

}  // namespace

int main(int argc, char **argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: kxcheck [--no-trailer] [--summary] [--decode] FILE\n");
        return kCannotCheck;
    }
    std::string error;
    const auto source = kxcheck::FileSource::open(o.path, error);
    if (!source) {
        std::fprintf(stderr, "kxcheck: %s: %s\n", o.path, error.c_str());
        return kCannotCheck;
    }
    const kxcheck::Report report = kxcheck::check_recording(*source, o.trailer);
    if (!report.io_error.empty()) {
        std::fprintf(stderr, "kxcheck: %s: read error: %s\n", o.path, report.io_error.c_str());
        return kCannotCheck;
    }
    for (const auto &v : report.violations) {
        std::printf("violation: %s\n", v.c_str());
    }
    std::printf("%s: %s\n", o.path, kxcheck::summary(report).c_str());
    if (o.summary) {
        std::fputs(
            report.has_trailer ? kxcheck::trailer_summary(report.trailer).c_str() : "no trailer\n",
            stdout);
    }
    bool decoded = true;
    if (o.decode) {
        kxcheck::quiet_decoder_log();
        const kxcheck::DecodeReport d = kxcheck::decode_video(*source, o.trailer);
        for (const auto &e : d.errors) {
            std::printf("decode: %s\n", e.c_str());
        }
        std::printf("decode: %s\n", kxcheck::decode_summary(d).c_str());
        decoded = d.ok();
    }
    return report.ok() && decoded ? kValid : kViolations;
}
