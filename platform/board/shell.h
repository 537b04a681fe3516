// The board's shell: carries out the recorder's system() commands itself, inside the
// board's root, never through a host shell.
//
// Known commands: date, echo, cat, ls (-1, -r, -R), du, df, rm (-f), dosfsck, mount
// (-o remount of the card), mknod (the GPIO key node), insmod (the GPIO key module). Words
// are split at blanks with '...' and "..." quoting; unquoted words with *, ? or [ are
// expanded against the folder they name (sorted; kept as written when nothing matches);
// ">" and ">>" redirect standard output to a recorder path (card files obey the card's
// rules; /dev/watchdog and /dev/null are devices). Output goes to the redirection target or
// the console in the form the real tools print it. Listings, sizes and removals never
// follow a symbolic link, neither the named path nor one met below it (a link is listed by
// its name, counts nothing in du and is not entered). Lists, pipes and other shell syntax
// are refused. Every command is recorded with its exit status and board time.
//
// Thread-safe: commands from several recorder threads run one at a time.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/board/root_dir.h"

namespace board {

class Board;

struct ShellCommand {
    std::string line;
    int status;
    int64_t time_us;  // board monotonic time
};

class Shell {
  public:
    explicit Shell(Board &board) : board_(board) {}

    // Runs one command line; its exit status (0..255).
    int run(std::string_view line);
    std::vector<ShellCommand> history() const;

  private:
    struct Output {
        std::string out;
        std::string err;
    };
    int execute(const std::vector<std::string> &argv, Output &o);
    int date(const std::vector<std::string> &argv, Output &o);
    int echo(const std::vector<std::string> &argv, Output &o);
    int cat(const std::vector<std::string> &argv, Output &o);
    int ls(const std::vector<std::string> &argv, Output &o);
    int du(const std::vector<std::string> &argv, Output &o);
    int df(const std::vector<std::string> &argv, Output &o);
    int rm(const std::vector<std::string> &argv, Output &o);
    int dosfsck(const std::vector<std::string> &argv, Output &o);
    int mount(const std::vector<std::string> &argv, Output &o);
    int mknod(const std::vector<std::string> &argv, Output &o);
    int insmod(const std::vector<std::string> &argv, Output &o);

    std::vector<std::string> expand(const std::string &word, bool quoted);
    void list_folder(const std::string &path, bool reverse, bool recursive, bool header, Output &o);
    void list_open_folder(const std::string &path, int fd, bool reverse, bool recursive,
                          bool header, Output &o);
    uint64_t du_folder(const std::string &shown, int fd, Output &o);
    TreeUsage card_usage();

    Board &board_;
    mutable std::mutex history_lock_;
    std::mutex run_lock_;
    std::vector<ShellCommand> history_;
};

}  // namespace board
