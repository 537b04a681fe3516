// A board root for one test or bench run: ROOT = <temp>/<prefix>-XXXXXX/root. The folder
// around the root stays empty unless something wrote outside the root, which the board and
// recorder tests check at their end. Every path below the root is spelt here once, from the
// board's own mount points.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_dir.h"

namespace kxtest {

class BoardRoot {
  public:
    // `made` gives the card, flash and device folders, empty, as a board expects them before it
    // starts; `none` leaves the root for a tool that prepares it.
    enum class Folders { made, none };
    explicit BoardRoot(std::string_view prefix = "kx-board", Folders folders = Folders::made);

    const std::filesystem::path &base() const { return base_.path(); }
    const std::filesystem::path &root() const { return root_; }
    // A path on the memory card, the flash file system or the flash partition's folder.
    std::filesystem::path card(std::string_view rel = "") const;
    std::filesystem::path flash(std::string_view rel = "") const;
    std::filesystem::path dev(std::string_view rel = "") const;

    // Writes a card file (creating its folders).
    void write_card_file(std::string_view rel, std::string_view content) const;
    std::string read_card_file(std::string_view rel) const;
    // Entries beside the root: anything here was written outside it.
    std::vector<std::string> outside() const;

  private:
    TempDir base_;
    std::filesystem::path root_;
};

}  // namespace kxtest
