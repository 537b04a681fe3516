// Replays a fuzz target's corpus (and the crashers it found) as an ordinary test, so the
// sanitizer build checks every input a fuzzing run kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

#ifndef KX_CORPUS_DIR
#error "KX_CORPUS_DIR names the corpus folder"
#endif

TEST(FuzzCorpus, EveryInputRunsCleanly) {
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (const auto &entry : fs::recursive_directory_iterator(KX_CORPUS_DIR)) {
        if (entry.is_regular_file())
            inputs.push_back(entry.path());
    }
    std::sort(inputs.begin(), inputs.end());
    ASSERT_FALSE(inputs.empty()) << "no corpus in " << KX_CORPUS_DIR;
    for (const auto &path : inputs) {
        SCOPED_TRACE(path.string());
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
    }
    // The empty input is always part of a corpus.
    EXPECT_EQ(LLVMFuzzerTestOneInput(nullptr, 0), 0);
}
