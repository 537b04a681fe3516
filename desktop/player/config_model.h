// What DriveReplay's settings dialog does, without the toolkit: the time-zone rows, the dialog's
// members (ConfigForm), how a settings record is shown in them and stored back from them, and
// the dialog's two file steps: loading the card's settings file when the dialog opens and
// writing the record back on OK.
//
// The record edited is the program's one in-memory settings record (PlayerData::settings). The
// dialog opens on it as it stands, replaced by what the card's file holds; OK validates a copy
// and puts it into the record only once it is on the card, so a refused or failed OK leaves the
// record as the dialog found it.
//
// ConfigDialogModel lives as long as the main window and is run again on every CFG press; its
// form keeps the members between runs, as the dialog object does. User interface thread only.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cardformat/cardformat.h"
#include "platform/desktop/notifier.h"

namespace player {

// The rows of the time-zone list; a row's number is the stored zone index.
inline constexpr std::array<std::string_view, 33> kTimeZoneRows = {
    "GMT -12:00 Einwetok, Kwajalein",
    "GMT -11:00 Midway Island, Samoa",
    "GMT -10:00 Hawaii",
    "GMT -09:00 Alaska",
    "GMT -08:00 Pacific Time (US & Canada)",
    "GMT -07:00 Mountain Time (US & Canada)",
    "GMT -06:00 Central Time (US & Canada), Mexico City",
    "GMT -05:00 Eastern Time (US & Canada), Bogota, Lima",
    "GMT -04:00 Atlantic Time (US & Canada), La Paz",
    "GMT -03:00 Brazil, Buenos Aires, Georgetown",
    "GMT -02:00 Mid-Atlantic",
    "GMT -01:00 Azores, Cape Verde Islands",
    "GMT  00:00 Western Europe Time, London, Lisbon",
    "GMT +01:00 Central Europe Time, Madrid, Paris, Rome",
    "GMT +02:00 Eastern Europe Time, Kaliningrad, South Africa",
    "GMT +03:00 Baghdad, Kuwait, Moscow, Nairobi",
    "GMT +04:00 Abu Dhabi",
    "GMT +05:00 Islamabad, Karachi",
    "GMT +06:00 Almaty, Dhaka, Colombo",
    "GMT +07:00 Bangkok, Hanoi, Jakarta",
    "GMT +08:00 Beijing, Perth, Singapore, Hong Kong, Taipei",
    "GMT +09:00 Seoul, Tokyo",
    "GMT +10:00 East Australian Standard",
    "GMT +11:00 New Caledonia",
    "GMT +12:00 Auckland, Fiji",
    "GMT +13:00 Nukualofa",
    "GMT -04:30 Caracas",
    "GMT +03:30 Teheran",
    "GMT +04:30 Kabul",
    "GMT +05:30 Chennai, Kolkata, Mumbai, New Delhi",
    "GMT +05:45 Kathmandu",
    "GMT +06:30 Yangon",
    "GMT +09:30 Darwin, Adelaide",
};

// The items of the post-event time and event storage lists; an item's index is the stored value.
inline constexpr std::array<std::string_view, 4> kPostEventTimeItems = {"15 sec", "30 sec",
                                                                        "45 sec", "60 sec"};
inline constexpr std::array<std::string_view, 4> kEventStorageItems = {"10 %", "15 %", "20 %",
                                                                       "30 %"};

// The sliders' range; the same for the three shock axes and the trigger volume.
inline constexpr int kSliderLowest = 1;
inline constexpr int kSliderHighest = 10;

// What a radio group or a list reads when nothing in it is chosen.
inline constexpr int kNoChoice = -1;

inline constexpr char kTextSettingsFileEmpty[] =
    "Error on opening the file. The file will be open in default value";

// Why OK stopped; each has the system's text (ConfigRefusalText).
enum class ConfigRefusal {
    NotAnInteger,      // the speed alarm's text
    PasswordMismatch,  // the two password entries differ
    PasswordTooShort,
    PasswordTooLong,  // more than the 8 bytes the card holds
    NoVehicleInformation,
    VehicleInformationTooLong,
    NoVideoQuality,
    NoPostEventTime,
    NoEventStorage,
    CannotWrite,  // the settings file could not be opened or written
};
const char *ConfigRefusalText(ConfigRefusal refusal);

// The dialog's members, in the values the controls show or left. Radio groups and lists hold
// the chosen index or kNoChoice; texts are UTF-8.
struct ConfigForm {
    int event_storage = kNoChoice;            // list 1040
    int post_event_time = kNoChoice;          // list 1039
    std::string password;                     // edit 1045
    std::string password_again;               // edit 1046
    int shock_x = 0;                          // slider 1047
    int shock_y = 0;                          // slider 1049
    int shock_z = 0;                          // slider 1048
    int trigger_volume = 0;                   // slider 1050
    int channel = 0;                          // radios 1034, 1035, 1043
    int resolution = 0;                       // radios 1044, 1051
    int audio = 0;                            // radios 1041, 1042
    int quality = 0;                          // radios 1036, 1037, 1038
    int battery = 0;                          // radios 1089 .. 1092
    int speed_unit = 1;                       // radios 1076, 1077
    int vehicle_type = 0;                     // radios 1074, 1075
    int time_zone = 9;                        // list 1079
    bool daylight_saving = false;             // check 1073
    std::string vehicle = "Car Information";  // edit 1083
    std::string alarm_speed = "0";            // edit 1085, as typed
    bool speed_alarm = false;                 // check 1084
    bool event_sound = false;                 // check 1086
    bool startup_sound = false;               // check 1087
    bool parking_sound = false;               // check 1088
    bool auto_parking = false;                // check 1093
    bool auto_screen_off = false;             // check 1095
    bool motion_detection = false;            // check 1094
    bool password_checking = true;            // check 1105
    bool security_led = false;                // check 1096

