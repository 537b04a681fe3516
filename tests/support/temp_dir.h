// The tests' and benches' scratch space: a fresh private folder under the system's temporary
// folder, removed with everything in it when the object goes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kxtest {

class TempDir {
  public:
    // Throws std::runtime_error when no folder can be made: a test must not go on writing
    // into a folder it does not own.
    explicit TempDir(std::string_view prefix = "kx");
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return path_; }
    // The path of `name` inside the folder.
    std::string operator/(const std::string &name) const { return (path_ / name).string(); }
    // Writes a file (creating its folders) and returns its path.
    std::string write(const std::string &name, std::string_view content) const;

  private:
    std::filesystem::path path_;
};

// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::filesystem::path &path);
// Writes a file, creating its folders.
void write_file(const std::filesystem::path &path, std::string_view content);

}  // namespace kxtest
