// DriveReplay's card search and password gate, without a toolkit: finding the card (the first
// removable drive whose root holds the settings file), deciding at start-up whether the password
// dialog runs, and what the password dialog's OK does with the entered text.
//
// Notices go through a desktop::Notifier with the system's own texts. Every function reads the
// drive list afresh, so a card inserted or pulled while the program runs is seen at the next
// call. User interface thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cardformat/cardformat.h"
#include "platform/desktop/notifier.h"

namespace player {

inline constexpr char kSettingsFileName[] = "_kx.cfg";
inline constexpr char kAppTitle[] = "Drive Replay";

inline constexpr char kTextBadSettingsVersion[] =
    "Invalid config file verion. Please check version.";
inline constexpr char kTextInsertCard[] = "Please insert authentic SD card";
inline constexpr char kTextEnterPassword[] = "Please Enter Password";
inline constexpr char kTextPasswordTooShort[] =
    "Password should be at least six figures or letters";
inline constexpr char kTextWrongPassword[] = "Error on your password. Please try again.";

// Entries shorter than this are refused before any comparison.
inline constexpr size_t kMinPasswordLength = 6;
// How many bytes of the settings record's pass field hold the password.
inline constexpr size_t kStoredPasswordBytes = 8;

// The built-in default settings record the program starts with.
SYSCFG DefaultSettings();

// The card root (a removable drive's root, ending in '/') holding the settings file, or empty.
// Returns 1 when a card was found, else 0, as the card search does.
int FindCardRoot(std::string &card_root);

// The settings record of a file, or nothing when the file is not exactly 92 bytes or cannot be
// opened or read (both count as a file of the wrong version). A link at the name is not
// followed, and only a regular file is read.
std::optional<SYSCFG> ReadSettingsFile(const std::string &path);

// The start-up test. A file of the wrong size shows the version notice and answers false. An
// empty stored password answers false too: it means no password was ever set, and asking for
// one would lock every user out.
bool IsPasswordRequired(desktop::Notifier &notifier);

// The password held in a settings record: the pass field's first 8 bytes up to the first zero.
std::string StoredPassword(const SYSCFG &settings);

// What the password dialog does on OK. The stored password is read from the card on every press
// and keeps its previous value when the file has the wrong size.
class PasswordCheck {
  public:
    explicit PasswordCheck(desktop::Notifier &notifier) : notifier_(notifier) {}

    // True when the dialog may end with OK; otherwise it stays open (the notice, if any, shown).
    bool OnOK(std::string_view entered);

    const std::string &stored_password() const { return stored_; }

  private:
    // Returns 1 when a card was found (the stored password was read, or the version notice
    // shown), else 0.
    int FindCardPassword();
    void LoadStoredPassword(const std::string &path);

    desktop::Notifier &notifier_;
    std::string stored_;
};

}  // namespace player
