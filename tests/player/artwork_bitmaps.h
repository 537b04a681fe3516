// The player's bitmaps drawn in memory from our artwork, for tests that need real skins.
#pragma once

#include "desktop/resources/artwork/artwork.h"
#include "desktop/ui/controls/bitmaps.h"

namespace player_test {

class ArtworkBitmaps final : public ui::BitmapSource {
  public:
    explicit ArtworkBitmaps(artwork::Program program = artwork::Program::DriveReplay)
        : program_(program) {}
    desktop::Canvas load(int id) const override { return artwork::DrawArtwork(program_, id); }

  private:
    artwork::Program program_;
};

}  // namespace player_test
