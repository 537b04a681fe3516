// The settings dialog's template: its size, title and every control with its identifier, kind,
// text and rectangle in dialog units, in creation order (a radio group is its first button and
// the radio buttons after it up to the next group's first). Texts are as the template holds
// them: "&&" shows one '&'.
#pragma once

#include <array>

#include "desktop/ui/dialog_units.h"

namespace player {

// Holds the settings dialog as constant data: the dialog's size and title, the identifiers that
// name its controls, and one table with a row for each control. A row keeps its rectangle in
// dialog units and turns it into pixels on demand through ui::DialogRect, so the table has a
// single unit throughout. ConfigControlRect finds a row by identifier and gives its pixel
// rectangle. Everything is constexpr, so positions can be checked while compiling, as the
// assertion at the end does. The order of rows carries meaning, because radio groups are formed by
// position and not by identifier.
inline constexpr int kConfigDialogWidth = 495;  // dialog units
inline constexpr int kConfigDialogHeight = 347;
inline constexpr char kConfigDialogTitle[] = " Config Dialog";
inline constexpr desktop::Rect kConfigDialogRect =
    ui::DialogRect(0, 0, kConfigDialogWidth, kConfigDialogHeight);

// Control identifiers.
inline constexpr int kConfigChannelFront = 1034;
inline constexpr int kConfigChannelRear = 1035;
// Third button of the channel group although its identifier does not follow 1035. Group members
// can't be found by counting identifiers up from the first; their place in kConfigControls
// decides. The button positions 0, 1 and 2 match the three choices config_model.cpp allows for the
// channel, stored as 1, 2 and 3.
inline constexpr int kConfigChannelBoth = 1043;
// First of the two resolution buttons, so position 0 stands for 1280x960 and position 1 for
// 1280x720. StoreSettings writes a different videoRes value for each, so swapping the rows would
// swap what gets saved.
inline constexpr int kConfigResolution960 = 1044;
inline constexpr int kConfigResolution720 = 1051;
// A radio group of one button: two channel recording offers a single format. ShowSettings and
// StoreSettings keep no field for it, so it has no effect on the saved record.
inline constexpr int kConfigTwoChannelMode = 1104;
// The quality buttons are stored by position: Super High is 0, High is 1 and Normal is 2, shifted
// into bits 1 to 3 of videoRes. A new quality belongs after the last one, and the count of 3 in
// ShowSettings has to grow with it.
inline constexpr int kConfigQualitySuperHigh = 1036;
inline constexpr int kConfigQualityHigh = 1037;
inline constexpr int kConfigQualityNormal = 1038;
// The identifiers of the three axes don't run in axis order: Y is 1049 and Z is 1048. The table
// also creates them as Z, Y, X, top to bottom, so use the names and never arithmetic on the first
// one.
inline constexpr int kConfigShockX = 1047;
inline constexpr int kConfigShockY = 1049;
inline constexpr int kConfigShockZ = 1048;
inline constexpr int kConfigPostEventTime = 1039;
inline constexpr int kConfigEventStorage = 1040;
// Position in this group equals the saved bit: OFF comes first and gives 0, ON gives 1.
inline constexpr int kConfigAudioOff = 1041;
inline constexpr int kConfigAudioOn = 1042;
inline constexpr int kConfigTriggerVolume = 1050;
inline constexpr int kConfigEventSound = 1086;
inline constexpr int kConfigStartupSound = 1087;
inline constexpr int kConfigParkingSound = 1088;
inline constexpr int kConfigVehicle = 1083;
inline constexpr int kConfigSecurityLed = 1096;
inline constexpr int kConfigAutoScreenOff = 1095;
// The record has no separate flag for this box. An alarm speed of 0 means off, so the box shows
// checked when the stored speed is not 0, and unchecking it stores 0.
inline constexpr int kConfigSpeedAlarm = 1084;
// The text must parse as an integer for OK to succeed, even while the alarm box is unchecked,
// since StoreSettings parses it before it looks at the box. An empty edit is therefore refused.
inline constexpr int kConfigAlarmSpeed = 1085;
// The position in this group goes into the record unchanged, from 0 for OFF to 3 for 12.2/24.5 V.
// Reordering the buttons would change the meaning of records already on cards.
inline constexpr int kConfigBatteryOff = 1089;
inline constexpr int kConfigBattery118 = 1090;
inline constexpr int kConfigBattery120 = 1091;
inline constexpr int kConfigBattery122 = 1092;
inline constexpr int kConfigTimeZone = 1079;
inline constexpr int kConfigDaylightSaving = 1073;
inline constexpr int kConfigSpeedKmh = 1076;
inline constexpr int kConfigSpeedMph = 1077;
inline constexpr int kConfigCar = 1074;
inline constexpr int kConfigTruck = 1075;
inline constexpr int kConfigPassword = 1045;
inline constexpr int kConfigPasswordAgain = 1046;
// The record holds the opposite of this box: OPT_NO_PASSWORD is set when it is unchecked. The two
// password edits are checked and saved only while it is checked.
inline constexpr int kConfigPasswordChecking = 1105;
inline constexpr int kConfigAutoParking = 1093;
inline constexpr int kConfigMotionDetection = 1094;
inline constexpr int kConfigConfirm = 1;
inline constexpr int kConfigCancel = 2;

// Tells the code that creates the controls what to build for a row. FirstRadio and Radio differ
// only in that the first opens a new group, so a group's opening button needs FirstRadio or it
// would join the group before it. SortedList and List are kept apart because time zone rows are
// saved by row number and must stay in the order given.
enum class ConfigControlKind {
    GroupBox,
    Label,
    RightLabel,
    FirstRadio,  // begins a radio group
    Radio,
    Check,
    Slider,
    SortedList,  // editable, sorted combo box
    List,        // editable combo box
    Edit,
    PasswordEdit,
    DigitsEdit,
    Button,
};

// One row of the template. Rows with id 0 share that value and can't be told apart by it; the
// other identifiers have to stay unique, since lookups go by them. The text points at a string
// literal in the table, so it lives as long as the program and is not freed.
struct ConfigControl {
    int id;  // 0: a group box or label no code reaches
    ConfigControlKind kind;
    const char *text;
    int x, y, width, height;  // dialog units

