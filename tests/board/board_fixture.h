// A board on its own temporary root and a stepped clock, for the board tests; every test
// checks at its end that nothing was written outside the root.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/board/sim_board.h"
#include "tests/support/board_root.h"

namespace boardtest {

namespace fs = std::filesystem;

inline constexpr int64_t kStartUs = 1331845200LL * 1000000;

using kxtest::read_file;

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
        tmp_.write_card_file(rel, content);
    }

    kxtest::BoardRoot tmp_;
    board::Clock clock_;
    board::Board *b_ = nullptr;
};

}  // namespace boardtest
