/*
 * Exercises the settings-file password checks: the one at start-up and the one behind the dialog's
 * OK. Each card test puts a settings record, or deliberately none, into a temporary folder, names
 * that folder in the drives variable through a ScopedEnv and then calls the player. Results are
 * read from the returned values and from the texts that a RecordingNotifier gathered. Several
 * tests keep one PasswordCheck across calls of OnOK and change the file in between, since each OK
 * has to work with the card as it is at that moment.
 */
#include "desktop/player/password_gate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "cardformat/byte_reader.h"
#include "platform/desktop/drives.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

using kxtest::ScopedEnv;
using kxtest::TempDir;

// Copies the password without its terminating zero, so the byte after it is the one
// DefaultSettings left in pass. An empty password copies nothing and leaves the default field,
// whose first byte is 0.
std::string SettingsBytes(uint32_t options, const char *password) {
    SYSCFG settings = player::DefaultSettings();
    settings.options = options;
    std::memcpy(settings.pass, password, std::strlen(password));
    const auto bytes = cardformat::record_bytes(settings);
    return std::string(bytes.begin(), bytes.end());
}

// Keeps the order in which the notices were shown, so comparing the result with a list checks
// their number and order as well as their wording.
std::vector<std::string> Texts(const desktop::RecordingNotifier &notifier) {
    std::vector<std::string> texts;
    for (const auto &n : notifier.shown()) {
        texts.push_back(n.text);
    }
    return texts;
}

// SettingsBytes builds on this record, so the last two expectations that matter there are options
// 0 and an empty pass: a row's option bits and password are then exactly what the row asked for.
TEST(PasswordGate, DefaultSettingsRecord) {
    const SYSCFG c = player::DefaultSettings();
    EXPECT_EQ(c.GSX, 6);
    EXPECT_EQ(c.GSZ, 6);
    EXPECT_EQ(c.alarm_speed, 80);
    EXPECT_EQ(c.sndFlag, 1);
    EXPECT_EQ(c.sndVolume, 3);
    EXPECT_EQ(c.timezone, 21);
    EXPECT_EQ(c.default_lcd_on, 1);
    EXPECT_EQ(c.options, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(c.memo)), "4498");
    EXPECT_EQ(c.pass[0], 0);
}

TEST(PasswordGate, StartUpTest) {
    struct Case {
        const char *name;
        std::string file;  // empty: no settings file on the card
        bool required;
        std::vector<std::string> notices;
    };
    const std::string version = player::kTextBadSettingsVersion;
    // The sizes 91 and 93 lie one byte either side of the 92-byte file, so a check in one
    // direction only would fail a row. The last row sets a different option bit, to show that
    // nonzero options alone do not switch the password off.
    const Case cases[] = {
        {"no card", "", false, {}},
        {"91 bytes", std::string(91, '\0'), false, {version}},
        {"93 bytes", std::string(93, '\0'), false, {version}},
        {"option bit set", SettingsBytes(OPT_NO_PASSWORD, "abc123"), false, {}},
        {"empty stored password", SettingsBytes(0, ""), false, {}},
        {"password", SettingsBytes(OPT_LCD_AUTO_OFF, "abc123"), true, {}},
    };
    for (const Case &c : cases) {
        TempDir card;
        if (!c.file.empty()) {
            card.write(player::kSettingsFileName, c.file);
        }
        ScopedEnv drives(desktop::kDrivesVariable, card.path().string());
        desktop::RecordingNotifier notifier;
        EXPECT_EQ(player::IsPasswordRequired(notifier), c.required) << c.name;
        EXPECT_EQ(Texts(notifier), c.notices) << c.name;
        std::string root;
        // The search goes by the file's presence, not its size: the 91- and 93-byte rows also
        // expect 1 and a root that ends in a slash.
        EXPECT_EQ(player::FindCardRoot(root), c.file.empty() ? 0 : 1) << c.name;
        EXPECT_EQ(root, c.file.empty() ? "" : card.path().string() + "/") << c.name;
    }
}

TEST(PasswordGate, UnreadableSettingsFileCountsAsWrongVersion) {
    TempDir card;
    // A folder by the settings file's name exists but is no readable 92-byte file.
    std::filesystem::create_directories(card.path() / "_kx.cfg.d");
    const std::string path = card.write(player::kSettingsFileName, SettingsBytes(0, "abc123"));
    ::chmod(path.c_str(), 0);
    // A process running as root can read a file of mode 0, so the second half runs only where the
    // permission bits really refuse the read.
    const bool root_reads_anyway = ::access(path.c_str(), R_OK) == 0;
    EXPECT_EQ(player::ReadSettingsFile(card / "_kx.cfg.d"), std::nullopt);
    if (!root_reads_anyway) {
        ScopedEnv drives(desktop::kDrivesVariable, card.path().string());
        desktop::RecordingNotifier notifier;
        EXPECT_FALSE(player::IsPasswordRequired(notifier));
        EXPECT_EQ(Texts(notifier), std::vector<std::string>{player::kTextBadSettingsVersion});
    }
}

