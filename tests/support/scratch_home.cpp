// Every test program runs with a home folder of its own: made fresh under the system's
// temporary folder before any test starts, named by HOME and (its cache folder) XDG_CACHE_HOME,
// and removed when the program ends. What a test, or a program it starts, writes into its home
// or its cache (a browser's web cache, a toolkit's settings) never reaches the user's own.
// Linked into every test program by kx_add_test; a test that wants another folder sets it.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

class ScratchHome {
  public:
    ScratchHome() {
        std::error_code error;
        std::string pattern = (fs::temp_directory_path(error) / "kx-home-XXXXXX").string();
        if (error || ::mkdtemp(pattern.data()) == nullptr) {
            // A test must not go on writing into the real home.
            std::fprintf(stderr, "cannot make a scratch home folder from %s\n", pattern.c_str());
            std::abort();
        }
        path_ = pattern;
        ::setenv("HOME", path_.c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (path_ / ".cache").c_str(), 1);
    }
    // Only the process that made the folder removes it, not a forked child that exits.
    ~ScratchHome() {
        if (::getpid() == owner_) {
            std::error_code ignored;
            fs::remove_all(path_, ignored);
        }
    }
    ScratchHome(const ScratchHome &) = delete;
    ScratchHome &operator=(const ScratchHome &) = delete;

  private:
    fs::path path_;
    pid_t owner_ = ::getpid();
};

const ScratchHome scratch_home;

}  // namespace
