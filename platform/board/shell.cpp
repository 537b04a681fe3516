/*
 * Runs single command lines against the simulated board, with built-in versions of a few shell
 * tools instead of real processes. Shell::run splits the line into words, expands patterns, takes
 * out redirections and hands the rest to execute, which looks up the method for the command's
 * name. The commands work through board_ and collect their text in an Output; run sends it to the
 * redirection target or the console only after the command has ended. Each line, even one with a
 * syntax error, then enters the history with its status. One lock lets a single command run at a
 * time, another guards the history alone.
 */
#include "platform/board/shell.h"

#include <fcntl.h>
#include <fnmatch.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>

#include "platform/board/sim_board.h"

namespace board {

namespace {

constexpr std::string_view kCardDevice = "/dev/mmcblk0p1";
constexpr uint64_t kClusterKib = 32;

// quoted is set when any part of the word stood in quotes, and then holds for the whole word: it
// is neither a redirection nor a pattern. So a'*'b* stays as the literal a*b*.
struct Word {
    std::string text;
    bool quoted = false;
};

// Splits a command line into words; false on syntax the board's shell does not offer.
bool split(std::string_view line, std::vector<Word> &words) {
    // in_word is kept apart from the text so that '' still yields an empty word. Quoted and bare
    // parts that touch join up: echo 'a b'c>>x gives echo, "a bc", >> and x.
    Word w;
    bool in_word = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\'' || c == '"') {
            // Both kinds of quote take everything up to the same quote character literally, so $
            // and backslash are plain text even in double quotes. A quote left open fails the
            // line.
            const size_t end = line.find(c, i + 1);
            if (end == std::string_view::npos) {
                return false;
            }
            w.text.append(line.substr(i + 1, end - i - 1));
            w.quoted = true;
            in_word = true;
            i = end;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (in_word) {
                words.push_back(std::move(w));
                // The moved-from word is replaced because its quoted flag would otherwise carry
                // over to the next one.
                w = Word{};
                in_word = false;
            }
        } else if (c == '>') {
            // An operator ends the word before it even without a space, as in "echo a>f".
            if (in_word) {
                words.push_back(std::move(w));
                w = Word{};
            }
            const bool append = i + 1 < line.size() && line[i + 1] == '>';
            // The operator goes in unquoted, which is how run tells it from a quoted '>' meant as
            // text.
            words.push_back({append ? ">>" : ">", false});
            i += append ? 1 : 0;
            in_word = false;
        } else if (std::strchr(";|&<`$(){}\\", c) != nullptr) {
            // strchr also finds the terminating NUL, so a NUL byte in the line is refused like the
            // listed characters.
            return false;
        } else {
            w.text.push_back(c);
            in_word = true;
        }
    }
    if (in_word) {
        words.push_back(std::move(w));
    }
    return true;
}

bool has_glob(const std::string &s) {
    return s.find_first_of("*?[") != std::string::npos;
}

std::string errno_text(int err) {
    return std::strerror(err);
}

std::string date_text(int64_t now_us) {
    // Whole seconds only, in UTC whatever the host's time zone: 0 gives "Thu Jan  1 00:00:00 UTC
    // 1970".
    const time_t t = static_cast<time_t>(now_us / 1000000);
    tm c{};
    gmtime_r(&t, &c);
    char text[64];
    std::strftime(text, sizeof text, "%a %b %e %H:%M:%S UTC %Y", &c);
    return text;
}

}  // namespace

