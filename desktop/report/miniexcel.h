// TripReckoner's worksheet writer: an in-memory sheet of cells that grows as cells are addressed,
// and the Excel 2.x (BIFF2) records that write it as a bare worksheet stream (BOF, every NUMBER,
// every LABEL, EOF; no workbook container, no format, font or dimension records).
//
// Every record goes out through one BiffStream: begin() starts a record, the put helpers add
// its body in little-endian order, and end() writes the header with the body's length and then
// the body. A body the format cannot hold, a row beyond the worksheet's last row or a column
// beyond the 16-bit cell address is refused: the stream fails instead of writing a record a
// reader would misread or refuse. Every stdio write and the close are checked; the first failure
// is kept and later writes are not tried.
//
// Nothing here is shared between threads; a sheet and its stream belong to one report run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace miniexcel {

inline constexpr uint16_t kBofType = 0x0009;
inline constexpr uint16_t kNumberType = 0x0003;
inline constexpr uint16_t kLabelType = 0x0004;
inline constexpr uint16_t kEofType = 0x000A;
inline constexpr uint16_t kBiffVersion = 2;
inline constexpr uint16_t kWorksheet = 0x0010;

// Record bodies of this stream version hold at most this many bytes.
inline constexpr size_t kMaxRecordBody = 2080;
// A LABEL's text is cut to what its one length byte can count.
inline constexpr size_t kMaxLabelText = 255;
// Cell addresses are 16-bit in the stream.
inline constexpr unsigned kMaxAddress = 0xFFFF;
// A worksheet of this version holds rows 0 to 16,383; readers refuse a stream with a row beyond.
inline constexpr unsigned kMaxRow = 16383;

// The records' way to the open file.
class BiffStream {
  public:
    explicit BiffStream(std::FILE *file) : file_(file) {}

    void begin(uint16_t type);
    void put_u8(uint8_t value);
    void put_le16(uint16_t value);
    void put_double(double value);
    void put_bytes(const void *bytes, size_t count);
    // Writes the header and the body; false (and the stream failed) when the body is larger
    // than a record may be or a write fails.
    bool end();

    // Bytes straight to the file, outside any record body (the record header).
    void write_raw(const void *bytes, size_t count);

    // Marks the stream failed with an error number (the first one stays).
    void fail(int error);
    // Closes the file once; false when it or anything before failed.
    bool close();

    bool ok() const { return error_ == 0; }
    // The errno of the first failure, 0 when none.
    int error() const { return error_; }

  private:
    std::FILE *file_;
    uint16_t type_ = 0;
    std::vector<uint8_t> body_;
    int error_ = 0;
};

// Writes a record header: type, then the body's length.
void writeRecordHeader(BiffStream &stream, uint16_t type, uint16_t length);

class BIFFRecord {
  public:
    virtual ~BIFFRecord() = default;
    virtual void write(BiffStream &stream) const = 0;
};

class excelBOF final : public BIFFRecord {
  public:
    excelBOF(uint16_t version, uint16_t type) : version_(version), type_(type) {}
    void write(BiffStream &stream) const override;

  private:
    uint16_t version_;
    uint16_t type_;
};

// The head every cell record starts with.
struct excelValueAttributes {
    unsigned row = 0;
    unsigned column = 0;
    // Three attribute bytes: low, middle and high byte of this int.
    int attributes = 0;
};

// Puts the 7-byte cell head into the record's body; a row beyond the worksheet's last row or a
// column beyond 16 bits fails the stream.
void writeCellHeader(BiffStream &stream, const excelValueAttributes &head);

class excelNUMBER final : public BIFFRecord, public excelValueAttributes {
  public:
    excelNUMBER(const excelValueAttributes &head, double value)
        : excelValueAttributes(head), value_(value) {}
    void write(BiffStream &stream) const override;

  private:
    double value_;
};

class excelLABEL final : public BIFFRecord, public excelValueAttributes {
  public:
    // The text is kept cut to 255 bytes.
    excelLABEL(const excelValueAttributes &head, std::string_view text);
    void write(BiffStream &stream) const override;

  private:
    uint8_t length_ = 0;
    char text_[kMaxLabelText + 2] = {};
};

class excelEOF final : public BIFFRecord {
  public:
    void write(BiffStream &stream) const override;
};

enum class CellKind : int { kEmpty = 0, kNumber = 1, kText = 2 };

struct excelCell {
    int row = 0;
    int column = 0;
    int attributes = 0;
    std::optional<std::string> text;
    double number = 0;
    CellKind kind = CellKind::kEmpty;

    void SetNumber(double value);
    // Replaces any earlier text.
    void SetText(std::string_view value);
};

struct excelSheet {
    std::vector<std::vector<excelCell>> rows;
};

// The cell at (row, column), appending empty rows and then empty cells to that row until it
// exists. Existing cells never move.
excelCell &GetCell(excelSheet &sheet, unsigned row, unsigned column);

// Writes the whole stream (BOF, the NUMBER cells, the LABEL cells, EOF) to the open file and
// closes it. 0, or the errno of the first failed write or of the close (ERANGE for a cell whose
// address does not fit); the file is closed either way.
int WriteSheet(excelSheet &sheet, std::FILE *file);

}  // namespace miniexcel
