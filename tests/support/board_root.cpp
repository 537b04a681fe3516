/*
 * Maps the board's absolute paths into a temporary folder, so that tests can prepare and read
 * board files on the host. The root path is derived from the temporary folder, which must
 * therefore be constructed first.
 */
#include "tests/support/board_root.h"

#include "platform/board/card.h"

namespace kxtest {

namespace fs = std::filesystem;

namespace {

// The host folder under the root for a board path ("/mnt/mmc" -> ROOT/mnt/mmc).
fs::path under(const fs::path &root, std::string_view mount, std::string_view rel) {
    // The leading slash has to go: joining an absolute path would replace the root and lead to the
    // host's real folder.
    return root / mount.substr(1) / rel;
}

}  // namespace

BoardRoot::BoardRoot(std::string_view prefix, Folders folders)
    : base_(prefix), root_(base_.path() / "root") {
    if (folders == Folders::made) {
        for (const fs::path &folder : {dev(), flash(), card()}) {
            fs::create_directories(folder);
        }
    }
}

fs::path BoardRoot::card(std::string_view rel) const {
    return under(root_, board::kCardMount, rel);
}

fs::path BoardRoot::flash(std::string_view rel) const {
    return under(root_, board::kFlashFolder, rel);
}

fs::path BoardRoot::dev(std::string_view rel) const {
    // The partition is itself an entry in the device folder, so its parent is taken.
    return (root_ / board::kFlashPartition.substr(1)).parent_path() / rel;
}

void BoardRoot::write_card_file(std::string_view rel, std::string_view content) const {
    write_file(card(rel), content);
}

std::string BoardRoot::read_card_file(std::string_view rel) const {
    return read_file(card(rel));
}

std::vector<std::string> BoardRoot::outside() const {
    std::vector<std::string> names;
    // Lists direct entries only, without descending into them.
    for (const auto &e : fs::directory_iterator(base())) {
        if (e.path() != root_) {
            names.push_back(e.path().filename().string());
        }
    }
    return names;
}

}  // namespace kxtest
