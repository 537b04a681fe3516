/*
 * Provides the single process-wide set of picture values, built on first use.
 */
#include "desktop/playback/picture_values.h"

namespace playback {

PictureValues &PictureValues::process() {
    static PictureValues values;
    return values;
}

}  // namespace playback
