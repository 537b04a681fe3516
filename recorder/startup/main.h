// Folder recorder/startup: the recorder's main thread. Start-up (version record, settings,
// board bring-up, the card checks of card.h, the sound thread), the mode loop that runs one
// mode thread at a time (VESKREC, VESKPLAY or VESKPREVIEW) and the orderly shutdown. Everything
// here runs on the main thread, apart from the start-up check threads of card.h
// ("check_filesystem", "checkLastFileIndex"), which it starts and waits for.
//
// The recorder's entry point, its application and sound thread tables, the mode loop and the
// shutdown. The main thread creates, polls and joins the mode threads and the sound thread
// through the helpers of recorder/base/threads.h.
#pragma once

#include <cstdint>

#include "recorder/base/threads.h"

// VESKREC, VESKPLAY, VESKPREVIEW (indexed by nStateApp) and an empty fourth entry.
extern Thread appTasks[4];
// VESKPLAYAUDIO (for the whole program life) and an empty second entry.
extern Thread PlayAudioTasks[2];

// LCD panel type from GIO 57, 58, 59.
extern uint32_t g_LCDType;

// The recorder's main: -101 no version record, -100 record refused, -1 board bring-up or a
// start-up thread failed, 0 after the orderly shutdown.
int vesk_main(int argc, char **argv);

void StartApp(int nApp);
int system_init(int nType);
