/*
 * Moves the settings between three places: the SYSCFG record in memory, the form the dialog shows,
 * and the settings file on the card. InitDialog lays the file over the record and fills the form
 * from it with ShowSettings. OnOK goes the other way: StoreSettings checks the form and fills a
 * copy of the record, the copy is written to the file, and only then does it replace the record. A
 * refusal at any step becomes a message through the notifier and leaves the record in memory as it
 * was.
 */
#include "desktop/player/config_model.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "cardformat/byte_reader.h"
#include "desktop/player/password_gate.h"
#include "platform/desktop/regular_file.h"
#include "platform/desktop/text.h"

namespace player {

namespace {

constexpr size_t kMaxVehicleCharacters = 20;

// The bits of the record's words the dialog owns.
constexpr uint16_t kAudioBit = 0x1;
constexpr uint16_t kEventSoundBit = 0x2;
constexpr uint16_t kStartupSoundBit = 0x4;
constexpr uint16_t kParkingSoundBit = 0x8;
// videoRes holds two things: quality in bits 1 to 3 and the resolution in the rest. The value 1
// lies outside both masks and so reads back as 1280x960, while 16 falls in kSecondModeBits and
// reads back as 1280x720.
constexpr uint16_t kQualityBits = 0x0E;
constexpr uint16_t kSecondModeBits = 0xF0;  // mode bits 1..4: 1280x720 rather than 1280x960
constexpr uint16_t kVideoRes1280x960 = 1;
constexpr uint16_t kVideoRes1280x720 = 16;

const struct {
    ConfigRefusal refusal;
    const char *text;
} kRefusalTexts[] = {
    {ConfigRefusal::NotAnInteger, "Please enter an integer."},
    {ConfigRefusal::PasswordMismatch, kTextWrongPassword},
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
    {ConfigRefusal::CannotWrite, "Error on opening the config file. Please check it out again."},
};

// The index a value shows as in a radio group or list of `count` entries.
int ChoiceOf(int value, int count) {
    // A value out of range, negative ones included, shows as no choice and not as the nearest
    // entry: with 3 entries, 2 stays 2 and 3 becomes kNoChoice.
    return value >= 0 && value < count ? value : kNoChoice;
}

// The whole text as an int, as the dialog's integer exchange takes it: blanks around it allowed.
std::optional<int> ParseInteger(const std::string &text) {
    const char *begin = text.c_str();
    char *end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise refuse a good number.
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    // end == begin means no digits at all, as in an empty text. The INT limits matter where long
    // is wider than int.
    if (end == begin || errno == ERANGE || value < INT_MIN || value > INT_MAX) {
        return std::nullopt;
    }
    // strtol skips blanks in front only, so those behind are skipped here. " 80 " gives 80, while
    // "80km" stops at 'k' and is refused.
    while (*end == ' ' || *end == '\t') {
        ++end;
    }
    if (*end != '\0') {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

void SetBit(uint32_t &word, uint32_t bit, bool on) {
    word = on ? (word | bit) : (word & ~bit);
}

// The comparison comes first, so two different entries report a mismatch even when both are too
// short. The minimum counts characters, whereas the maximum is measured in the bytes of the ANSI
// form that the record stores.
std::optional<ConfigRefusal> CheckPassword(const ConfigForm &form) {
    if (form.password != form.password_again) {
        return ConfigRefusal::PasswordMismatch;
    }
    if (desktop::CharacterCount(form.password) < kMinPasswordLength) {
        return ConfigRefusal::PasswordTooShort;
    }
    if (!desktop::FitsAnsiField(form.password, kStoredPasswordBytes + 1)) {
        return ConfigRefusal::PasswordTooLong;
    }
    return std::nullopt;
}

std::optional<ConfigRefusal> CheckVehicle(const std::string &vehicle) {
    if (vehicle.empty()) {
        return ConfigRefusal::NoVehicleInformation;
    }
    // Two limits apply: 20 characters for the user, and the size of memo in bytes, which
    // characters taking more than one ANSI byte can reach sooner.
    if (desktop::CharacterCount(vehicle) > kMaxVehicleCharacters ||
        !desktop::FitsAnsiField(vehicle, sizeof SYSCFG::memo)) {
        return ConfigRefusal::VehicleInformationTooLong;
    }
    return std::nullopt;
}

}  // namespace

const char *ConfigRefusalText(ConfigRefusal refusal) {
    for (const auto &r : kRefusalTexts) {
        if (r.refusal == refusal) {
            return r.text;
        }
    }
    return "";
}

void ShowSettings(const SYSCFG &s, ConfigForm &form) {
    // The record counts channels from 1, and 0 also shows as the first: 0 and 1 give choice 0, 3
    // gives 2, and 4 gives no choice. StoreSettings adds the 1 back.
    form.channel = s.reserved_1 == 0 ? 0 : ChoiceOf(s.reserved_1 - 1, 3);
    form.resolution = (s.videoRes & kSecondModeBits) != 0 ? 1 : 0;
    // Three bits can hold 0 to 7 but only 0 to 2 have a button. For videoRes 0x14, the masked 4
    // shifted right gives quality 2, and the bit in 0xF0 gives resolution 1. Other values show no
    // choice, and OK is refused until one is picked.
    form.quality = ChoiceOf((s.videoRes & kQualityBits) >> 1, 3);
    // A slider cannot stand outside its range.
    auto position = [](uint16_t value) {
        return std::clamp<int>(value, kSliderLowest, kSliderHighest);
    };
    form.shock_x = position(s.GSX);
    form.shock_y = position(s.GSY);
    form.shock_z = position(s.GSZ);
    form.trigger_volume = position(s.sndVolume);
    form.post_event_time = ChoiceOf(s.PostEventTime, kPostEventTimeItems.size());
    form.event_storage = ChoiceOf(s.EventVolume, kEventStorageItems.size());
    form.audio = (s.sndFlag & kAudioBit) != 0 ? 1 : 0;
    form.event_sound = (s.sndFlag & kEventSoundBit) != 0;
    form.startup_sound = (s.sndFlag & kStartupSoundBit) != 0;
    form.parking_sound = (s.sndFlag & kParkingSoundBit) != 0;
    form.time_zone = ChoiceOf(s.timezone, kTimeZoneRows.size());
    form.daylight_saving = s.summerTime == 1;
    form.speed_unit = ChoiceOf(s.unitType, 2);
    form.vehicle_type = ChoiceOf(s.carType, 2);
    form.battery = ChoiceOf(s.reserved_2, 4);
    form.alarm_speed = std::to_string(s.alarm_speed);
    form.speed_alarm = s.alarm_speed != 0;
    form.vehicle = desktop::TextFromAnsiField(std::span<const uint8_t>(s.memo));
    form.password = StoredPassword(s);
    form.password_again = form.password;
    form.password_checking = (s.options & OPT_NO_PASSWORD) == 0;
    // These three boxes are only ever switched on here. The form outlives a dialog window, so a
    // box already checked in it stays checked even when the record's bit is clear; security_led
    // below follows the record alone.
    form.auto_screen_off = form.auto_screen_off || (s.options & OPT_LCD_AUTO_OFF) != 0;
    form.auto_parking = form.auto_parking || (s.options & OPT_AUTO_PARKING) != 0;
    form.motion_detection = form.motion_detection || (s.options & OPT_MOTION_DETECT) != 0;
    form.security_led = (s.options & OPT_SECURITY_LED) != 0;
}

// Fills s field by field and can return a refusal halfway, with some fields already changed.
// Callers must therefore pass a copy and drop it on refusal, as OnOK does. An empty result means
// that the whole form was taken over.
std::optional<ConfigRefusal> StoreSettings(const ConfigForm &form, SYSCFG &s) {
    const std::optional<int> alarm_speed = ParseInteger(form.alarm_speed);
    if (!alarm_speed) {
        return ConfigRefusal::NotAnInteger;
    }
    if (form.password_checking) {
        if (const auto refusal = CheckPassword(form)) {
            return refusal;
        }
    }
    if (const auto refusal = CheckVehicle(form.vehicle)) {
        return refusal;
    }
    desktop::CopyAsAnsi(reinterpret_cast<char *>(s.memo), sizeof s.memo, form.vehicle);
    // Built from the four boxes alone, so other bits of the old word are not kept: parking sound
    // and audio give 0x9. The options word below is changed bit by bit through SetBit instead and
    // keeps the bits the dialog doesn't own.
    s.sndFlag = static_cast<uint16_t>(
        (form.parking_sound ? kParkingSoundBit : 0) | (form.startup_sound ? kStartupSoundBit : 0) |
        (form.event_sound ? kEventSoundBit : 0) | (form.audio != 0 ? kAudioBit : 0));
    s.reserved_1 = static_cast<uint16_t>(form.channel + 1);
    if (form.quality == kNoChoice) {
        return ConfigRefusal::NoVideoQuality;
    }
    // Both assignments replace the whole word, so the quality has to be merged in after them.
    // Resolution 1 with quality 2 gives 16, then 16 | 4 = 20. Without a resolution choice the old
    // mode bits stay.
    if (form.resolution == 0) {
        s.videoRes = kVideoRes1280x960;
    } else if (form.resolution == 1) {
        s.videoRes = kVideoRes1280x720;
    }
    s.videoRes = static_cast<uint16_t>((s.videoRes & ~kQualityBits) | ((form.quality & 7) << 1));
    if (form.post_event_time == kNoChoice) {
        return ConfigRefusal::NoPostEventTime;
    }
    s.PostEventTime = static_cast<uint16_t>(form.post_event_time);
    if (form.password_checking) {
        // The buffer has one byte more than is copied, leaving room for a terminator that the
        // record's field does not store. With checking off, the old password stays in the record.
        char password[kStoredPasswordBytes + 1] = {};
        desktop::CopyAsAnsi(password, form.password);
        std::memcpy(s.pass, password, kStoredPasswordBytes);
    }
    if (form.event_storage == kNoChoice) {
        return ConfigRefusal::NoEventStorage;
    }
    s.EventVolume = static_cast<uint16_t>(form.event_storage);
    s.GSX = static_cast<uint16_t>(form.shock_x);
    s.GSY = static_cast<uint16_t>(form.shock_y);
    s.GSZ = static_cast<uint16_t>(form.shock_z);
    s.sndVolume = static_cast<uint16_t>(form.trigger_volume);
    s.timezone = static_cast<int16_t>(form.time_zone);
    s.summerTime = form.daylight_saving ? 1 : 0;
    s.unitType = static_cast<uint16_t>(form.speed_unit);
    s.carType = static_cast<uint16_t>(form.vehicle_type);
    s.alarm_speed = form.speed_alarm ? static_cast<uint16_t>(*alarm_speed) : 0;
    SetBit(s.options, OPT_SECURITY_LED, form.security_led);
    SetBit(s.options, OPT_NO_PASSWORD, !form.password_checking);
    SetBit(s.options, OPT_LCD_AUTO_OFF, form.auto_screen_off);
    SetBit(s.options, OPT_AUTO_PARKING, form.auto_parking);
    SetBit(s.options, OPT_MOTION_DETECT, form.motion_detection);
    s.reserved_2 = static_cast<uint16_t>(form.battery);
    return std::nullopt;
}

// ---- settings file access

int SettingsFiles::Open(const std::string &path, bool create) {
    // A link at the name is not followed: the record goes to the card, never through a link
    // to some other file of the computer.
    return desktop::OpenRegularFile(path, O_RDWR | (create ? O_CREAT | O_TRUNC : 0),
                                    desktop::LastLink::Refuse);
}

// Reads until the span is full or the file ends, since one read may return less than asked. An
// error after some bytes returns those bytes; -1 means that nothing was read, and 0 an empty file.
// InitDialog treats each of the three differently.
ssize_t SettingsFiles::Read(int fd, std::span<uint8_t> bytes) {
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return got > 0 ? static_cast<ssize_t>(got) : -1;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// Returns how many bytes were written, so a count below the span's size is the only sign of
// failure.
size_t SettingsFiles::Write(int fd, std::span<const uint8_t> bytes) {
    size_t put = 0;
    while (put < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        put += static_cast<size_t>(n);
    }
    return put;
}

bool SettingsFiles::Close(int fd) {
    // The card may be pulled as soon as the dialog closes: what OK reports written is on it.
    const bool synced = ::fsync(fd) == 0;
    // close stands first so that the descriptor is released even when the sync failed; either
    // failure makes the result false.
    return ::close(fd) == 0 && synced;
}

SettingsFiles &SettingsFiles::system() {
    static SettingsFiles files;
    return files;
}

// ---- the dialog's file steps

ConfigDialogModel::ConfigDialogModel(const Config &config)
    : config_(config), files_(config.files != nullptr ? *config.files : SettingsFiles::system()) {}

// The root is read through its pointer on each call, so a changed card is picked up. The parts are
// joined without adding a separator.
std::string ConfigDialogModel::SettingsPath() const {
    return *config_.card_root + kSettingsFileName;
}

// Writes at the descriptor's current position, so it needs one still at the start: freshly opened,
// or at the end of an empty file.
bool ConfigDialogModel::WriteRecord(int fd, const SYSCFG &record) {
    const auto bytes = cardformat::record_bytes(record);
    return files_.Write(fd, bytes) == bytes.size();
}

// Tries the existing file first and creates one only if that fails. If reading fails, the record
// stays as it is and is still shown. False means that the file could be neither opened nor created
// for a reason other than its type, and the form is then left unfilled.
bool ConfigDialogModel::InitDialog() {
    SYSCFG &settings = *config_.settings;
    const std::string path = SettingsPath();
    if (int fd = files_.Open(path, false); fd >= 0) {
        std::array<uint8_t, sizeof(SYSCFG)> bytes{};
        const ssize_t got = files_.Read(fd, bytes);
        if (got > 0) {
            // A short file replaces only the fields it holds.
            std::memcpy(&settings, bytes.data(), static_cast<size_t>(got));
        } else if (got == 0) {
            config_.notifier->show(kTextSettingsFileEmpty, kAppTitle);
            WriteRecord(fd, settings);
        }
        files_.Close(fd);
    } else if (fd = files_.Open(path, true); fd >= 0) {
        WriteRecord(fd, settings);
        files_.Close(fd);
    } else if (!desktop::IsNotRegularFile(errno)) {
        return false;
    }
    // Something other than a regular file at the name (a link, a pipe, a folder) reads as a
    // missing file that cannot be created: the record shows as it stands, and OK is refused.
    ShowSettings(settings, form_);
    return true;
}

bool ConfigDialogModel::OnOK() {
    // Work on a copy, so a refused form or a failed write leaves the running settings untouched.
    SYSCFG edited = *config_.settings;
    std::optional<ConfigRefusal> refusal = StoreSettings(form_, edited);
    if (!refusal) {
        // Opened without creating, so a file that has gone since the dialog opened is reported as
        // CannotWrite.
        const int fd = files_.Open(SettingsPath(), false);
        const bool written = fd >= 0 && WriteRecord(fd, edited);
        // The order matters: Close must run for every opened descriptor, even after a failed
        // write, so it comes before the test of written.
        if (fd < 0 || !files_.Close(fd) || !written) {
            refusal = ConfigRefusal::CannotWrite;
        }
    }
    if (refusal) {
        config_.notifier->show(ConfigRefusalText(*refusal), kAppTitle);
        return false;
    }
    *config_.settings = edited;
    return true;
}

}  // namespace player
