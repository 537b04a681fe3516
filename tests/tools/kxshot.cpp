// kxshot X Y WIDTH HEIGHT OUT.png: writes that area of the X screen ($DISPLAY) as a PNG.
#include <cstdio>
#include <cstdlib>

#include "tests/tools/xshot.h"

int main(int argc, char **argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: kxshot X Y WIDTH HEIGHT OUT.png\n");
        return 2;
    }
    const desktop::Rect area{std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]),
                             std::atoi(argv[4])};
    const auto picture = xshot::CaptureScreen(area);
    if (!picture || !picture->write_png(argv[5])) {
        std::fprintf(stderr, "kxshot: cannot capture the screen into %s\n", argv[5]);
        return 1;
    }
    return 0;
}
