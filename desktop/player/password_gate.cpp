/*
 * Finds the card, reads its settings record and judges passwords against it. At start-up
 * IsPasswordRequired decides whether a password is needed; afterwards each OK goes through
 * PasswordCheck::OnOK, which searches for the card and reads the record again before comparing.
 * Both paths share CardRoot, ReadSettingsFile and StoredPassword, so they agree on what counts as
 * a card, a valid file and a password.
 */
#include "desktop/player/password_gate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <span>

#include "cardformat/byte_reader.h"
#include "platform/desktop/drives.h"
#include "platform/desktop/regular_file.h"
#include "platform/desktop/text.h"

namespace player {

namespace {

constexpr char kDefaultMemo[] = "4498";

std::optional<std::string> CardRoot() {
    return desktop::FirstDriveHolding(desktop::RemovableDrives(), kSettingsFileName);
}

void ShowNotice(desktop::Notifier &notifier, const char *text) {
    notifier.show(text, kAppTitle, desktop::Icon::None);
}

}  // namespace

SYSCFG DefaultSettings() {
    SYSCFG c{};
    c.GSX = c.GSY = c.GSZ = 6;
    c.alarm_speed = 80;
    c.sndFlag = 1;
    c.sndVolume = 3;
    c.timezone = 21;
    c.default_lcd_on = 1;
    // Copies four characters without the terminator (sizeof gives 5, minus 1); the record was
    // zeroed above.
    std::memcpy(c.memo, kDefaultMemo, sizeof kDefaultMemo - 1);
    return c;
}

int FindCardRoot(std::string &card_root) {
    card_root = CardRoot().value_or(std::string());
    return card_root.empty() ? 0 : 1;
}

std::optional<SYSCFG> ReadSettingsFile(const std::string &path) {
    const int fd = desktop::OpenRegularFile(path, O_RDONLY, desktop::LastLink::Refuse);
    if (fd < 0) {
        return std::nullopt;
    }
    std::array<uint8_t, sizeof(SYSCFG) + 1> bytes{};
    struct stat st {};
    // Stays -1 when fstat fails or the size differs, so the single test after the close covers
    // those cases as well as a short or failed read.
    ssize_t got = -1;
    if (::fstat(fd, &st) == 0 && st.st_size == sizeof(SYSCFG)) {
        // One byte more than the record, so a file that grew since fstat is still refused.
        got = ::read(fd, bytes.data(), bytes.size());
    }
    ::close(fd);
    if (got != static_cast<ssize_t>(sizeof(SYSCFG))) {
        return std::nullopt;
    }
    SYSCFG settings{};
    if (!cardformat::read_record(std::span<const uint8_t>(bytes.data(), sizeof(SYSCFG)),
                                 settings)) {
        return std::nullopt;
    }
    return settings;
}

std::string StoredPassword(const SYSCFG &settings) {
    return desktop::TextFromAnsiField(
        std::span<const uint8_t>(settings.pass, kStoredPasswordBytes));
}

// No card means no password and no notice. An unreadable record also answers false, but shows the
// version notice.
bool IsPasswordRequired(desktop::Notifier &notifier) {
    const auto root = CardRoot();
    if (!root) {
        return false;
    }
    const auto settings = ReadSettingsFile(*root + kSettingsFileName);
    if (!settings) {
        ShowNotice(notifier, kTextBadSettingsVersion);
        return false;
    }
    // This option wins even when the record holds a password.
    if ((settings->options & OPT_NO_PASSWORD) != 0) {
        return false;
    }
    return !StoredPassword(*settings).empty();
}

int PasswordCheck::FindCardPassword() {
    const auto root = CardRoot();
    if (!root) {
        return 0;
    }
    LoadStoredPassword(*root + kSettingsFileName);
    return 1;
}

void PasswordCheck::LoadStoredPassword(const std::string &path) {
    const auto settings = ReadSettingsFile(path);
    if (!settings) {
        ShowNotice(notifier_, kTextBadSettingsVersion);
        return;
    }
    stored_ = StoredPassword(*settings);
}

// The checks run in a fixed order and the first failure picks the notice: with no card, even an
// empty entry is told to insert one.
bool PasswordCheck::OnOK(std::string_view entered) {
    if (FindCardPassword() == 0) {
        ShowNotice(notifier_, kTextInsertCard);
        return false;
    }
    // Characters, not bytes, as the dialog's length rule counts.
    const size_t length = desktop::CharacterCount(entered);
    // Five two-byte characters are ten bytes but count as five, so they fail the minimum of six
    // below.
    if (length == 0) {
        ShowNotice(notifier_, kTextEnterPassword);
        return false;
    }
    if (length < kMinPasswordLength) {
        ShowNotice(notifier_, kTextPasswordTooShort);
        return false;
    }
    if (entered == stored_) {
        return true;
    }
    // stored_ is empty when no password has been read or the card holds an empty one. The entry is
    // then refused without the wrong-password notice, so it does not follow a version notice just
    // shown.
    if (!stored_.empty()) {
        ShowNotice(notifier_, kTextWrongPassword);
    }
    return false;
}

}  // namespace player
