/*
 * Checks buffered file reading: single bytes and blocks, seeking, appending, and the difference
 * between the end of a file and a failed read. Every test gets a fresh file of 200000 known bytes
 * and compares what the reader returns with the copy in memory. A short count alone does not say
 * why a read stopped; read_failed does.
 */
#include "platform/desktop/file_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <numeric>

#include "tests/fixtures/failing_reads.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class FileReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        data_.resize(200000);
        // Without the second term the pattern would repeat every 256 bytes. With it, bytes 256
        // apart differ by one, so a read from the wrong block is noticed.
        for (size_t i = 0; i < data_.size(); ++i)
            data_[i] = static_cast<uint8_t>(i * 31 + i / 256);
        path_ = dir_.write("rec.kx", {reinterpret_cast<const char *>(data_.data()), data_.size()});
    }
    kxtest::TempDir dir_;
    std::string path_;
    std::vector<uint8_t> data_;
};

TEST_F(FileReaderTest, ByteWiseAndBlockReadsMatchTheFile) {
    desktop::FileReader r;
    ASSERT_TRUE(r.open(path_));
    EXPECT_EQ(r.length(), data_.size());
    r.seek(70000);
    for (size_t i = 70000; i < 70100; ++i) {
        ASSERT_EQ(r.read_byte(), data_[i]);
    }
    std::vector<uint8_t> block(100000);
    r.seek(50);
    ASSERT_EQ(r.read(block.data(), block.size()), block.size());
    EXPECT_TRUE(std::equal(block.begin(), block.end(), data_.begin() + 50));
    // Reading moves the position by the number of bytes delivered: 50 + 100000.
    EXPECT_EQ(r.position(), 100050u);
}

TEST_F(FileReaderTest, ReadsStopAtTheEnd) {
    desktop::FileReader r;
    ASSERT_TRUE(r.open(path_));
    // A seek past the end stops at the end and returns the position it reached.
    EXPECT_EQ(r.seek(data_.size() + 10), data_.size());
    EXPECT_EQ(r.read_byte(), -1);
    r.seek(data_.size() - 3);
    uint8_t out[16];
    EXPECT_EQ(r.read(out, sizeof out), 3u);
}

TEST_F(FileReaderTest, MissingFileGivesTheSystemText) {
    desktop::FileReader r;
    EXPECT_FALSE(r.open(dir_ / "none.kx"));
    EXPECT_EQ(r.error_text(), "No such file or directory");
    EXPECT_FALSE(r.open(dir_.path().string()));  // a folder is not a recording
}

TEST_F(FileReaderTest, WriteModeAppendsAndReadsBack) {
    desktop::FileReader ro;
    ASSERT_TRUE(ro.open(path_));
    EXPECT_EQ(ro.write("x", 1), 0u);  // read-only refuses
    desktop::FileReader rw;
    ASSERT_TRUE(rw.open(path_, desktop::FileReader::Mode::ReadWrite));
    // Writing happens at the current position, so the seek to the end is what makes this an
    // append.
    rw.seek(rw.length());
    rw.read_byte();  // fills nothing; the buffer must not serve stale bytes after the write
    const char tail[] = "Quorvane";
    EXPECT_EQ(rw.write(tail, 8), 8u);
    EXPECT_EQ(rw.length(), data_.size() + 8);
    rw.seek(data_.size());
    char back[8];
    ASSERT_EQ(rw.read(back, 8), 8u);
    EXPECT_EQ(std::string(back, 8), "Quorvane");
}

// A short read says whether the file ended or the disk failed; callers report the two apart.
TEST_F(FileReaderTest, TellsAnIoErrorFromTheEnd) {
    desktop::FileReader r;
    ASSERT_TRUE(r.open(path_));
    uint8_t out[16];
    r.seek(data_.size() - 3);
    EXPECT_EQ(r.read(out, sizeof out), 3u);
    EXPECT_FALSE(r.read_failed());
    EXPECT_EQ(r.read_byte(), -1);
    EXPECT_FALSE(r.read_failed());

    ASSERT_EQ(fixtures::fail_reads_of(path_), 1);
    // Bytes already buffered are still served.
    r.seek(data_.size() - 2);
    // The read of the last three bytes above left the end of the file in the buffer, so this byte
    // needs no access to the disk.
    EXPECT_EQ(r.read_byte(), data_[data_.size() - 2]);
    EXPECT_FALSE(r.read_failed());
    // Offset 1000 is far from the buffered tail, so the reader has to go to the file and meets the
    // error.
    r.seek(1000);
    EXPECT_EQ(r.read(out, sizeof out), 0u);
    EXPECT_TRUE(r.read_failed());
    EXPECT_EQ(r.error_text(), "Bad file descriptor");
    std::vector<uint8_t> block(100000);  // large enough to bypass the buffer
    r.seek(0);
    EXPECT_EQ(r.read(block.data(), block.size()), 0u);
    EXPECT_TRUE(r.read_failed());
    r.seek(70000);
    EXPECT_EQ(r.read_byte(), -1);
    EXPECT_TRUE(r.read_failed());
}

TEST_F(FileReaderTest, AFileCutWhileOpenEndsWithoutAnError) {
    desktop::FileReader r;
    ASSERT_TRUE(r.open(path_));
    fs::resize_file(path_, 1000);
    r.seek(900);
    uint8_t out[200];
    // The file had 200000 bytes when it was opened but now ends at 1000, so 100 bytes remain after
    // offset 900. Running out early counts as the end, not as a failure.
    EXPECT_EQ(r.read(out, sizeof out), 100u);
    EXPECT_FALSE(r.read_failed());
    // A read on a closed reader also returns 0 bytes, but it is reported as failed, so callers
    // cannot take it for the end of the file.
    r.close();
    EXPECT_EQ(r.read(out, sizeof out), 0u);
    EXPECT_TRUE(r.read_failed());
}

}  // namespace