// The first check that fails ends the sequence, so each refused entry brings exactly one notice.
// "abc12" has five characters and is too short, while "ABC123" passes the length check and fails
// on case; "abc1234" shows that a matching beginning is not enough.
TEST(PasswordGate, OkChecksInOrder) {
    struct Case {
        const char *entered;
        bool accepted;
        std::vector<std::string> notices;
    };
    const Case cases[] = {
        {"", false, {player::kTextEnterPassword}},
        {"abc12", false, {player::kTextPasswordTooShort}},
        {"ABC123", false, {player::kTextWrongPassword}},
        {"abc1234", false, {player::kTextWrongPassword}},
        {"abc123", true, {}},
    };
    TempDir card;
    card.write(player::kSettingsFileName, SettingsBytes(0, "abc123"));
    ScopedEnv drives(desktop::kDrivesVariable, card.path().string());
    for (const Case &c : cases) {
        desktop::RecordingNotifier notifier;
        player::PasswordCheck check(notifier);
        EXPECT_EQ(check.OnOK(c.entered), c.accepted) << c.entered;
        EXPECT_EQ(Texts(notifier), c.notices) << c.entered;
    }
}

TEST(PasswordGate, OnlyTheFirstDriveHoldingTheFileIsRead) {
    TempDir first, second, empty;
    first.write(player::kSettingsFileName, SettingsBytes(0, "first1"));
    second.write(player::kSettingsFileName, SettingsBytes(0, "second"));
    ScopedEnv drives(desktop::kDrivesVariable, empty.path().string() + ":" + first.path().string() +
                                                   ":" + second.path().string());
    desktop::RecordingNotifier notifier;
    player::PasswordCheck check(notifier);
    // Both passwords have six characters, so this refusal comes from the comparison with the first
    // drive's file and not from the length check.
    EXPECT_FALSE(check.OnOK("second"));
    EXPECT_EQ(check.stored_password(), "first1");
    EXPECT_TRUE(check.OnOK("first1"));
}

TEST(PasswordGate, EightCharacterPasswordAndEmptyStoredPassword) {
    TempDir card;
    // The stored password is the pass field's first 8 bytes.
    card.write(player::kSettingsFileName, SettingsBytes(0, "abcdefghij"));
    ScopedEnv drives(desktop::kDrivesVariable, card.path().string());
    desktop::RecordingNotifier notifier;
    player::PasswordCheck check(notifier);
    EXPECT_FALSE(check.OnOK("abcdefghi"));
    EXPECT_TRUE(check.OnOK("abcdefgh"));

    // Rewriting the file under the same check object shows that OK reads it again. At start-up an
    // empty stored password means none is required, but here it matches no entry.
    card.write(player::kSettingsFileName, SettingsBytes(0, ""));
    notifier.clear();
    EXPECT_FALSE(check.OnOK("anything"));
    EXPECT_TRUE(notifier.shown().empty()) << "an empty stored password refuses silently";
}

TEST(PasswordGate, CardPulledOrChangedWhileTheDialogIsOpen) {
    TempDir card;
    ScopedEnv drives(desktop::kDrivesVariable, card.path().string());
    desktop::RecordingNotifier notifier;
    player::PasswordCheck check(notifier);
    // Without a settings file the entry is not examined further: the request for a card is the
    // only notice.
    EXPECT_FALSE(check.OnOK("abc123"));
    EXPECT_EQ(Texts(notifier), std::vector<std::string>{player::kTextInsertCard});

    // A card with a settings file of the wrong size: the notice, then the checks go on with the
    // password kept from before (none yet), so a long entry is refused silently.
    notifier.clear();
    card.write(player::kSettingsFileName, std::string(93, '\0'));
    EXPECT_FALSE(check.OnOK("abc"));
    EXPECT_EQ(Texts(notifier), (std::vector<std::string>{player::kTextBadSettingsVersion,
                                                         player::kTextPasswordTooShort}));

    // The right card inserted now: the next OK reads its password.
    card.write(player::kSettingsFileName, SettingsBytes(0, "abc123"));
    EXPECT_TRUE(check.OnOK("abc123"));
}

}  // namespace
