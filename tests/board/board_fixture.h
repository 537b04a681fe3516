// A board on its own temporary root and a stepped clock, for the board tests.
//
// The root lives in ROOT = <temp>/kx-board-XXXXXX/root; the folder around it stays empty
// unless something wrote outside the root, which every test checks at its end.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/board/sim_board.h"

namespace boardtest {

namespace fs = std::filesystem;

inline constexpr int64_t kStartUs = 1331845200LL * 1000000;

inline std::string read_text(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class TempRoot {
  public:
    TempRoot() {
        std::string pattern = (fs::temp_directory_path() / "kx-board-XXXXXX").string();
        base_ = mkdtemp(pattern.data());
        root_ = base_ / "root";
        for (const char *folder : {"dev", "usr", "mnt/mmc"}) {
            fs::create_directories(root_ / folder);
        }
    }
    ~TempRoot() {
        std::error_code ec;
        fs::remove_all(base_, ec);
    }
    TempRoot(const TempRoot &) = delete;
    TempRoot &operator=(const TempRoot &) = delete;

    const fs::path &base() const { return base_; }
    const fs::path &root() const { return root_; }
    fs::path card(const std::string &rel = "") const { return root_ / "mnt" / "mmc" / rel; }

    // Entries beside the root: anything here was written outside it.
    std::vector<std::string> outside() const {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(base_)) {
            if (e.path().filename() != "root") {
                names.push_back(e.path().filename().string());
            }
        }
        return names;
    }

  private:
    fs::path base_;
    fs::path root_;
};

class BoardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        clock_.use_stepped(kStartUs);
        board::BoardConfig config;
        config.root = tmp_.root();
        config.card.size_kib = 1000000;
        configure(config);
        b_ = &board::setup(config, clock_);
    }
    void TearDown() override {
        board::teardown();
        EXPECT_TRUE(tmp_.outside().empty());
    }
    virtual void configure(board::BoardConfig &) {}

    void write_card_file(const std::string &rel, const std::string &content) {
        fs::create_directories(tmp_.card(rel).parent_path());
        FILE *f = std::fopen(tmp_.card(rel).c_str(), "wb");
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }

    TempRoot tmp_;
    board::Clock clock_;
    board::Board *b_ = nullptr;
};

}  // namespace boardtest
