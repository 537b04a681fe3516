/*
 * Turns a sheet held in memory into a stream of binary records. WriteSheet sends the cells through
 * two passes, numbers and then texts, and each record gathers its body in the BiffStream before
 * end() puts it behind a header. Errors are not passed back step by step: they stick in the
 * stream, which turns later writes into no-ops, and WriteSheet reads the result once after
 * closing.
 */
#include "desktop/report/miniexcel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace miniexcel {

void BiffStream::fail(int error) {
    if (error_ == 0) {
        // An unknown cause becomes EIO, because a stored 0 would read as success.
        error_ = error != 0 ? error : EIO;
    }
}

void BiffStream::write_raw(const void *bytes, size_t count) {
    if (!ok() || count == 0) {
        return;
    }
    // fwrite need not set errno on a short write; clearing it keeps a stale number from being
    // reported as the cause.
    errno = 0;
    if (std::fwrite(bytes, 1, count, file_) != count) {
        fail(errno);
    }
}

void BiffStream::begin(uint16_t type) {
    type_ = type;
    body_.clear();
}

void BiffStream::put_u8(uint8_t value) {
    body_.push_back(value);
}

void BiffStream::put_le16(uint16_t value) {
    put_u8(static_cast<uint8_t>(value & 0xFF));
    put_u8(static_cast<uint8_t>(value >> 8));
}

// Shifting the bits out low byte first gives the same file on any host byte order: 1.0, or
// 0x3FF0000000000000, becomes six zero bytes, then F0 and 3F.
void BiffStream::put_double(double value) {
    uint64_t bits = 0;
    static_assert(sizeof bits == sizeof value);
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) {
        put_u8(static_cast<uint8_t>(bits >> (8 * i)));
    }
}

void BiffStream::put_bytes(const void *bytes, size_t count) {
    const auto *p = static_cast<const uint8_t *>(bytes);
    body_.insert(body_.end(), p, p + count);
}

bool BiffStream::end() {
    // A body of exactly 2080 bytes passes. Failing before the header is written matters, since
    // write_raw then drops both parts and no half record reaches the file.
    if (body_.size() > kMaxRecordBody) {
        fail(EMSGSIZE);
    }
    writeRecordHeader(*this, type_, static_cast<uint16_t>(body_.size()));
    write_raw(body_.data(), body_.size());
    body_.clear();
    return ok();
}

bool BiffStream::close() {
    // The pointer is cleared below even when fclose fails, as the FILE is gone either way, so a
    // second call only repeats the status.
    if (file_ == nullptr) {
        return ok();
    }
    errno = 0;
    // This runs for a failed stream too, to release the file. It also flushes buffered bytes, so a
    // full disk may show up only here.
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0) {
        fail(errno);
    }
    return ok();
}

void writeRecordHeader(BiffStream &stream, uint16_t type, uint16_t length) {
    const uint8_t header[4] = {static_cast<uint8_t>(type & 0xFF), static_cast<uint8_t>(type >> 8),
                               static_cast<uint8_t>(length & 0xFF),
                               static_cast<uint8_t>(length >> 8)};
    // A NUMBER body is 7 + 8 = 15 bytes, so its header reads 03 00 0F 00.
    stream.write_raw(header, sizeof header);
}

void writeCellHeader(BiffStream &stream, const excelValueAttributes &head) {
    if (head.row > kMaxRow || head.column > kMaxAddress) {
        stream.fail(ERANGE);
        // The caller still adds its value and calls end(), but the failed stream writes none of
        // it.
        return;
    }
    stream.put_le16(static_cast<uint16_t>(head.row));
    stream.put_le16(static_cast<uint16_t>(head.column));
    const auto attributes = static_cast<uint32_t>(head.attributes);
    for (int i = 0; i < 3; ++i) {
        stream.put_u8(static_cast<uint8_t>(attributes >> (8 * i)));
    }
}

void excelBOF::write(BiffStream &stream) const {
    stream.begin(kBofType);
    stream.put_le16(version_);
    stream.put_le16(type_);
    stream.end();
}

void excelNUMBER::write(BiffStream &stream) const {
    stream.begin(kNumberType);
    writeCellHeader(stream, *this);
    stream.put_double(value_);
    stream.end();
}

excelLABEL::excelLABEL(const excelValueAttributes &head, std::string_view text)
    : excelValueAttributes(head) {
    // The cut comes before the narrowing: 300 bytes become 255, where a plain cast would give 44.
    length_ = static_cast<uint8_t>(std::min(text.size(), kMaxLabelText));
    std::memcpy(text_, text.data(), length_);
}

void excelLABEL::write(BiffStream &stream) const {
    stream.begin(kLabelType);
    writeCellHeader(stream, *this);
    stream.put_u8(length_);
    stream.put_bytes(text_, length_);
    stream.end();
}

void excelEOF::write(BiffStream &stream) const {
    stream.begin(kEofType);
    stream.end();
}

void excelCell::SetNumber(double value) {
    // Any earlier text stays in the cell; kind alone decides which value is written.
    kind = CellKind::kNumber;
    number = value;
}

void excelCell::SetText(std::string_view value) {
    kind = CellKind::kText;
    text.emplace(value);
}

// Addressing (5, 2) in an empty sheet makes rows 0 to 5, with three cells in row 5 and none in the
// others. Use the reference before a later call widens the same row, as that resize may reallocate
// its cells.
excelCell &GetCell(excelSheet &sheet, unsigned row, unsigned column) {
    if (sheet.rows.size() <= row) {
        // Widened before adding 1, so where size_t is wider than unsigned the largest row does not
        // wrap to 0.
        sheet.rows.resize(size_t{row} + 1);
    }
    std::vector<excelCell> &cells = sheet.rows[row];
    if (cells.size() <= column) {
        cells.resize(size_t{column} + 1);
    }
    return cells[column];
}

namespace {

// One pass over the sheet in row and then column order, writing the cells of one kind.
void WriteCells(excelSheet &sheet, CellKind kind, BiffStream &stream) {
    for (size_t r = 0; r < sheet.rows.size() && stream.ok(); ++r) {
        std::vector<excelCell> &cells = sheet.rows[r];
        for (size_t c = 0; c < cells.size() && stream.ok(); ++c) {
            excelCell &cell = cells[c];
            if (cell.kind != kind) {
                continue;
            }
            // The position comes from the indexes and overwrites whatever the cell held, which is
            // why the sheet is not const.
            cell.row = static_cast<int>(r);
            cell.column = static_cast<int>(c);
            const excelValueAttributes head{static_cast<unsigned>(r), static_cast<unsigned>(c),
                                            cell.attributes};
            if (kind == CellKind::kNumber) {
                excelNUMBER(head, cell.number).write(stream);
            } else {
                excelLABEL(head, cell.text ? *cell.text : std::string_view()).write(stream);
            }
        }
    }
}

}  // namespace

int WriteSheet(excelSheet &sheet, std::FILE *file) {
    BiffStream stream(file);
    excelBOF(kBiffVersion, kWorksheet).write(stream);
    WriteCells(sheet, CellKind::kNumber, stream);
    WriteCells(sheet, CellKind::kText, stream);
    excelEOF().write(stream);
    stream.close();
    // Read after close(), whose own failure may be the first one.
    return stream.error();
}

}  // namespace miniexcel
