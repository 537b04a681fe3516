// The worksheet writer: the exact bytes of its records, the order of its passes, how the sheet
// grows, and how it refuses what the stream cannot hold or the file will not take.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "desktop/report/miniexcel.h"
#include "tests/tools/biff_check.h"

namespace {

using miniexcel::excelSheet;
using miniexcel::GetCell;

// The sheet as WriteSheet writes it, through a memory stream.
std::vector<uint8_t> Written(excelSheet &sheet) {
    char *buffer = nullptr;
    size_t size = 0;
    std::FILE *file = open_memstream(&buffer, &size);
    EXPECT_NE(file, nullptr);
    EXPECT_EQ(miniexcel::WriteSheet(sheet, file), 0);
    std::vector<uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

const std::vector<uint8_t> kBof = {0x09, 0x00, 0x04, 0x00, 0x02, 0x00, 0x10, 0x00};
const std::vector<uint8_t> kEof = {0x0A, 0x00, 0x00, 0x00};

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto &part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

TEST(MiniExcel, EmptySheetIsBofAndEof) {
    excelSheet sheet;
    EXPECT_EQ(Written(sheet), Join({kBof, kEof}));
}

TEST(MiniExcel, NumberAndLabelRecordsByteForByte) {
    excelSheet sheet;
    GetCell(sheet, 0, 2).SetNumber(1.5);
    GetCell(sheet, 0, 0).SetText("Date");
    const std::vector<uint8_t> number = {0x03, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F};
    const std::vector<uint8_t> label = {0x04, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00,
                                        0x00, 0x00, 0x00, 0x04, 0x44, 0x61, 0x74, 0x65};
    EXPECT_EQ(Written(sheet), Join({kBof, number, label, kEof}));
}

TEST(MiniExcel, LongTextIsCutTo255Bytes) {
    excelSheet sheet;
    const std::string text(300, 'x');
    GetCell(sheet, 0, 0).SetText(text);
    const std::vector<uint8_t> bytes = Written(sheet);
    ASSERT_EQ(bytes.size(), kBof.size() + 4 + 8 + 255 + kEof.size());
    EXPECT_EQ(bytes[kBof.size() + 2], 8 + 255 - 256);  // length 263, low byte
    EXPECT_EQ(bytes[kBof.size() + 3], 1);
    EXPECT_EQ(bytes[kBof.size() + 4 + 7], 255);
    const xlscheck::Report report = xlscheck::check_stream(bytes);
    ASSERT_TRUE(report.ok()) << report.violations.front();
    EXPECT_EQ(report.cells.at({0, 0}).text, text.substr(0, 255));
}

TEST(MiniExcel, AllNumbersComeBeforeAllTexts) {
    excelSheet sheet;
    GetCell(sheet, 0, 0).SetText("a");
    GetCell(sheet, 0, 1).SetNumber(1);
    GetCell(sheet, 2, 0).SetText("b");
    GetCell(sheet, 2, 3).SetNumber(2);
    GetCell(sheet, 1, 0).SetNumber(3);
    const std::vector<uint8_t> bytes = Written(sheet);
    const xlscheck::Report report = xlscheck::check_stream(bytes);
    ASSERT_TRUE(report.ok()) << report.violations.front();
    EXPECT_EQ(report.numbers, 3u);
    EXPECT_EQ(report.labels, 2u);
    // Row order within a pass: the NUMBER of (0, 1), then (1, 0), then (2, 3).
    EXPECT_EQ(bytes[kBof.size() + 4 + 2], 1);       // column of the first NUMBER
    EXPECT_EQ(bytes[kBof.size() + 19 + 4], 1);      // row of the second
    EXPECT_EQ(bytes[kBof.size() + 2 * 19 + 4], 2);  // row of the third
}

TEST(MiniExcel, AddressingACellGrowsRowsAndCellsAndMovesNothing) {
    excelSheet sheet;
    GetCell(sheet, 1, 1).SetNumber(7);
    GetCell(sheet, 5, 3);
    ASSERT_EQ(sheet.rows.size(), 6u);
    EXPECT_EQ(sheet.rows[5].size(), 4u);
    EXPECT_TRUE(sheet.rows[0].empty());
    EXPECT_EQ(sheet.rows[1].size(), 2u);
    EXPECT_EQ(GetCell(sheet, 1, 1).number, 7);
    EXPECT_EQ(GetCell(sheet, 5, 3).kind, miniexcel::CellKind::kEmpty);
    // Empty cells write nothing: the NUMBER at (1, 1) is the only record.
    EXPECT_EQ(Written(sheet).size(), kBof.size() + 19 + kEof.size());
}

TEST(MiniExcel, NewTextReplacesTheOldOne) {
    excelSheet sheet;
    GetCell(sheet, 0, 0).SetText("first");
    GetCell(sheet, 0, 0).SetText("second");
    const xlscheck::Report report = xlscheck::check_stream(Written(sheet));
    EXPECT_EQ(report.cells.at({0, 0}).text, "second");
}

TEST(MiniExcel, RefusesWhatTheStreamCannotHold) {
    // A row beyond the worksheet's last one is refused by readers; one beyond the 16-bit
    // address would come back as another row.
    const struct {
        unsigned row;
        int error;
    } rows[] = {{16383, 0}, {16384, ERANGE}, {0x10000, ERANGE}};
    for (const auto &c : rows) {
        excelSheet sheet;
        GetCell(sheet, c.row, 0).SetNumber(1);
        char *written = nullptr;
        size_t length = 0;
        std::FILE *file = open_memstream(&written, &length);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(miniexcel::WriteSheet(sheet, file), c.error) << c.row;
        const std::vector<uint8_t> bytes(written, written + length);
        std::free(written);
        EXPECT_EQ(xlscheck::check_stream(bytes).ok(), c.error == 0) << c.row;
    }

    // A body larger than a record may be is not written at all.
    char *buffer = nullptr;
    size_t size = 0;
    std::FILE *memory = open_memstream(&buffer, &size);
    miniexcel::BiffStream stream(memory);
    stream.begin(miniexcel::kLabelType);
    const std::vector<uint8_t> body(miniexcel::kMaxRecordBody + 1, 0x41);
    stream.put_bytes(body.data(), body.size());
    EXPECT_FALSE(stream.end());
    EXPECT_EQ(stream.error(), EMSGSIZE);
    EXPECT_FALSE(stream.close());
    EXPECT_EQ(size, 0u);
    std::free(buffer);
}

TEST(MiniExcel, AFullDeviceIsReported) {
    struct stat st {};
    if (::stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode)) {
        GTEST_SKIP() << "no /dev/full";
    }
    excelSheet sheet;
    GetCell(sheet, 0, 0).SetText("Date");
    std::FILE *file = std::fopen("/dev/full", "w+b");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(miniexcel::WriteSheet(sheet, file), ENOSPC);
}

// The checker the report tests rely on must see the faults a reader would trip on.
TEST(XlsCheck, FindsDamagedStreams) {
    excelSheet sheet;
    GetCell(sheet, 0, 0).SetText("Date");
    GetCell(sheet, 1, 0).SetNumber(2);
    const std::vector<uint8_t> good = Written(sheet);
    ASSERT_TRUE(xlscheck::check_stream(good).ok());
    const size_t number = kBof.size(), label = kBof.size() + 19;
    const auto changed = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> bytes = good;
        bytes[at] = value;
        return bytes;
    };
    std::vector<uint8_t> swapped(good.begin(), good.begin() + static_cast<long>(number));
    swapped.insert(swapped.end(), good.begin() + static_cast<long>(label), good.end() - 4);
    swapped.insert(swapped.end(), good.begin() + static_cast<long>(number),
                   good.begin() + static_cast<long>(label));
    swapped.insert(swapped.end(), kEof.begin(), kEof.end());
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    const std::vector<uint8_t> cut(good.begin(), good.end() - 4);
    const std::vector<std::vector<uint8_t>> damaged = {
        changed(2, 0x05),           // BOF length
        changed(label + 11, 5),     // LABEL length byte
        changed(number + 8, 1),     // cell attribute
        changed(label + 4, 1),      // the LABEL lands on the NUMBER's cell
        changed(number + 5, 0x40),  // the NUMBER in row 16,384
        swapped,
        trailing,
        cut,
    };
    for (size_t i = 0; i < damaged.size(); ++i) {
        EXPECT_FALSE(xlscheck::check_stream(damaged[i]).ok()) << "case " << i;
    }
}

}  // namespace