    constexpr desktop::Rect rect() const { return ui::DialogRect(x, y, width, height); }
};

// Keep the buttons of a group directly behind their FirstRadio. Labels and group boxes may stand
// between groups, as "#2 CH Mode" does between the resolution and two channel buttons. Coordinates
// are relative to the dialog and not to the surrounding group box, so moving a box means moving
// each row inside it as well.
inline constexpr ConfigControl kConfigControls[] = {
    // [ Video Setting ]
    {0, ConfigControlKind::GroupBox, "[ Video Setting ]", 12, 4, 232, 144},
    {0, ConfigControlKind::Label, "< Camera Setting >", 20, 14, 120, 8},
    {kConfigChannelFront, ConfigControlKind::FirstRadio, "Front ( Max. 30 fps ) - 1 Ch Mode", 28,
     23, 204, 11},
    {kConfigChannelRear, ConfigControlKind::Radio, "Rear  ( Max. 30 fps ) - 1  Ch Mode", 28, 34,
     204, 11},
    {kConfigChannelBoth, ConfigControlKind::Radio, "Front && Rear  ( Max. 10 fps ) - 2 Ch Mode", 28,
     45, 204, 11},
    {0, ConfigControlKind::Label, "< Video Resolution >", 20, 58, 120, 8},
    {0, ConfigControlKind::GroupBox, "#1 CH Mode", 24, 67, 212, 35},
    {kConfigResolution960, ConfigControlKind::FirstRadio, "1280x960 ( Max. 20 fps )", 30, 77, 200,
     11},
    {kConfigResolution720, ConfigControlKind::Radio, "1280x720  ( Max. 30 fps )", 30, 88, 200, 11},
    {0, ConfigControlKind::GroupBox, "#2 CH Mode", 24, 104, 212, 23},
    {kConfigTwoChannelMode, ConfigControlKind::FirstRadio, "1280x720 (Front) + 640x480 (Rear)", 30,
     114, 200, 11},
    {0, ConfigControlKind::Label, "< Video Quality >", 20, 133, 65, 8},
    {kConfigQualitySuperHigh, ConfigControlKind::FirstRadio, "Super High", 86, 131, 60, 11},
    {kConfigQualityHigh, ConfigControlKind::Radio, "High", 148, 131, 39, 11},
    {kConfigQualityNormal, ConfigControlKind::Radio, "Normal", 188, 131, 51, 11},

    // [ Shock Sensor Setting ]
    {0, ConfigControlKind::GroupBox, "[ Shock Sensor Setting ]", 12, 153, 232, 89},
    {0, ConfigControlKind::Label, "Sensitive", 96, 163, 50, 8},
    {0, ConfigControlKind::RightLabel, "Insensitive", 186, 163, 50, 8},
    {0, ConfigControlKind::Label, "1", 102, 172, 6, 8},
    {0, ConfigControlKind::Label, "2", 116, 172, 6, 8},
    {0, ConfigControlKind::Label, "3", 130, 172, 6, 8},
    {0, ConfigControlKind::Label, "4", 145, 172, 6, 8},
    {0, ConfigControlKind::Label, "5", 159, 172, 6, 8},
    {0, ConfigControlKind::Label, "6", 173, 172, 6, 8},
    {0, ConfigControlKind::Label, "7", 187, 172, 6, 8},
    {0, ConfigControlKind::Label, "8", 202, 172, 6, 8},
    {0, ConfigControlKind::Label, "9", 216, 172, 6, 8},
    {0, ConfigControlKind::Label, "10", 228, 172, 10, 8},
    {0, ConfigControlKind::Label, "< Z : Up &  Down >", 20, 186, 74, 8},
    {kConfigShockZ, ConfigControlKind::Slider, "", 96, 181, 144, 17},
    {0, ConfigControlKind::Label, "< Y : Left & Right >", 20, 205, 74, 8},
    {kConfigShockY, ConfigControlKind::Slider, "", 96, 200, 144, 17},
    {0, ConfigControlKind::Label, "< X : Front & Back >", 20, 224, 74, 8},
    {kConfigShockX, ConfigControlKind::Slider, "", 96, 219, 144, 17},

    // [ Record Setting ]
    {0, ConfigControlKind::GroupBox, "[ Record Setting ]", 249, 4, 231, 114},
    {0, ConfigControlKind::Label, "Record time after event (seconds)", 257, 16, 136, 8},
    {kConfigPostEventTime, ConfigControlKind::SortedList, "", 400, 12, 72, 14},
    {0, ConfigControlKind::Label, "Event file storage size (%)", 257, 31, 136, 8},
    {kConfigEventStorage, ConfigControlKind::SortedList, "", 400, 27, 72, 14},
    {0, ConfigControlKind::Label, "< Audio Record >", 257, 44, 80, 8},
    {kConfigAudioOff, ConfigControlKind::FirstRadio, "Audio Record OFF", 265, 53, 84, 11},
    {kConfigAudioOn, ConfigControlKind::Radio, "Audio Record ON", 356, 53, 82, 11},
    {0, ConfigControlKind::Label, "< Sensor Trigger Volume >", 257, 67, 120, 8},
    {0, ConfigControlKind::Label, "Low", 265, 81, 20, 8},
    {kConfigTriggerVolume, ConfigControlKind::Slider, "", 288, 76, 150, 17},
    {0, ConfigControlKind::Label, "High", 442, 81, 24, 8},
    {0, ConfigControlKind::Label, "< Sound Option >", 257, 95, 80, 8},
    {kConfigEventSound, ConfigControlKind::Check, "Event", 265, 104, 42, 11},
    {kConfigStartupSound, ConfigControlKind::Check, "Start up", 310, 104, 50, 11},
    {kConfigParkingSound, ConfigControlKind::Check, "Parking Mode", 363, 104, 70, 11},

    {0, ConfigControlKind::GroupBox, "[ Vehicle Information ]", 250, 122, 228, 26},
    {kConfigVehicle, ConfigControlKind::Edit, "", 258, 132, 212, 13},
    {0, ConfigControlKind::GroupBox, "[ Security LED ON/OFF ]", 249, 153, 112, 26},
    {kConfigSecurityLed, ConfigControlKind::Check, "ON", 258, 165, 40, 11},
    {0, ConfigControlKind::GroupBox, "[ Auto LCD ON/OFF ]", 365, 153, 112, 26},
    {kConfigAutoScreenOff, ConfigControlKind::Check, "ON", 374, 165, 40, 11},
    {0, ConfigControlKind::GroupBox, "[ Speed Alarm ]", 250, 184, 227, 26},
    {kConfigSpeedAlarm, ConfigControlKind::Check, "ON", 258, 196, 40, 11},
    {kConfigAlarmSpeed, ConfigControlKind::DigitsEdit, "", 304, 194, 50, 13},
    {0, ConfigControlKind::Label, "Km/h", 360, 197, 30, 8},
    {0, ConfigControlKind::GroupBox, "[ Low Battery Detection ]", 250, 213, 228, 28},
    {kConfigBatteryOff, ConfigControlKind::FirstRadio, "OFF", 258, 226, 34, 11},
    {kConfigBattery118, ConfigControlKind::Radio, "11.8/23.5 V", 294, 226, 60, 11},
    {kConfigBattery120, ConfigControlKind::Radio, "12/24 V", 356, 226, 48, 11},
    {kConfigBattery122, ConfigControlKind::Radio, "12.2/24.5 V", 406, 226, 62, 11},

    // [ Time && Type ]
    {0, ConfigControlKind::GroupBox, "[ Time && Type ]", 12, 244, 467, 43},
    {0, ConfigControlKind::Label, "< Time Zone >", 20, 257, 56, 8},
    {kConfigTimeZone, ConfigControlKind::List, "", 78, 254, 240, 14},
    {kConfigDaylightSaving, ConfigControlKind::Check, "Daylight Saving Time (D.S.T)", 326, 256, 140,
     11},
    {0, ConfigControlKind::Label, "< Speed Type >", 20, 273, 59, 8},
    {kConfigSpeedKmh, ConfigControlKind::FirstRadio, "Km/h", 80, 272, 40, 11},
    {kConfigSpeedMph, ConfigControlKind::Radio, "Mile/h", 122, 272, 44, 11},
    {0, ConfigControlKind::Label, "< Vehicle Type >", 200, 273, 62, 8},
    {kConfigCar, ConfigControlKind::FirstRadio, "Car", 264, 272, 36, 11},
    {kConfigTruck, ConfigControlKind::Radio, "Truck / Bus", 302, 272, 60, 11},

    // [ Password (Case sensitive) ]
    {0, ConfigControlKind::GroupBox, "[ Password (Case sensitive) ]", 12, 291, 288, 52},
    {kConfigPassword, ConfigControlKind::PasswordEdit, "", 20, 301, 72, 13},
    {0, ConfigControlKind::Label, "* Please enter 6~8 alphanumeric characters", 98, 304, 196, 8},
    {kConfigPasswordAgain, ConfigControlKind::PasswordEdit, "", 20, 317, 72, 13},
    {0, ConfigControlKind::Label, "* Please re-enter your password", 98, 320, 196, 8},
    {kConfigPasswordChecking, ConfigControlKind::Check, " Password Checking", 20, 332, 100, 11},

    {0, ConfigControlKind::GroupBox, "[ Parking Mode ]", 305, 291, 172, 27},
    {kConfigAutoParking, ConfigControlKind::Check, " Auto Parking", 313, 303, 70, 11},
    {kConfigMotionDetection, ConfigControlKind::Check, " Motion Detection", 388, 303, 84, 11},

    {kConfigConfirm, ConfigControlKind::Button, "Confirm", 340, 325, 64, 16},
    {kConfigCancel, ConfigControlKind::Button, "Cancel", 412, 325, 64, 16},
};

// Where a control of the template lies in the dialog's client pixels.
constexpr desktop::Rect ConfigControlRect(int id) {
    // A linear search that stops at the first match. With id 0 it would give the "[ Video Setting
    // ]" box, the first row with that id, so ask only for named identifiers.
    for (const ConfigControl &c : kConfigControls) {
        if (c.id == id) {
            return c.rect();
        }
    }
    // An identifier the table lacks gives a value-initialized rectangle and no error.
    return {};
}

// Pins the conversion from dialog units: 495 units across become 743 pixels and 347 down become
// 564, about 1.5 and 1.625 pixels a unit. A change to the dialog's size or to the conversion in
// ui::DialogRect stops the build here until the expected numbers are changed too.
static_assert(kConfigDialogRect == desktop::Rect{0, 0, 743, 564});

}  // namespace player