int Shell::run(std::string_view line) {
    // Held for the whole command so that two callers' commands and their output do not mix. The
    // history has its own lock, so history() need not wait for a long command.
    std::lock_guard run_guard(run_lock_);
    Output o;
    int status = 0;
    std::vector<Word> words;
    std::vector<std::string> argv;
    std::string target;
    bool append = false;
    bool redirect = false;
    if (!split(line, words)) {
        o.err = "sh: syntax error: the board shell runs single commands only\n";
        status = 2;
    } else {
        for (size_t i = 0; i < words.size(); ++i) {
            if (!words[i].quoted && (words[i].text == ">" || words[i].text == ">>")) {
                // An operator without a target gives status 2, and the checks on status below then
                // keep anything from being opened or run.
                if (i + 1 >= words.size()) {
                    o.err = "sh: syntax error: unexpected newline\n";
                    status = 2;
                    break;
                }
                redirect = true;
                append = words[i].text == ">>";
                // The target is taken as it stands, without pattern expansion, and does not become
                // an argument.
                target = words[++i].text;
                continue;
            }
            for (auto &e : expand(words[i].text, words[i].quoted)) {
                argv.push_back(std::move(e));
            }
        }
    }
    int out_fd = -1;
    // The target is opened before the command runs, as a shell does: the file exists even if the
    // command then fails, and without append its old contents are gone by the time the command
    // reads anything.
    if (status == 0 && redirect) {
        const int flags = O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC);
        if (target == "/dev/null") {
            // -2 means discard: it is not a descriptor to write to, and since redirect is set the
            // console branch below is not taken either. The board's own open is not asked for
            // /dev/null.
            out_fd = -2;
        } else if ((out_fd = board_.open(target.c_str(), flags, 0644)) < 0) {
            o.err = "sh: can't create " + target + ": " + errno_text(errno) + "\n";
            status = 1;
        }
    }
    // A blank line runs nothing and gives status 0; a line with only a redirection, such as "> f",
    // just creates or empties the file.
    if (status == 0 && !argv.empty()) {
        status = execute(argv, o);
    }
    if (out_fd >= 0) {
        if (!o.out.empty() && board_.write(out_fd, o.out.data(), o.out.size()) < 0) {
            o.err += "sh: write error: " + errno_text(errno) + "\n";
            // A failed write turns success into 1 but does not hide the command's own error
            // status.
            status = status == 0 ? 1 : status;
        }
        board_.close(out_fd);
    } else if (!redirect && !o.out.empty()) {
        board_.console().write(false, o.out);
    }
    // Error text goes to the console even when the output is redirected, since only standard
    // output can be.
    if (!o.err.empty()) {
        board_.console().write(true, o.err);
    }
    std::lock_guard guard(history_lock_);
    // Keeps the line as given, before expansion, with the monotonic time at which the command
    // ended.
    history_.push_back({std::string(line), status, board_.clock().monotonic_us()});
    return status;
}

std::vector<ShellCommand> Shell::history() const {
    // Returns a copy made under the lock, so the caller can go through it while further commands
    // are added.
    std::lock_guard guard(history_lock_);
    return history_;
}

std::vector<std::string> Shell::expand(const std::string &word, bool quoted) {
    // Patterns work in the last path component only. "/mnt/mmc/e*" searches /mnt/mmc for e* and
    // returns full paths; a word without a slash, such as a bare *, stays literal.
    const size_t slash = word.rfind('/');
    if (quoted || !has_glob(word) || slash == std::string::npos) {
        return {word};
    }
    const std::string folder = word.substr(0, slash);
    const std::string pattern = word.substr(slash + 1);
    std::vector<std::string> found;
    int err = 0;
    // For "/x*" the folder part is empty, so the root is opened, and the join below still gives
    // "/x1".
    if (const UniqueFd fd = board_.open_folder(folder.empty() ? "/" : folder.c_str(), err);
        fd.valid()) {
        for (const FolderEntry &e : read_folder(fd.get())) {
            // FNM_PERIOD keeps wildcards from matching a leading dot, so hidden names must be
            // spelled with it.
            if (fnmatch(pattern.c_str(), e.name.c_str(), FNM_PERIOD) == 0) {
                found.push_back(folder + "/" + e.name);
            }
        }
    }
    if (found.empty()) {
        // Without a match the command gets the pattern itself, as in sh, and so usually reports a
        // file that does not exist.
        return {word};
    }
    return found;  // read_folder sorts by name
}

int Shell::execute(const std::vector<std::string> &argv, Output &o) {
    using Command = int (Shell::*)(const std::vector<std::string> &, Output &);
    // Names must match exactly: of the commands only dosfsck is also known by a path, so "/bin/ls"
    // ends in 127. A new command needs a method of this signature and an entry here.
    static const std::map<std::string, Command, std::less<>> kCommands = {
        {"date", &Shell::date},   {"echo", &Shell::echo},       {"cat", &Shell::cat},
        {"ls", &Shell::ls},       {"du", &Shell::du},           {"df", &Shell::df},
        {"rm", &Shell::rm},       {"dosfsck", &Shell::dosfsck}, {"/usr/dosfsck", &Shell::dosfsck},
        {"mount", &Shell::mount}, {"mknod", &Shell::mknod},     {"insmod", &Shell::insmod},
    };
    // argv must not be empty; run makes sure of that.
    const auto it = kCommands.find(argv[0]);
    if (it == kCommands.end()) {
        o.err += "sh: " + argv[0] + ": not found\n";
        return 127;
    }
    return (this->*(it->second))(argv, o);
}

int Shell::date(const std::vector<std::string> &argv, Output &o) {
    // Any argument is refused, a format such as +%s included.
    if (argv.size() > 1) {
        o.err += "date: the board's clock is set by the recorder, not by date\n";
        return 1;
    }
    o.out += date_text(board_.clock().now_us()) + "\n";
    return 0;
}