    bool operator==(const ConfigForm &) const = default;
};

// Shows a record in the form. The auto parking, auto screen off and motion detection checks are
// only ever set here, never cleared.
void ShowSettings(const SYSCFG &settings, ConfigForm &form);

// OK's checks and stores, in their order, on `settings`: the first refusal, or nothing when
// every field was stored. On a refusal `settings` is left partly changed; callers pass a copy.
std::optional<ConfigRefusal> StoreSettings(const ConfigForm &form, SYSCFG &settings);

// How the dialog reaches the settings file. A test replaces it to make an open, a write or the
// close fail (tests run as root, where mode bits refuse nothing).
class SettingsFiles {
  public:
    virtual ~SettingsFiles() = default;
    // Opens for reading and writing; `create` creates the file or empties it. Only a regular
    // file opens, and a link at the name is not followed. -1 on failure, with errno set as
    // desktop::OpenRegularFile sets it.
    virtual int Open(const std::string &path, bool create);
    // Reads at the file's position; the bytes read, or -1 on an error.
    virtual ssize_t Read(int fd, std::span<uint8_t> bytes);
    // Writes at the file's position; the bytes that went out.
    virtual size_t Write(int fd, std::span<const uint8_t> bytes);
    // Puts what was written on the card and closes; false when either failed.
    virtual bool Close(int fd);

    static SettingsFiles &system();
};

class ConfigDialogModel {
  public:
    struct Config {
        SYSCFG *settings = nullptr;              // the program's one record
        const std::string *card_root = nullptr;  // g_strCardRoot
        desktop::Notifier *notifier = nullptr;
        SettingsFiles *files = nullptr;  // default: SettingsFiles::system()
    };
    explicit ConfigDialogModel(const Config &config);

    // The dialog opens: loads the card's settings file into the record (creating a missing
    // file, writing the record into an empty one) and shows the record in the form. A name that
    // holds something other than a regular file is neither read nor written: the record shows
    // as it stands. False when the file could be neither opened nor created: the form is left
    // as it was and the lists stay empty.
    bool InitDialog();

    // OK with the form as the controls left it: true when the record is on the card and the
    // dialog ends; otherwise the refusal's notice was shown and the dialog stays open.
    bool OnOK();

    // A click on the password checking box; the password edits are enabled when it is on.
    void TogglePasswordChecking() { form_.password_checking = !form_.password_checking; }

    ConfigForm &form() { return form_; }
    std::string SettingsPath() const;

  private:
    bool WriteRecord(int fd, const SYSCFG &record);

    Config config_;
    SettingsFiles &files_;
    ConfigForm form_;
};

}  // namespace player
