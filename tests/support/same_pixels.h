// Whether two pictures have the same size and every pixel alike.
#pragma once

#include "platform/desktop/canvas.h"

namespace kxtest {

inline bool SamePixels(const desktop::Canvas &a, const desktop::Canvas &b) {
    if (a.width() != b.width() || a.height() != b.height()) {
        return false;
    }
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace kxtest
