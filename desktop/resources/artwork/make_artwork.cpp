// Writes every bitmap of a program's artwork as "<id>.png" into a folder:
//     make_artwork PROGRAM FOLDER
// with PROGRAM one of DriveReplay, ZRTracker and TripReckoner.
#include <cstdio>
#include <filesystem>
#include <string>

#include "desktop/resources/artwork/artwork.h"

int main(int argc, char **argv) {
    const auto program = argc == 3 ? artwork::ProgramNamed(argv[1]) : std::nullopt;
    if (!program) {
        std::fprintf(stderr, "usage: make_artwork DriveReplay|ZRTracker|TripReckoner FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[2];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    for (const int id : artwork::ArtworkIds(*program)) {
        const std::string path = (folder / (std::to_string(id) + ".png")).string();
        if (!artwork::DrawArtwork(*program, id).write_png(path)) {
            std::fprintf(stderr, "make_artwork: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
