/*
 * Keeps a program's settings as a flat list of section, key and value entries, backed by a small
 * INI file. The path is settled first, then load() fills entries_ through set_string(), so text
 * from the file passes the same checks as values set by the program. Getters and setters work on
 * that list alone, and a change reaches the disk only through save(). Entries of one section stay
 * next to each other, which save() relies on to write each header once.
 */
#include "platform/desktop/settings.h"

#include <strings.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace desktop {

namespace fs = std::filesystem;

namespace {

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The result points into the argument's storage. '\r' counts as blank, so files with CR LF line
// ends read the same.
std::string_view trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool has_line_break(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// Outer blanks are refused because load() trims names, so such a name would not be found again
// after a save. An empty name passes here; set_string() refuses it for keys only.
bool valid_name(std::string_view name) {
    return name.find_first_of("[]=\r\n") == std::string_view::npos && trimmed(name) == name;
}

// Keeps the file inside the settings folder: a separator or ".." could lead out of it.
bool plain_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace

std::string SettingsFolder() {
    const char *config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') {
        return std::string(config) + "/kx";
    }
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/') {
        return std::string(home) + "/.config/kx";
    }
    return {};
}

ProgramSettings::ProgramSettings(std::string program) {
    const std::string folder = SettingsFolder();
    if (!folder.empty() && plain_file_name(program)) {
        path_ = folder + "/" + program + ".ini";
    }
    load();
}

ProgramSettings ProgramSettings::AtPath(std::string path) {
    ProgramSettings settings;
    settings.path_ = std::move(path);
    settings.load();
    return settings;
}

// Starts from an empty list, so changes not yet saved are lost and a file that cannot be opened
// leaves no entries.
bool ProgramSettings::load() {
    entries_.clear();
    if (path_.empty()) {
        return true;
    }
    std::ifstream in(path_);
    if (!in) {
        std::error_code ec;
        return !fs::exists(path_, ec);
    }
    std::string section;
    std::string line;
    while (std::getline(in, line)) {
        const std::string_view text = trimmed(line);
        if (text.empty() || text.front() == ';' || text.front() == '#') {
            continue;
        }
        // Having both brackets means at least two characters, so size - 2 cannot wrap; "[]" gives
        // the empty section name.
        if (text.front() == '[' && text.back() == ']') {
            section = std::string(trimmed(text.substr(1, text.size() - 2)));
            continue;
        }
        const size_t equals = text.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = trimmed(text.substr(0, equals));
        if (!key.empty()) {
            // Splitting at the first '=' turns "a=b=c" into key "a" and value "b=c". A repeated
            // key keeps its first place in the list but takes the last value.
            set_string(section, key, trimmed(text.substr(equals + 1)));
        }
    }
    return !in.bad();
}

bool ProgramSettings::save() const {
    if (path_.empty()) {
        return false;
    }
    std::error_code ec;
    const fs::path target(path_);
    if (target.has_parent_path()) {
        fs::create_directories(target.parent_path(), ec);
    }
    // Lies beside the target, so the rename stays within one file system and replaces the old file
    // in one step.
    const std::string temporary = path_ + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        const std::string *section = nullptr;
        for (const auto &entry : entries_) {
            if (!section || !same_name(*section, entry.section)) {
                out << (section ? "\n[" : "[") << entry.section << "]\n";
                section = &entry.section;
            }
            out << entry.key << '=' << entry.value << '\n';
        }
        out.flush();
        // Buffered text may fail to reach the file until the flush, so the check follows it and
        // precedes the rename.
        if (!out) {
            fs::remove(temporary, ec);
            return false;
        }
    }
    fs::rename(temporary, target, ec);
    if (ec) {
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

ProgramSettings::Entry *ProgramSettings::find(std::string_view section, std::string_view key) {
    for (auto &entry : entries_) {
        if (same_name(entry.section, section) && same_name(entry.key, key)) {
            return &entry;
        }
    }
    return nullptr;
}

const ProgramSettings::Entry *ProgramSettings::find(std::string_view section,
                                                    std::string_view key) const {
    return const_cast<ProgramSettings *>(this)->find(section, key);
}

std::optional<std::string> ProgramSettings::get(std::string_view section,
                                                std::string_view key) const {
    if (const Entry *entry = find(section, key)) {
        return entry->value;
    }
    return std::nullopt;
}

std::string ProgramSettings::get_string(std::string_view section, std::string_view key,
                                        std::string_view fallback) const {
    return get(section, key).value_or(std::string(fallback));
}

int ProgramSettings::get_int(std::string_view section, std::string_view key, int fallback) const {
    const auto text = get(section, key);
    if (!text) {
        return fallback;
    }
    int value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    // The whole text must be a number that fits an int: "-3" is read, while "12px", "+5", an empty
    // value and an overflow all give the fallback.
    return error == std::errc{} && end == text->data() + text->size() ? value : fallback;
}

bool ProgramSettings::set_string(std::string_view section, std::string_view key,
                                 std::string_view value) {
    if (!valid_name(section) || !valid_name(key) || key.empty() || has_line_break(value)) {
        return false;
    }
    if (Entry *entry = find(section, key)) {
        entry->value = std::string(value);
        return true;
    }
    // Keeps a section's entries together so the file shows each section once.
    auto last_of_section = entries_.end();
    // Finds the place just after the section's last entry. With entries A.x, A.y, B.z, a new A.w
    // goes in before B.z; a section not yet present goes to the end.
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (same_name(it->section, section)) {
            last_of_section = it + 1;
        }
    }
    entries_.insert(last_of_section,
                    Entry{std::string(section), std::string(key), std::string(value)});
    return true;
}

bool ProgramSettings::set_int(std::string_view section, std::string_view key, int value) {
    return set_string(section, key, std::to_string(value));
}

// Changes only the list; a section whose last entry goes also loses its header at the next save.
void ProgramSettings::remove(std::string_view section, std::string_view key) {
    std::erase_if(entries_, [&](const Entry &entry) {
        return same_name(entry.section, section) && same_name(entry.key, key);
    });
}

}  // namespace desktop
