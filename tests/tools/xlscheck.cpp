// xlscheck: checks one worksheet stream as the report writes it and lists its cells. Exit 0 when
// it is sound, 1 on any violation, 2 when the file cannot be read.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/tools/biff_check.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: xlscheck FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "xlscheck: %s: cannot be read\n", argv[1]);
        return 2;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    const xlscheck::Report report = xlscheck::check_stream(bytes);
    for (const auto &v : report.violations) {
        std::printf("violation: %s\n", v.c_str());
    }
    std::fputs(xlscheck::cell_listing(report).c_str(), stdout);
    std::printf("%s: %u numbers, %u texts, %zu violations\n", argv[1], report.numbers,
                report.labels, report.violations.size());
    return report.ok() ? 0 : 1;
}
