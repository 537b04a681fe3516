/*
 * Walks a worksheet stream record by record and gathers its cells and every rule it breaks in one
 * Report. check_stream reads each record's type and length and hands NUMBER and LABEL bodies to
 * their checkers, which share read_head and add_cell. A fault inside a record is noted and the
 * walk goes on; a fault that leaves the next record's place unknown ends it. The listing is then
 * made from the gathered cells.
 */
#include "tests/tools/biff_check.h"

#include <cstdio>
#include <cstring>

namespace xlscheck {

namespace {

constexpr uint16_t kBof = 0x0009, kNumber = 0x0003, kLabel = 0x0004, kEof = 0x000A;
// Two bytes of row, two of column and three of attributes.
constexpr size_t kCellHead = 7;
// A worksheet of this version holds rows 0 to 16,383; readers refuse one with a row beyond.
constexpr unsigned kLastRow = 16383;

// The low byte comes first: the bytes 0x39 0x05 give 0x0539, or 1337.
uint16_t le16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

std::string at(size_t offset) {
    return "at byte " + std::to_string(offset) + ": ";
}

// The cell head of a NUMBER or LABEL body; false (with a violation) when it is not sound.
bool read_head(std::span<const uint8_t> body, size_t offset, Report &r, unsigned &row,
               unsigned &column) {
    if (body.size() < kCellHead) {
        r.violations.push_back(at(offset) + "cell record shorter than its head");
        return false;
    }
    row = le16(body.data());
    column = le16(body.data() + 2);
    // A row out of range, like attributes other than 0, is noted without giving up the record, so
    // its cell is still checked and kept.
    if (row > kLastRow) {
        r.violations.push_back(at(offset) + "row " + std::to_string(row) + " beyond row " +
                               std::to_string(kLastRow));
    }
    if (body[4] != 0 || body[5] != 0 || body[6] != 0) {
        r.violations.push_back(at(offset) + "cell attributes are not 0");
    }
    return true;
}

void add_cell(Report &r, size_t offset, unsigned row, unsigned column, Cell cell) {
    // emplace leaves the first cell in place when the address is taken, so the listing shows the
    // earlier value.
    if (!r.cells.emplace(std::make_pair(row, column), std::move(cell)).second) {
        r.violations.push_back(at(offset) + "cell " + std::to_string(row) + "," +
                               std::to_string(column) + " written twice");
    }
}

void check_number(std::span<const uint8_t> body, size_t offset, Report &r) {
    unsigned row = 0, column = 0;
    if (!read_head(body, offset, r, row, column)) {
        return;
    }
    // A NUMBER is exactly 15 bytes: the head and an 8-byte double.
    if (body.size() != kCellHead + 8) {
        r.violations.push_back(at(offset) + "NUMBER length " + std::to_string(body.size()));
        return;
    }
    // The count of labels so far doubles as the order check: once a LABEL has been accepted, each
    // later NUMBER of the right length is reported.
    if (r.labels != 0) {
        r.violations.push_back(at(offset) + "NUMBER after a LABEL");
    }
    Cell cell;
    cell.is_number = true;
    // The body can start at any byte offset, so the double is copied out rather than read through
    // a cast pointer. Its bytes are taken in the machine's own order.
    std::memcpy(&cell.number, body.data() + kCellHead, 8);
    ++r.numbers;
    add_cell(r, offset, row, column, std::move(cell));
}

void check_label(std::span<const uint8_t> body, size_t offset, Report &r) {
    unsigned row = 0, column = 0;
    if (!read_head(body, offset, r, row, column)) {
        return;
    }
    // The byte after the head counts the text after it: a body of 11 bytes must hold 3 there. The
    // size test comes first, so that byte is not read from a body that ends with the head.
    if (body.size() < kCellHead + 1 || body[kCellHead] != body.size() - kCellHead - 1) {
        r.violations.push_back(at(offset) + "LABEL length byte does not match its record");
        return;
    }
    Cell cell;
    cell.text.assign(reinterpret_cast<const char *>(body.data()) + kCellHead + 1, body[kCellHead]);
    ++r.labels;
    add_cell(r, offset, row, column, std::move(cell));
}

}  // namespace

Report check_stream(std::span<const uint8_t> bytes) {
    Report r;
    static constexpr uint8_t kBofBytes[] = {0x09, 0x00, 0x04, 0x00, 0x02, 0x00, 0x10, 0x00};
    // Without this opening the rest cannot be taken for records, so the report holds this one
    // violation and no cells.
    if (bytes.size() < sizeof kBofBytes || std::memcmp(bytes.data(), kBofBytes, 8) != 0) {
        r.violations.push_back("the stream does not begin with a version 2 worksheet BOF");
        return r;
    }
    size_t offset = sizeof kBofBytes;
    while (true) {
        // offset never exceeds the size, because a body is checked to fit before it is stepped
        // over. These unsigned subtractions rely on that and would wrap otherwise.
        if (bytes.size() - offset < 4) {
            r.violations.push_back(at(offset) + "the stream ends without EOF");
            return r;
        }
        const uint16_t type = le16(bytes.data() + offset);
        const uint16_t length = le16(bytes.data() + offset + 2);
        if (bytes.size() - offset - 4 < length) {
            r.violations.push_back(at(offset) + "record body runs past the end");
            return r;
        }
        const auto body = bytes.subspan(offset + 4, length);
        if (type == kEof) {
            if (length != 0) {
                r.violations.push_back(at(offset) + "EOF with a body");
            }
            if (offset + 4 + length != bytes.size()) {
                r.violations.push_back(at(offset) + "bytes after EOF");
            }
            return r;
        }
        if (type == kNumber) {
            check_number(body, offset, r);
        } else if (type == kLabel) {
            check_label(body, offset, r);
        } else {
            // An unexpected type is reported but skipped by its length, so the records after it
            // are still checked.
            r.violations.push_back(at(offset) + "record type " + std::to_string(type) +
                                   (type == kBof ? " (a second BOF)" : ""));
        }
        // Even an empty record moves the offset by its 4-byte header, so the loop comes to an end.
        offset += 4 + size_t{length};
    }
}

std::string cell_listing(const Report &report) {
    std::string out;
    // The map is ordered by its (row, column) key, which gives the listing its order without a
    // sort.
    for (const auto &[place, cell] : report.cells) {
        char head[64];
        std::snprintf(head, sizeof head, "%u,%u ", place.first, place.second);
        out += head;
        if (cell.is_number) {
            char value[64];
            // Seventeen significant digits are enough to tell any two different doubles apart.
            std::snprintf(value, sizeof value, "number %.17g\n", cell.number);
            out += value;
        } else {
            out += "text " + cell.text + "\n";
        }
    }
    return out;
}

}  // namespace xlscheck
