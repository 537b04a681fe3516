// Re-reads a worksheet stream as the report writes it (a bare Excel 2.x stream of BOF, NUMBER,
// LABEL and EOF records) and checks it: BOF first with version 2 and the worksheet type, every
// record's length against its body, every LABEL's length byte against its text, every row within
// the worksheet's rows 0 to 16,383, attributes 0, each cell address once, all NUMBER records
// before all LABEL records, EOF last with nothing after it. Used by the xlscheck program and
// linked directly by tests.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace xlscheck {

struct Cell {
    bool is_number = false;
    double number = 0;
    std::string text;
};

struct Report {
    std::vector<std::string> violations;
    // Cells by (row, column).
    std::map<std::pair<unsigned, unsigned>, Cell> cells;
    unsigned numbers = 0;
    unsigned labels = 0;
    bool ok() const { return violations.empty(); }
};

Report check_stream(std::span<const uint8_t> bytes);

// One line per cell, "row,column number|text value", in row and column order.
std::string cell_listing(const Report &report);

}  // namespace xlscheck
