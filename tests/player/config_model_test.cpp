/*
 * Checks the model behind the settings dialog at two levels. The first tests are pure: they pass a
 * SYSCFG through ShowSettings into a ConfigForm, edit the form as a user would, and compare what
 * StoreSettings makes of it with an expected record, byte by byte. The ConfigDialog tests then run
 * InitDialog, form edits and OnOK against a real file in a temporary directory, with a file layer
 * that can be told to fail. Both levels start from FormShaped, a record that survives the trip
 * unchanged, so a difference in the bytes points to the field a test changed or to a byte that
 * should have been left alone.
 */
#include "desktop/player/config_model.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "cardformat/byte_reader.h"
#include "desktop/player/password_gate.h"
#include "tests/support/temp_dir.h"

namespace {

using player::ConfigForm;
using player::ConfigRefusal;
using player::kNoChoice;

// Copies the raw record into a string so it can be compared with, cut from or joined to file
// contents. Building from an iterator range keeps zero bytes, which a C-string constructor would
// stop at.
std::string Bytes(const SYSCFG &settings) {
    const auto bytes = cardformat::record_bytes(settings);
    return std::string(bytes.begin(), bytes.end());
}

// A record in the form an OK writes, every field the dialog owns away from its default, and
// the bytes it does not own filled, so a round trip shows any byte it should not touch.
SYSCFG FormShaped() {
    SYSCFG s = player::DefaultSettings();
    // The 16 bit selects the second resolution and the quality index sits one bit up, so this is
    // 16 | 4 = 20, read back as resolution 1 and quality 2.
    s.videoRes = 16 | (2 << 1);
    s.PostEventTime = 2;
    // The slider values here must stay within 1..10. ShowSettings pulls values outside that range
    // to the nearest end, and the round trip would then no longer be byte for byte.
    s.GSX = 3;
    s.GSY = 9;
    s.GSZ = 10;
    s.alarm_speed = 95;
    // Binary 1011 uses only the low four bits. StoreSettings clears the higher ones, so setting
    // any of them here would break the unchanged round trip.
    s.sndFlag = 0xB;
    s.sndVolume = 7;
    s.EventVolume = 3;
    s.timezone = 29;
    s.summerTime = 1;
    s.unitType = 0;
    s.carType = 1;
    s.default_lcd_on = 7;
    // OPT_NO_PASSWORD is left out so the form shows password checking on. The top bit stands for
    // option bits the dialog does not own and must carry through.
    s.options = OPT_SECURITY_LED | OPT_MOTION_DETECT | OPT_GPS_LOG | OPT_CLOCK_OVERLAY | 0x80000000;
    // The record holds the camera choice plus one, so 3 is shown as channel 2.
    s.reserved_1 = 3;
    s.reserved_2 = 2;
    s.reserved_3 = 0xBEEF;
    // Eight characters fill the part the dialog writes, with no room for a terminating zero. The
    // loop below gives the remaining bytes distinct values, starting at 0x18 for index 8, so a
    // write that runs past the eighth byte shows up.
    std::memcpy(s.pass, "pa55word", 8);
    for (size_t i = 8; i < sizeof s.pass; ++i) {
        s.pass[i] = static_cast<uint8_t>(0x10 + i);
    }
    std::memset(s.memo, 'T', sizeof s.memo);
    // Copies the seven characters and their terminating zero. The 'T' bytes after it are the old
    // tail, which storing a new text must not clear.
    std::memcpy(s.memo, "Truck 7", 8);
    s.reserved_4 = 0x1234;
    return s;
}

// Parses the offset out of each label and compares it with the conversion in cardformat, so the
// list shown and the arithmetic used elsewhere cannot drift apart. A row number is the stored zone
// value, which means inserting or reordering rows changes the meaning of existing records.
TEST(ConfigModel, TimeZoneRowsMatchTheRecordersOffsets) {
    // This has to stop the test on failure, because the indexing below relies on there being 33
    // rows.
    ASSERT_EQ(player::kTimeZoneRows.size(), 33u);
    EXPECT_EQ(player::kTimeZoneRows[12].substr(0, 10), "GMT  00:00");
    EXPECT_EQ(player::kTimeZoneRows[21], "GMT +09:00 Seoul, Tokyo");
    for (int row = 0; row < 33; ++row) {
        const std::string_view label = player::kTimeZoneRows[static_cast<size_t>(row)];
        // Guards the fixed positions used next: the sign at 4, hours at 5 and 6, minutes at 8 and
        // 9.
        ASSERT_GE(label.size(), 11u) << row;
        const int hours = std::stoi(std::string(label.substr(5, 2)));
        const int minutes = std::stoi(std::string(label.substr(8, 2)));
        const int magnitude = hours * 3600 + minutes * 60;
        // Only a minus sign negates, so the blank in "GMT  00:00" counts as positive and gives 0.
        // For row 21, "+09:00" gives 9 * 3600 = 32400 seconds.
        const int offset = label[4] == '-' ? -magnitude : magnitude;
        EXPECT_EQ(offset, cardformat::zone_offset_seconds(row)) << label;
    }
}

// The texts are compared by content, character for character, so spacing counts too, including the
// space before the closing bracket in the event storage message.
TEST(ConfigModel, RefusalTexts) {
    const struct {
        ConfigRefusal refusal;
        const char *text;
    } cases[] = {
        {ConfigRefusal::NotAnInteger, "Please enter an integer."},
        {ConfigRefusal::PasswordMismatch, "Error on your password. Please try again."},
        {ConfigRefusal::PasswordTooShort, "Password consists of at least six figures or letters"},
        {ConfigRefusal::PasswordTooLong, "Please enter 6~8 alphanumeric characters"},
        {ConfigRefusal::NoVehicleInformation, "Please insert car information"},
        {ConfigRefusal::VehicleInformationTooLong,
         "Vehicle information is up to 20 figures or letters"},
        {ConfigRefusal::NoVideoQuality,
         "Error on set-up value. Please check the set-up value of [video quality] again."},
        {ConfigRefusal::NoPostEventTime,
         "Error on set-up value. Please check the set-up value of [recording time after event] "
         "again."},
        {ConfigRefusal::NoEventStorage,
         "Error on set-up value. Please check the set-up value of [saving space for the event "
         "files ] again."},
        {ConfigRefusal::CannotWrite,
         "Error on opening the config file. Please check it out again."},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(player::ConfigRefusalText(c.refusal), c.text);
    }
}

TEST(ConfigModel, ARecordInTheFormOkWritesComesBackByteForByte) {
    const SYSCFG original = FormShaped();
    ConfigForm form;
    player::ShowSettings(original, form);
    SYSCFG stored = original;
    EXPECT_EQ(player::StoreSettings(form, stored), std::nullopt);
    EXPECT_EQ(Bytes(stored), Bytes(original));
}

// What the dialog shows for a record and what OK makes of it after the user's changes: the
// refusal, or the record expected (the original with only the named fields changed).
TEST(ConfigModel, ShowAndStoreEdgeCases) {
    using Record = std::function<void(SYSCFG &)>;
    using Form = std::function<void(ConfigForm &)>;
    // One row of the table. Each function starts from what the previous step left: file edits a
    // FormShaped record, user edits the form shown for it, and expected edits the card's record as
    // file left it. Where a refusal is expected, expected is a null function and must not be
    // called, as calling it would throw.
    struct Case {
        const char *name;
        Record file;  // the record as the card holds it
        Form shown;   // expectations on the form as shown
        Form user;    // what the user changes
        std::optional<ConfigRefusal> refusal;
        Record expected;  // applied to the card's record: what OK stores
    };
    // The generic parameter lets this one lambda serve both as a Record and as a Form.
    const auto none = [](auto &) {};
    // Sixteen copies of a character that takes two bytes in UTF-8. Its 16 characters are within
    // the limit of 20, so it is the 32 bytes that get it refused.
    const std::string two_byte_16 = [] {
        std::string s;
        for (int i = 0; i < 16; ++i) {
            s += "\xC3\xA9";
        }
        return s;
    }();
    const Case cases[] = {
        {"reserved_1 0 shows the first camera choice and stores 1",
         [](SYSCFG &s) { s.reserved_1 = 0; }, [](ConfigForm &f) { EXPECT_EQ(f.channel, 0); }, none,
         std::nullopt, [](SYSCFG &s) { s.reserved_1 = 1; }},
        {"reserved_1 5 shows no camera choice and stores 0", [](SYSCFG &s) { s.reserved_1 = 5; },
         [](ConfigForm &f) { EXPECT_EQ(f.channel, kNoChoice); }, none, std::nullopt,
         [](SYSCFG &s) { s.reserved_1 = 0; }},
        {"videoRes 0 shows 1280x960 at Super High and stores 1", [](SYSCFG &s) { s.videoRes = 0; },
         [](ConfigForm &f) {
             // With neither resolution bit set the first choice is shown. Storing then writes that
             // choice's own bit, which is why an untouched 0 comes back as 1.
             EXPECT_EQ(f.resolution, 0);
             EXPECT_EQ(f.quality, 0);
         },
         none, std::nullopt, [](SYSCFG &s) { s.videoRes = 1; }},
        {"quality 3 shows no quality and refuses OK", [](SYSCFG &s) { s.videoRes = 1 | (3 << 1); },
         [](ConfigForm &f) { EXPECT_EQ(f.quality, kNoChoice); }, none,
         ConfigRefusal::NoVideoQuality, nullptr},
        {"quality 7 shows no quality and refuses OK", [](SYSCFG &s) { s.videoRes = 1 | (7 << 1); },
         [](ConfigForm &f) { EXPECT_EQ(f.quality, kNoChoice); }, none,
         ConfigRefusal::NoVideoQuality, nullptr},
        {"quality 7, then High chosen: its bits replace the old ones",
         [](SYSCFG &s) { s.videoRes = 1 | (7 << 1); }, none, [](ConfigForm &f) { f.quality = 1; },
         std::nullopt, [](SYSCFG &s) { s.videoRes = 1 | (1 << 1); }},
        {"1280x720 chosen", none, none, [](ConfigForm &f) { f.resolution = 1; }, std::nullopt,
         [](SYSCFG &s) { s.videoRes = 16 | (2 << 1); }},
        {"EventVolume 5 shows an empty list and refuses OK", [](SYSCFG &s) { s.EventVolume = 5; },
         [](ConfigForm &f) { EXPECT_EQ(f.event_storage, kNoChoice); }, none,
         ConfigRefusal::NoEventStorage, nullptr},
        {"PostEventTime 4 shows an empty list and refuses OK",
         [](SYSCFG &s) { s.PostEventTime = 4; },
         [](ConfigForm &f) { EXPECT_EQ(f.post_event_time, kNoChoice); }, none,
         ConfigRefusal::NoPostEventTime, nullptr},
        {"zone -1 shows no row and stays -1", [](SYSCFG &s) { s.timezone = -1; },
         [](ConfigForm &f) { EXPECT_EQ(f.time_zone, kNoChoice); }, none, std::nullopt,
         [](SYSCFG &s) { s.timezone = -1; }},
        {"a typed zone that matches no row is stored as -1", none, none,
         [](ConfigForm &f) { f.time_zone = kNoChoice; }, std::nullopt,
         [](SYSCFG &s) { s.timezone = -1; }},
        {"zone 13 and mile/h", none, none,
         [](ConfigForm &f) {
             // Form indexes go into the record directly here: row 13 becomes timezone 13, and the
             // second unit becomes unitType 1.
             f.time_zone = 13;
             f.speed_unit = 1;
         },
         std::nullopt,
         [](SYSCFG &s) {
             s.timezone = 13;
             s.unitType = 1;
         }},
        {"password checking off keeps the old password bytes and sets the option bit", none,
         [](ConfigForm &f) {
             EXPECT_TRUE(f.password_checking);
             EXPECT_EQ(f.password, "pa55word");
         },
         [](ConfigForm &f) {
             // These entries differ, and one is too short, so either rule would refuse them if
             // checking were on. With checking off they are ignored and the stored password stays,
             // ready for when it is turned on again.
             f.password_checking = false;
             f.password = "zzzzzz";
             f.password_again = "yyy";
         },
         std::nullopt, [](SYSCFG &s) { s.options |= OPT_NO_PASSWORD; }},
        {"the option bit set shows password checking off",
         [](SYSCFG &s) { s.options |= OPT_NO_PASSWORD; },
         [](ConfigForm &f) { EXPECT_FALSE(f.password_checking); },
         [](ConfigForm &f) {
             // Turning checking on again needs a valid new pair here. Its six bytes replace
             // "pa55word" and the last two of the eight become zero, so no "rd" is left behind.
             f.password_checking = true;
             f.password = f.password_again = "secret";
         },
         std::nullopt,
         [](SYSCFG &s) {
             s.options &= ~OPT_NO_PASSWORD;
             std::memcpy(s.pass, "secret\0\0", 8);
         }},
        {"two different entries are refused", none, none,
         [](ConfigForm &f) {
             // Both entries have an accepted length, so only the comparison between them can cause
             // the refusal.
             f.password = "abc123";
             f.password_again = "abc124";
         },
         ConfigRefusal::PasswordMismatch, nullptr},
        {"five characters are refused", none, none,
         [](ConfigForm &f) { f.password = f.password_again = "abc12"; },
         ConfigRefusal::PasswordTooShort, nullptr},
        {"abc123 is stored as its six bytes and two zero bytes", none, none,
         [](ConfigForm &f) { f.password = f.password_again = "abc123"; }, std::nullopt,
         [](SYSCFG &s) {
             const uint8_t stored[8] = {0x61, 0x62, 0x63, 0x31, 0x32, 0x33, 0x00, 0x00};
             std::memcpy(s.pass, stored, 8);
         }},
        {"8 characters in 9 bytes are refused", none, none,
         [](ConfigForm &f) {
             // The literal is split because a hex escape takes as many hex digits as follow it,
             // and the f of "fgh" would be swallowed. The count is 4 + 2 + 3 = 9 bytes for 8
             // characters, so the limit of 8 applies to bytes.
             f.password = f.password_again =
                 "abcd\xC3\xA9"
                 "fgh";
         },
         ConfigRefusal::PasswordTooLong, nullptr},
        {"20 characters of vehicle text are stored with their zero, the tail kept", none, none,
         [](ConfigForm &f) { f.vehicle = "12345678901234567890"; }, std::nullopt,
         [](SYSCFG &s) { std::memcpy(s.memo, "12345678901234567890", 21); }},
        {"21 characters are refused", none, none,
         [](ConfigForm &f) { f.vehicle = "123456789012345678901"; },
         ConfigRefusal::VehicleInformationTooLong, nullptr},
        {"16 two-byte characters (32 bytes) are refused", none, none,
         [&](ConfigForm &f) { f.vehicle = two_byte_16; }, ConfigRefusal::VehicleInformationTooLong,
         nullptr},
        {"empty vehicle text is refused", none, none, [](ConfigForm &f) { f.vehicle.clear(); },
         ConfigRefusal::NoVehicleInformation, nullptr},
        {"speed alarm off stores 0 whatever the edit holds", none,
         [](ConfigForm &f) {
             EXPECT_TRUE(f.speed_alarm);
             EXPECT_EQ(f.alarm_speed, "95");
         },
         [](ConfigForm &f) {
             // The edit holds a valid number but the check box decides: 0 in the record means the
             // alarm is off.
             f.speed_alarm = false;
             f.alarm_speed = "120";
         },
         std::nullopt, [](SYSCFG &s) { s.alarm_speed = 0; }},
        {"speed alarm on stores the edit's value", none, none,
         [](ConfigForm &f) { f.alarm_speed = " 110 "; }, std::nullopt,
         [](SYSCFG &s) { s.alarm_speed = 110; }},
        {"a speed alarm that is no integer is refused, even when off", none, none,
         [](ConfigForm &f) {
             // The edit is parsed before the check box is considered, so turning the alarm off
             // does not excuse a bad number.
             f.speed_alarm = false;
             f.alarm_speed = "12a";
         },
         ConfigRefusal::NotAnInteger, nullptr},
        {"an empty speed alarm is refused", none, none,
         [](ConfigForm &f) { f.alarm_speed.clear(); }, ConfigRefusal::NotAnInteger, nullptr},
        {"sound bits: the dialog's four are kept, all others cleared",
         [](SYSCFG &s) { s.sndFlag = 0xFF04; },
         [](ConfigForm &f) {
             // 0xFF04 has only one of the dialog's bits set, the one for the startup sound. Adding
             // the parking sound gives 0x4 | 0x8 = 0xC, and the 0xFF00 part is dropped.
             EXPECT_EQ(f.audio, 0);
             EXPECT_TRUE(f.startup_sound);
         },
         [](ConfigForm &f) { f.parking_sound = true; }, std::nullopt,
         [](SYSCFG &s) { s.sndFlag = 0x4 | 0x8; }},
        {"option bits the dialog does not own stay", none, none,
         [](ConfigForm &f) {
             f.security_led = false;
             f.auto_screen_off = true;
             f.auto_parking = true;
         },
         std::nullopt,
         [](SYSCFG &s) {
             // Only the three named bits move. The rest of the options, including the 0x80000000
             // bit from FormShaped, must come through, so storing has to change bits and not
             // rebuild the word.
             s.options &= ~OPT_SECURITY_LED;
             s.options |= OPT_LCD_AUTO_OFF | OPT_AUTO_PARKING;
         }},
        {"sliders outside 1..10 show at the nearest end",
         [](SYSCFG &s) {
             s.GSX = 0;
             s.sndVolume = 11;
         },
         [](ConfigForm &f) {
             EXPECT_EQ(f.shock_x, 1);
             EXPECT_EQ(f.trigger_volume, 10);
         },
         none, std::nullopt,
         [](SYSCFG &s) {
             // The shown values are what gets stored, so opening and accepting without a change
             // still moves 0 to 1 and 11 to 10.
             s.GSX = 1;
             s.sndVolume = 10;
         }},
    };
    for (const Case &c : cases) {
        SYSCFG file = FormShaped();
        c.file(file);
        ConfigForm form;
        player::ShowSettings(file, form);
        c.shown(form);
        c.user(form);
        // StoreSettings updates a record in place, so it starts from the card's bytes and those
        // the dialog does not own are carried along.
        SYSCFG stored = file;
        const auto refusal = player::StoreSettings(form, stored);
        EXPECT_EQ(refusal, c.refusal) << c.name;
        // The bytes are compared only when the settings are accepted, and the expected record is
        // built from the case's own file, not from a fresh FormShaped.
        if (!c.refusal) {
            SYSCFG expected = file;
            c.expected(expected);
            EXPECT_EQ(Bytes(stored), Bytes(expected)) << c.name;
        }
    }
}

// The settings file's open, write and close, made to fail on request.
class ScriptedFiles : public player::SettingsFiles {
  public:
    // Fails the way a system open does, with -1 and errno set, and without touching the disk, so
    // no file can be created by a refused call.
    int Open(const std::string &path, bool create) override {
        if (refuse_open) {
            errno = EACCES;
            return -1;
        }
        return SettingsFiles::Open(path, create);
    }
    size_t Write(int fd, std::span<const uint8_t> bytes) override {
        // Passes on at most write_limit bytes, so a short write really leaves a partly written
        // file. The default limit lets everything through.
        return SettingsFiles::Write(fd, bytes.first(std::min(bytes.size(), write_limit)));
    }
    // The real close runs first and only its result is overridden, so a simulated failure does not
    // leak the descriptor.
    bool Close(int fd) override { return SettingsFiles::Close(fd) && !close_fails; }

