// Whether two pictures have the same size and every pixel alike, and the share of pixels that
// differ between them.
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

// The share of pixels that differ between two pictures of the same size (1 when they differ in
// size or are empty).
inline double ChangedShare(const desktop::Canvas &a, const desktop::Canvas &b) {
    if (a.width() != b.width() || a.height() != b.height() || a.width() * a.height() == 0) {
        return 1;
    }
    int changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            changed += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        }
    }
    return static_cast<double>(changed) / (a.width() * a.height());
}

}  // namespace kxtest
