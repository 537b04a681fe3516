// A process's resident memory as the kernel counts it (/proc/<pid>/status), for the tests and
// benches that measure what a server holds.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <fstream>
#include <optional>
#include <string>

namespace kxtest {

// The field ("VmRSS", "VmHWM" ...) in KiB; pid 0: this process. Nothing when it cannot be read.
inline std::optional<size_t> MemoryKib(const std::string &field, pid_t pid = 0) {
    std::ifstream status(pid == 0 ? "/proc/self/status"
                                  : "/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) {
            return static_cast<size_t>(std::stoull(line.substr(field.size() + 1)));
        }
    }
    return std::nullopt;
}

// Starts this process's peak (VmHWM) afresh from its present resident size; false when the
// kernel does not allow it.
inline bool ResetMemoryPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

}  // namespace kxtest