int Shell::echo(const std::vector<std::string> &argv, Output &o) {
    // There are no options: "echo -n a" prints "-n a" and a newline.
    for (size_t i = 1; i < argv.size(); ++i) {
        o.out += (i > 1 ? " " : "") + argv[i];
    }
    o.out += "\n";
    return 0;
}

int Shell::cat(const std::vector<std::string> &argv, Output &o) {
    int status = 0;
    // A file that fails sets the status but the others are still printed, and bytes read before a
    // read error stay in the output. Without arguments nothing is read and the status is 0.
    for (size_t i = 1; i < argv.size(); ++i) {
        const int fd = board_.open(argv[i].c_str(), O_RDONLY, 0);
        if (fd < 0) {
            o.err += "cat: can't open '" + argv[i] + "': " + errno_text(errno) + "\n";
            status = 1;
            continue;
        }
        char buf[4096];
        ssize_t n;
        while ((n = board_.read(fd, buf, sizeof buf)) > 0) {
            o.out.append(buf, static_cast<size_t>(n));
        }
        if (n < 0) {
            o.err += "cat: read error: " + errno_text(errno) + "\n";
            status = 1;
        }
        board_.close(fd);
    }
    return status;
}

int Shell::ls(const std::vector<std::string> &argv, Output &o) {
    bool reverse = false;
    bool recursive = false;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    int status = 0;
    // All arguments are sorted out before anything is listed, so an option counts wherever it
    // stands, and letters can be joined as in -1Rr. A lone "-" is a path. With no path nothing is
    // listed.
    for (size_t i = 1; i < argv.size(); ++i) {
        const std::string &a = argv[i];
        if (a.size() > 1 && a[0] == '-') {
            for (char c : a.substr(1)) {
                if (c == 'r') {
                    reverse = true;
                } else if (c == 'R') {
                    // The option 1 is accepted without effect because the listing has one name a
                    // line anyway.
                    recursive = true;
                } else if (c != '1') {
                    o.err += std::string("ls: invalid option -- '") + c + "'\n";
                    return 1;
                }
            }
            continue;
        }
        struct stat st {};
        if (board_.stat(a.c_str(), &st) != 0) {
            o.err += "ls: " + a + ": " + errno_text(errno) + "\n";
            status = 1;
        } else {
            (S_ISDIR(st.st_mode) ? folders : files).push_back(a);
        }
    }
    // Files and folders are sorted separately: files come first, also in reverse order.
    const auto order = [reverse](std::vector<std::string> &v) {
        std::sort(v.begin(), v.end());
        if (reverse) {
            std::reverse(v.begin(), v.end());
        }
    };
    order(files);
    order(folders);
    for (const auto &f : files) {
        o.out += f + "\n";
    }
    // One folder alone is listed without its name; with -R or several operands each folder gets a
    // header. Operands that failed stat do not count.
    const bool headers = recursive || folders.size() + files.size() > 1;
    for (size_t i = 0; i < folders.size(); ++i) {
        // The blank line separates blocks, so the first folder gets one only when files were
        // printed before it.
        if (i > 0 || !files.empty()) {
            o.out += "\n";
        }
        list_folder(folders[i], reverse, recursive, headers, o);
    }
    return status;
}

void Shell::list_folder(const std::string &path, bool reverse, bool recursive, bool header,
                        Output &o) {
    int err = 0;
    // Only the top folder is opened by path; everything below goes by descriptor.
    const UniqueFd fd = board_.open_folder(path.c_str(), err);
    if (!fd.valid()) {
        o.err += "ls: " + path + ": " + errno_text(err) + "\n";
        return;
    }
    list_open_folder(path, fd.get(), reverse, recursive, header, o);
}

