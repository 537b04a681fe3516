/*
 * Replays the files of the corpus folder through the playback reader harness; nothing is compared,
 * so a file passes when the harness returns without a crash or a reported failure.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/playback_reader_harness.h"

namespace {

std::vector<std::filesystem::path> corpus() {
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(KX_READER_CORPUS)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    // Directory iteration has no fixed order; sorting makes the replay order the same on each run.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(ReaderCorpus, EveryKeptInputRunsCleanly) {
    const auto files = corpus();
    ASSERT_FALSE(files.empty());
    for (const auto &path : files) {
        SCOPED_TRACE(path.filename().string());
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        fuzzing::ExercisePlaybackReader(bytes);
    }
}

}  // namespace
