// Opening a file with the desktop's default program (the stand-in for the shell's "open" verb).
// The real opener starts `xdg-open` with posix_spawnp and the path as its one argument: no shell
// string is built, so no character of a path can change what runs. It does not wait for the
// program; a detached thread collects its exit so no zombie stays behind.
//
// shell_opener() is the process-wide opener; tests replace it with a RecordingShellOpener and so
// never start a desktop program. Calls may come from any thread.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/desktop/service.h"

namespace desktop {

class ShellOpener {
  public:
    virtual ~ShellOpener() = default;
    // True when the opening program was started.
    virtual bool open(const std::string &path) = 0;
};

class SpawnShellOpener final : public ShellOpener {
  public:
    // program: found on PATH like a shell would; "xdg-open" in the programs.
    explicit SpawnShellOpener(std::string program = "xdg-open") : program_(std::move(program)) {}
    bool open(const std::string &path) override;

  private:
    std::string program_;
};

// Keeps every path asked for; answers with a set result.
class RecordingShellOpener final : public ShellOpener {
  public:
    bool open(const std::string &path) override;
    std::vector<std::string> opened() const { return opened_.items(); }
    void set_result(bool result) { result_ = result; }

  private:
    CallLog<std::string> opened_;
    std::atomic<bool> result_ = true;
};

Replaceable<ShellOpener> &shell_opener_slot();
inline ShellOpener &shell_opener() {
    return shell_opener_slot().get();
}

using ScopedShellOpener = ScopedReplacement<ShellOpener, shell_opener_slot>;

}  // namespace desktop
