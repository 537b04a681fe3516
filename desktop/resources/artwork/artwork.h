// Our own artwork for the player's skins, drawn with simple shapes and text: every bitmap the
// player loads by resource number, at the size and in the layout its users expect (strips of
// equal images side by side, slider channels as rows of the thumb's height stacked vertically).
// Transparent parts are pure magenta.
//
// make_artwork writes them as "<id>.png" into the player's resource folder at build time; tests
// draw them in memory. Pure functions, any thread.
#pragma once

#include <span>

#include "platform/desktop/canvas.h"

namespace artwork {

// Every resource number there is artwork for.
std::span<const int> ArtworkIds();

// The bitmap with that resource number; an invalid canvas for an unknown number.
desktop::Canvas DrawArtwork(int id);

}  // namespace artwork
