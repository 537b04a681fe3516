// Program settings, the stand-in for a program's registry key: one small INI file per program,
// $XDG_CONFIG_HOME/kx/<program>.ini ($HOME/.config when XDG_CONFIG_HOME is unset or not absolute).
//
//   [Section]
//   Key=value
//
// Section and key names match without regard to letter case, as registry names do. A missing
// file reads as empty; the file is written only by save(), through a temporary file renamed over
// the old one, so a crash never leaves half a file. Lines that are not understood are dropped on
// the next save.
//
// One instance belongs to one thread (the user interface thread).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

class ProgramSettings {
  public:
    // program: a plain name ("DriveReplay"); a name that is not a plain file name gives settings
    // without a file (reads answer defaults, save() fails).
    explicit ProgramSettings(std::string program);
    // Settings kept in the given file (tests and tools).
    static ProgramSettings AtPath(std::string path);

    // The file's path; empty when no configuration folder is known.
    const std::string &path() const { return path_; }

    // Reads the file again; false when it exists but cannot be read.
    bool load();
    // Writes the file, creating its folder; false on failure.
    bool save() const;

    std::optional<std::string> get(std::string_view section, std::string_view key) const;
    std::string get_string(std::string_view section, std::string_view key,
                           std::string_view fallback) const;
    int get_int(std::string_view section, std::string_view key, int fallback) const;

    // False (nothing changes) for a name containing '[', ']', '=' or a line break, an empty key,
    // or a value containing a line break.
    bool set_string(std::string_view section, std::string_view key, std::string_view value);
    bool set_int(std::string_view section, std::string_view key, int value);
    void remove(std::string_view section, std::string_view key);

  private:
    struct Entry {
        std::string section;
        std::string key;
        std::string value;
    };
    ProgramSettings() = default;
    Entry *find(std::string_view section, std::string_view key);
    const Entry *find(std::string_view section, std::string_view key) const;

    std::string path_;
    std::vector<Entry> entries_;  // file order, grouped by section
};

// The folder holding every program's settings file; empty when neither XDG_CONFIG_HOME nor
// HOME gives one.
std::string SettingsFolder();

}  // namespace desktop
