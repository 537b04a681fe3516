// kxcheck: checks one recording file. Exit 0 when it is valid, 1 on any violation, 2 on usage
// or I/O errors.
//   kxcheck FILE             a closed recording with its trailer
//   kxcheck --no-trailer FILE  a recording cut off before closing
//   kxcheck --decode ...     also decodes every video frame (count, size, failures)
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/tools/decode_check.h"
#include "tests/tools/recording_check.h"

int main(int argc, char **argv) {
    bool trailer = true;
    bool decode = false;
    const char *path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-trailer") == 0) {
            trailer = false;
        } else if (std::strcmp(argv[i], "--decode") == 0) {
            decode = true;
        } else if (!path) {
            path = argv[i];
        } else {
            path = nullptr;
            break;
        }
    }
    if (!path) {
        std::fprintf(stderr, "usage: kxcheck [--no-trailer] [--decode] FILE\n");
        return 2;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "kxcheck: cannot open %s\n", path);
        return 2;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    const kxcheck::Report report = kxcheck::check_recording(bytes, trailer);
    for (const auto &v : report.violations) {
        std::printf("violation: %s\n", v.c_str());
    }
    std::printf("%s: %s\n", path, kxcheck::summary(report).c_str());
    bool decoded = true;
    if (decode) {
        kxcheck::quiet_decoder_log();
        const kxcheck::DecodeReport d = kxcheck::decode_video(bytes, trailer);
        for (const auto &e : d.errors) {
            std::printf("decode: %s\n", e.c_str());
        }
        std::printf("decode: %s\n", kxcheck::decode_summary(d).c_str());
        decoded = d.ok();
    }
    return report.ok() && decoded ? 0 : 1;
}
