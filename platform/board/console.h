// The console of the simulated board: one sink for everything the recorder prints.
//
// The board keeps what was printed (standard and error output apart and in their common
// order) so tests can read it line by line; vesk also forwards each piece to the host's
// standard output or error as it arrives. Thread-safe.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace board {

class Console {
  public:
    using Forward = std::function<void(bool error, std::string_view text)>;

    void write(bool error, std::string_view text);
    void set_forward(Forward forward);

    // Everything printed, in order (standard and error output together).
    std::string text() const;
    // Complete lines of standard output, split at "\n" with one trailing "\r" removed.
    std::vector<std::string> lines() const;
    std::vector<std::string> error_lines() const;
    void clear();

  private:
    mutable std::mutex lock_;
    std::string all_;
    std::string out_;
    std::string err_;
    Forward forward_;
};

std::vector<std::string> split_lines(std::string_view text);

}  // namespace board
