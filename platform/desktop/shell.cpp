/*
 * Starts the desktop's opening program for a path, or only records the request, behind one
 * replaceable slot.
 */
#include "platform/desktop/shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char **environ;

namespace desktop {

bool SpawnShellOpener::open(const std::string &path) {
    if (path.empty()) {
        return false;
    }
    // A path that begins with '-' would be read as an option.
    const std::string argument = path.front() == '-' ? "./" + path : path;
    std::string program = program_;
    char *argv[] = {program.data(), const_cast<char *>(argument.c_str()), nullptr};
    pid_t child = 0;
    if (::posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
        return false;
    }
    // Waits on its own thread so the caller returns at once; child is captured by value because
    // open() may have ended by then, and a wait interrupted by a signal is repeated.
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

bool RecordingShellOpener::open(const std::string &path) {
    opened_.add(path);
    return result_;
}

Replaceable<ShellOpener> &shell_opener_slot() {
    return StandardSlot<ShellOpener, SpawnShellOpener>();
}

}  // namespace desktop