// Recurses by descriptor: a subfolder is opened from its parent without following a link,
// so a link at any depth is listed by its name and never entered.
void Shell::list_open_folder(const std::string &path, int fd, bool reverse, bool recursive,
                             bool header, Output &o) {
    std::vector<FolderEntry> entries = read_folder(fd);
    // Hidden entries are dropped before the recursion, so hidden folders are not entered either.
    std::erase_if(entries, [](const FolderEntry &e) { return e.name[0] == '.'; });
    if (reverse) {
        std::reverse(entries.begin(), entries.end());
    }
    if (header) {
        o.out += path + ":\n";
    }
    // A folder's names are all printed before any subfolder's block. For /a holding folder b and
    // file c that is "/a:", "b", "c", a blank line, then "/a/b:" and its contents.
    for (const auto &e : entries) {
        o.out += e.name + "\n";
    }
    if (!recursive) {
        return;
    }
    // Avoids a double slash when the listing starts at "/".
    const std::string prefix = path.back() == '/' ? path : path + "/";
    for (const auto &e : entries) {
        if (!S_ISDIR(e.st.st_mode)) {
            continue;
        }
        const std::string shown = prefix + e.name;
        o.out += "\n";
        // sub stays open while its own subfolders are listed, so the recursion holds one
        // descriptor for each level.
        if (const UniqueFd sub = open_subfolder(fd, e.name); sub.valid()) {
            list_open_folder(shown, sub.get(), reverse, recursive, true, o);
        } else {
            // The header is printed even when the subfolder cannot be opened; the reason goes to
            // the error text.
            o.out += shown + ":\n";
            o.err += "ls: " + shown + ": " + errno_text(errno) + "\n";
        }
    }
}

// Folders after their contents, the named one last, as du prints them; the total.
uint64_t Shell::du_folder(const std::string &shown, int fd, Output &o) {
    // Only entries that are not folders add their size; a folder counts through its contents. With
    // a 32 KiB file in f and a 64 KiB file in f/g, the lines are 64 for f/g, then 96 for f.
    uint64_t total = 0;
    for (const FolderEntry &e : read_folder(fd)) {
        if (!S_ISDIR(e.st.st_mode)) {
            total += entry_kib(e.st);
        } else if (const UniqueFd sub = open_subfolder(fd, e.name); sub.valid()) {
            total += du_folder(shown + "/" + e.name, sub.get(), o);
        }
    }
    o.out += std::to_string(total) + "\t" + shown + "\n";
    return total;
}

int Shell::du(const std::vector<std::string> &argv, Output &o) {
    int status = 0;
    for (size_t i = 1; i < argv.size(); ++i) {
        const std::string &a = argv[i];
        std::string shown = a;
        // Trailing slashes are cut from the printed name only, so that the paths below it do not
        // get a double slash; "/" itself is kept.
        while (shown.size() > 1 && shown.back() == '/') {
            shown.pop_back();
        }
        struct stat st {};
        // err carries the failure of either stat or open_folder to the one report at the end of
        // the loop. The total from du_folder is not needed here because it has printed it already.
        int err = board_.stat(a.c_str(), &st) == 0 ? 0 : errno;
        if (err == 0 && S_ISDIR(st.st_mode)) {
            if (const UniqueFd fd = board_.open_folder(a.c_str(), err); fd.valid()) {
                du_folder(shown, fd.get(), o);
            }
        } else if (err == 0) {
            o.out += std::to_string(entry_kib(st)) + "\t" + shown + "\n";
        }
        if (err != 0) {
            o.err += "du: " + a + ": " + errno_text(err) + "\n";
            status = 1;
        }
    }
    return status;
}

TreeUsage Shell::card_usage() {
    ResolvedPath card;
    int err = resolve_path(kCardMount, card);
    const UniqueFd fd = board_.root_dir().open_folder(card.relative, err);
    // If the card's folder cannot be opened the usage is empty, and the callers then count nothing
    // as used.
    return fd.valid() ? tree_usage(fd.get()) : TreeUsage{};
}

int Shell::df(const std::vector<std::string> &argv, Output &o) {
    o.out += "Filesystem           1K-blocks      Used Available Use% Mounted on\n";
    const CardSettings card = board_.card().settings();
    // The heading is already in the output at this point, so with the card removed it appears
    // together with the error.
    if (card.removed) {
        o.err += "df: /mnt/mmc: " + errno_text(EIO) + "\n";
        return 1;
    }
    for (size_t i = 1; i < argv.size(); ++i) {
        ResolvedPath r;
        if (resolve_path(argv[i], r) != 0 || !r.on_card) {
            o.err += "df: " + argv[i] + ": the board reports the card only\n";
            return 1;
        }
    }
    const uint64_t size = card.size_kib;
    // A free space set on the card overrides what its files really take. Both branches cap at the
    // size so the unsigned subtractions cannot wrap: size 1000 with free 250 gives 750 used, and
    // free 2000 gives 0 used.
    const uint64_t used =
        card.free_kib ? size - std::min(size, *card.free_kib) : std::min(size, card_usage().kib);
    const uint64_t available = size - used;
    // Rounds up, so 1 KiB used of 1000 shows as 1%: (100 + 999) / 1000. An empty size is handled
    // apart to avoid dividing by zero.
    const unsigned percent = size == 0 ? 0 : static_cast<unsigned>((used * 100 + size - 1) / size);
    char line[160];
    // The names are copied into strings because %s needs a terminating NUL, which a string_view
    // does not promise.
    std::snprintf(line, sizeof line, "%-20s %9llu %9llu %9llu %3u%% %s\n",
                  std::string(kCardDevice).c_str(), static_cast<unsigned long long>(size),
                  static_cast<unsigned long long>(used), static_cast<unsigned long long>(available),
                  percent, std::string(kCardMount).c_str());
    o.out += line;
    return 0;
}

