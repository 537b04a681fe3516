// Folder recorder/record: record mode and the recording path from capture to card. Record
// mode's thread VESKREC (record.h; live view VESKPREVIEW is here too) starts the record-mode
// threads of tasks.h: VIDEO captures pictures and audio and encodes them (capture.h, video.h,
// with motion detection, motion.h) into the frame ring (ring.h); SDREC takes the ring's
// frames and writes the recordings and GPS logs to the card, keeping its quotas (sdrec.h);
// GIO is the devices' thread (recorder/devices/gio.h).
//
// Record mode (the thread VESKREC), live view (VESKPREVIEW) and the screen and battery
// helpers they share with start-up.
#pragma once

#include <atomic>
#include <cstdint>

// 1 while the backlight is on.
extern std::atomic<int> flagLCDonoff;
// The settings' sound flags as play mode was entered (play mode restores them).
extern std::atomic<uint16_t> g_SndStatusBak;

// Body of VESKREC; ends by writing 255 to flagMain.
void *main_task(void *arg);
// Body of VESKPREVIEW.
void *preview_task(void *arg);
void lcd_backlight(int on);
// The SD-card button of the record and play modes: 1 when the card reads as unstable (the
// cause is set, the button's sound has played and the program is to end), else 0.
int sd_card_button();
// Parking: the screen blanked, pictures slowed and audio stopped by the capture thread, the
// battery cut-off armed on model_id 9. Entering does nothing while parked or while an event
// is pending; leaving does nothing when not parked.
void enter_parking_mode();
void exit_parking_mode();
// The TV output on (1) or off (0): the TV encoder's registers and the backlight.
void set_tv_out(int on);
// The parking battery cut-off: mode 1..3, or anything else for off.
void battery_monitoring(int mode);
