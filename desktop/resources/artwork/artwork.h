// Our own artwork for the desktop programs' skins and icons, drawn with simple shapes and text:
// every bitmap a program loads by resource number, at the size and in the layout its users
// expect (strips of equal images side by side, slider channels as rows of the thumb's height
// stacked vertically, a button's images at the button's size). Each program has its own set,
// since the programs give the same resource numbers to different pictures. Transparent parts are
// pure magenta.
//
// make_artwork writes a program's set as "<id>.png" into its resource folder at build time;
// tests draw them in memory. Pure functions, any thread.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "platform/desktop/canvas.h"

namespace artwork {

enum class Program { DriveReplay, ZRTracker, TripReckoner };

// The program of that name ("DriveReplay", "ZRTracker", "TripReckoner"); nullopt for another.
std::optional<Program> ProgramNamed(std::string_view name);

// Every resource number of the program's set.
std::span<const int> ArtworkIds(Program program);

// The program's bitmap with that resource number; an invalid canvas for a number outside its set.
desktop::Canvas DrawArtwork(Program program, int id);

}  // namespace artwork