int Shell::rm(const std::vector<std::string> &argv, Output &o) {
    bool force = false;
    int status = 0;
    for (size_t i = 1; i < argv.size(); ++i) {
        const std::string &a = argv[i];
        // -f affects only the names after it. It is the only option; any other word is taken as a
        // path.
        if (a == "-f") {
            force = true;
            continue;
        }
        struct stat st {};
        if (board_.stat(a.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            o.err += "rm: '" + a + "' is a directory\n";
            // The order of the tests matters: errno is looked at only right after unlink has
            // failed. -f forgives a missing file and nothing else, and a failure does not stop the
            // remaining names.
            status = 1;
        } else if (board_.unlink(a.c_str()) != 0 && !(force && errno == ENOENT)) {
            o.err += "rm: can't remove '" + a + "': " + errno_text(errno) + "\n";
            status = 1;
        }
    }
    return status;
}

int Shell::dosfsck(const std::vector<std::string> &argv, Output &o) {
    const CardSettings card = board_.card().settings();
    o.out += "dosfsck 2.11, 12 Mar 2005, FAT32, LFN\n";
    // The device must be the last argument; options before it are accepted and ignored.
    if (card.removed || argv.empty() || argv.back() != kCardDevice) {
        o.err += "open: " + errno_text(ENXIO) + "\n";
        return 8;
    }
    const TreeUsage usage = card_usage();
    // Used space rounds up to whole clusters, so 33 KiB count as 2, while the card's total rounds
    // down. The files are only counted, nothing is checked or repaired.
    const uint64_t used = (usage.kib + kClusterKib - 1) / kClusterKib;
    o.out += std::string(kCardDevice) + ": " + std::to_string(usage.files) + " files, " +
             std::to_string(used) + "/" + std::to_string(card.size_kib / kClusterKib) +
             " clusters\n";
    return 0;
}

int Shell::mount(const std::vector<std::string> &argv, Output &o) {
    // Only "mount -o remount" with the card's mount point passes, with or without one trailing
    // slash.
    const bool remount_card = argv.size() == 4 && argv[1] == "-o" && argv[2] == "remount" &&
                              (argv[3] == kCardMount || argv[3] == std::string(kCardMount) + "/");
    if (!remount_card) {
        o.err += "mount: the board remounts the card only\n";
        return 1;
    }
    if (board_.card().settings().removed) {
        o.err += "mount: mounting /dev/mmcblk0p1 on /mnt/mmc failed: " + errno_text(ENXIO) + "\n";
        return 255;
    }
    // Nothing is changed on the board: success just means that the card is present.
    return 0;
}

int Shell::mknod(const std::vector<std::string> &argv, Output &o) {
    // Accepts this one character device with exactly these numbers, given as text, so "0243" does
    // not match. Anything else is refused as not permitted.
    if (argv.size() == 5 && argv[1] == "/dev/user_gpio" && argv[2] == "c" && argv[3] == "243" &&
        argv[4] == "0") {
        board_.user_gpio().make_node();
        return 0;
    }
    o.err +=
        "mknod: " + (argv.size() > 1 ? argv[1] : std::string()) + ": " + errno_text(EPERM) + "\n";
    return 1;
}

int Shell::insmod(const std::vector<std::string> &argv, Output &o) {
    const std::string module = argv.size() > 1 ? argv[1] : std::string();
    struct stat st {};
    // The name is checked first, then that the file exists on the board, and only then is the
    // module loaded. The file's contents are not read here.
    if (module != "/usr/user_gpio.ko") {
        o.err += "insmod: cannot insert '" + module + "': " + errno_text(EPERM) + "\n";
        return 1;
    }
    if (board_.stat(module.c_str(), &st) != 0) {
        o.err += "insmod: can't read '" + module + "': " + errno_text(errno) + "\n";
        return 1;
    }
    // Any failure to load is reported as EEXIST, the error insmod gives for a module that is
    // already in.
    if (board_.user_gpio().load_module() != 0) {
        o.err += "insmod: cannot insert '" + module + "': " + errno_text(EEXIST) + "\n";
        return 1;
    }
    return 0;
}

}  // namespace board