    bool refuse_open = false;
    size_t write_limit = SIZE_MAX;
    bool close_fails = false;
};

// Gives each test its own card directory, record and notifier. The model works through pointers to
// these members, so a test can set record_ before InitDialog and read the outcome from it
// afterwards.
class ConfigDialog : public ::testing::Test {
  protected:
    std::string FilePath() const { return card_ / player::kSettingsFileName; }
    std::string File() const { return kxtest::read_file(FilePath()); }
    std::vector<std::string> Notices() const {
        std::vector<std::string> texts;
        for (const auto &n : notifier_.shown()) {
            texts.push_back(n.text);
        }
        return texts;
    }

    kxtest::TempDir card_;
    std::string root_ = card_.path().string() + "/";
    SYSCFG record_ = player::DefaultSettings();
    desktop::RecordingNotifier notifier_;
    ScriptedFiles files_;
    // Declared last so that everything it points to is constructed before it and destroyed after
    // it.
    player::ConfigDialogModel model_{{&record_, &root_, &notifier_, &files_}};
};

// Runs four states of the file through the same model. Afterwards the record, the file, the
// notices and the form must all agree, the form being checked against ShowSettings of the expected
// record.
TEST_F(ConfigDialog, OpeningLoadsCreatesOrFillsTheFile) {
    // What a preview left in the record before the dialog opens.
    SYSCFG before = player::DefaultSettings();
    before.reserved_1 = 2;
    before.videoRes = 16;
    const std::string full = Bytes(FormShaped());
    SYSCFG short_read = before;
    // The first 20 bytes come from the file and the rest stay as the preview left them. The short
    // file itself is not padded on opening.
    std::memcpy(&short_read, full.data(), 20);
    // The order matters because the model is shared: ticks for parking, motion detection and
    // automatic screen off are not cleared by a later opening. FormShaped has motion detection on,
    // so a case with that bit off could not follow it and still match its form.
    const struct {
        const char *name;
        std::optional<std::string> file;  // nothing: no file
        SYSCFG record;                    // the record afterwards
        std::string file_after;
        std::vector<std::string> notices;
    } cases[] = {
        {"missing: created with the record as it stands", std::nullopt, before, Bytes(before), {}},
        {"empty: the notice, then the record written",
         "",
         before,
         Bytes(before),
         {player::kTextSettingsFileEmpty}},
        {"short: read as far as it goes", full.substr(0, 20), short_read, full.substr(0, 20), {}},
        {"longer: the first 92 bytes", full + "TAIL", FormShaped(), full + "TAIL", {}},
    };
    for (const auto &c : cases) {
        // Removes what the previous case left, so that the missing-file case really starts without
        // one.
        std::filesystem::remove(FilePath());
        if (c.file) {
            card_.write(player::kSettingsFileName, *c.file);
        }
        record_ = before;
        notifier_.clear();
        EXPECT_TRUE(model_.InitDialog()) << c.name;
        EXPECT_EQ(Bytes(record_), Bytes(c.record)) << c.name;
        EXPECT_EQ(File(), c.file_after) << c.name;
        EXPECT_EQ(Notices(), c.notices) << c.name;
        ConfigForm shown;
        player::ShowSettings(c.record, shown);
        EXPECT_EQ(model_.form(), shown) << c.name;
    }
}

// OK must overwrite only the record at the start of the file. Truncating or recreating the file
// would lose the nine bytes after it.
TEST_F(ConfigDialog, OkWritesTheRecordInPlaceAndKeepsTheTail) {
    const std::string tail = "TAIL-1234";
    card_.write(player::kSettingsFileName, Bytes(FormShaped()) + tail);
    ASSERT_TRUE(model_.InitDialog());
    model_.form().time_zone = 13;
    model_.form().speed_unit = 1;
    model_.form().password = model_.form().password_again = "abc123";
    EXPECT_TRUE(model_.OnOK());

    SYSCFG expected = FormShaped();
    expected.timezone = 13;
    expected.unitType = 1;
    std::memcpy(expected.pass, "abc123\0\0", 8);
    EXPECT_EQ(File(), Bytes(expected) + tail);
    // The record in memory takes the new settings together with the file, so the rest of the
    // program sees them without reading the card again.
    EXPECT_EQ(Bytes(record_), Bytes(expected));
    EXPECT_TRUE(Notices().empty());
}

TEST_F(ConfigDialog, ARefusedOrFailedOkLeavesFileAndRecordAndStaysOpen) {
    const char *cannot_write = player::ConfigRefusalText(ConfigRefusal::CannotWrite);
    const struct {
        const char *name;
        // Applied after the dialog has opened normally, so the fault affects only OK.
        std::function<void(ScriptedFiles &, ConfigForm &, const std::string &path)> fault;
        const char *notice;
        // False where the file may be partly or fully overwritten, or is gone. Only the record in
        // memory is then required to be unchanged.
        bool file_kept;
    } cases[] = {
        {"no post-event time, after the vehicle text changed",
         [](ScriptedFiles &, ConfigForm &f, const std::string &) {
             // The vehicle text is valid and the post-event time is not. If fields were stored
             // directly into the shared record, the new text would remain there after the refusal.
             f.vehicle = "Other car";
             f.post_event_time = kNoChoice;
         },
         player::ConfigRefusalText(ConfigRefusal::NoPostEventTime), true},
        {"nothing written",
         [](ScriptedFiles &files, ConfigForm &, const std::string &) { files.write_limit = 0; },
         cannot_write, true},
        {"a short write",
         [](ScriptedFiles &files, ConfigForm &, const std::string &) { files.write_limit = 91; },
         cannot_write, false},
        {"the close fails",
         [](ScriptedFiles &files, ConfigForm &, const std::string &) { files.close_fails = true; },
         cannot_write, false},
        {"the card pulled since the dialog opened",
         [](ScriptedFiles &, ConfigForm &, const std::string &path) {
             // This case has to stay last: each pass writes the file again, and the check after
             // the loop expects it to be gone.
             std::filesystem::remove(path);
         },
         cannot_write, false},
    };
    const std::string original = Bytes(FormShaped());
    for (const auto &c : cases) {
        card_.write(player::kSettingsFileName, original);
        // Resets the faults by assigning to the same object, so the pointer held by the model
        // stays valid.
        files_ = ScriptedFiles();
        notifier_.clear();
        ASSERT_TRUE(model_.InitDialog()) << c.name;
        // Makes each form differ from the record, so a record changed by a failed OK would be
        // noticed.
        model_.form().time_zone = 13;
        c.fault(files_, model_.form(), FilePath());
        EXPECT_FALSE(model_.OnOK()) << c.name;
        EXPECT_EQ(Notices(), std::vector<std::string>{c.notice}) << c.name;
        EXPECT_EQ(Bytes(record_), original) << c.name;
        if (c.file_kept) {
            EXPECT_EQ(File(), original) << c.name;
        }
    }
    // The pulled card's file is not created again by OK.
    EXPECT_FALSE(std::filesystem::exists(FilePath()));
}

// Here InitDialog itself reports failure and the form keeps its initial values, unlike a name that
// is no regular file, where the dialog still opens and shows the record.
TEST_F(ConfigDialog, AFileThatCannotBeOpenedOrCreatedLeavesEverythingAsItWas) {
    files_.refuse_open = true;
    record_.videoRes = 16;
    const std::string before = Bytes(record_);
    EXPECT_FALSE(model_.InitDialog());
    EXPECT_EQ(Bytes(record_), before);
    EXPECT_EQ(model_.form(), ConfigForm{});
    EXPECT_TRUE(Notices().empty());
    // OK stops at a check (an empty list has no selection) and writes nothing.
    EXPECT_FALSE(model_.OnOK());
    EXPECT_EQ(Notices().size(), 1u);
    EXPECT_EQ(Bytes(record_), before);
    EXPECT_FALSE(std::filesystem::exists(FilePath()));
}

// A settings name on the card that holds something other than a regular file (a link to a file
// elsewhere on the computer, a link to nowhere, a pipe, a folder) reads as a missing file that
// cannot be made: the dialog shows the record as it stands, OK is refused with the opening
// message, and what a link leads to stays byte for byte as it was, or is not created. The same
// holds when the file is swapped for a link while the dialog is open, and for the login's read.
TEST_F(ConfigDialog, ANameThatIsNoRegularFileIsNeitherReadNorWritten) {
    // A second directory outside the card holds the link's target, so any read or write that
    // follows the link can be seen there.
    kxtest::TempDir elsewhere;
    const std::string outside_bytes = Bytes(FormShaped());
    const std::string outside = elsewhere.write("outside.cfg", outside_bytes);
    const std::string nowhere = elsewhere / "nowhere.cfg";
    const struct {
        const char *name;
        std::function<void(const std::string &at)> make;
        bool before_opening;  // else swapped in while the dialog is open
    } cases[] = {
        {"a link to a file outside the card",
         [&](const std::string &at) { std::filesystem::create_symlink(outside, at); }, true},
        {"a link to nowhere",
         [&](const std::string &at) { std::filesystem::create_symlink(nowhere, at); }, true},
        {"a pipe", [](const std::string &at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, true},
        {"a folder", [](const std::string &at) { std::filesystem::create_directories(at); }, true},
        {"a link swapped in after opening",
         [&](const std::string &at) {
             std::filesystem::remove(at);
             std::filesystem::create_symlink(outside, at);
         },
         false},
    };
    const char *cannot_write = player::ConfigRefusalText(ConfigRefusal::CannotWrite);
    SYSCFG before = player::DefaultSettings();
    before.videoRes = 16;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes a link itself and not what it leads to, so the outside file survives from one
        // case to the next.
        std::filesystem::remove_all(FilePath());
        record_ = before;
        notifier_.clear();
        if (c.before_opening) {
            c.make(FilePath());
        } else {
            card_.write(player::kSettingsFileName, Bytes(before));
        }
        // Opening succeeds without a notice; the single notice expected further down comes from
        // OK.
        EXPECT_TRUE(model_.InitDialog());
        EXPECT_EQ(Bytes(record_), Bytes(before));
        ConfigForm shown;
        player::ShowSettings(before, shown);
        EXPECT_EQ(model_.form(), shown);
        if (!c.before_opening) {
            c.make(FilePath());
        }
        // A valid pair gets OK past the password checks, so the refusal comes from the file and
        // not from the form.
        model_.form().password = model_.form().password_again = "abc123";
        EXPECT_FALSE(model_.OnOK());
        EXPECT_EQ(Notices(), std::vector<std::string>{cannot_write});
        EXPECT_EQ(Bytes(record_), Bytes(before));
        EXPECT_EQ(kxtest::read_file(outside), outside_bytes);
        // Opening a dangling link with permission to create would make its target, so this path
        // must still be absent.
        EXPECT_FALSE(std::filesystem::exists(nowhere));
        EXPECT_EQ(player::ReadSettingsFile(FilePath()), std::nullopt);
    }
}

// Opens twice with the same model, first with the option bits set and then with them clear. Three
// ticks survive the second opening, while the security LED follows the new record, which shows
// that the file was read again.
TEST_F(ConfigDialog, ParkingAndScreenOffChecksAreOnlySetOnOpening) {
    SYSCFG with = FormShaped();
    with.options |= OPT_AUTO_PARKING | OPT_MOTION_DETECT | OPT_LCD_AUTO_OFF;
    card_.write(player::kSettingsFileName, Bytes(with));
    ASSERT_TRUE(model_.InitDialog());
    SYSCFG without = FormShaped();
    without.options &=
        ~(OPT_AUTO_PARKING | OPT_MOTION_DETECT | OPT_LCD_AUTO_OFF | OPT_SECURITY_LED);
    card_.write(player::kSettingsFileName, Bytes(without));
    ASSERT_TRUE(model_.InitDialog());
    EXPECT_TRUE(model_.form().auto_parking);
    EXPECT_TRUE(model_.form().motion_detection);
    EXPECT_TRUE(model_.form().auto_screen_off);
    EXPECT_FALSE(model_.form().security_led);
}

}  // namespace
