// Writes every bitmap of our artwork as "<id>.png" into the folder given as the only argument.
#include <cstdio>
#include <filesystem>
#include <string>

#include "desktop/resources/artwork/artwork.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_artwork FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    for (const int id : artwork::ArtworkIds()) {
        const std::string path = (folder / (std::to_string(id) + ".png")).string();
        if (!artwork::DrawArtwork(id).write_png(path)) {
            std::fprintf(stderr, "make_artwork: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
