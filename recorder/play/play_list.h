// Play mode's list of recordings: full card paths, highest file index (newest) first, and the
// position of the file to play. The list is built from the card by getLastFileName when it is
// empty and kept across play runs until ResetPlyFileName.
//
// The play-mode thread VESKPLAY and its view thread VESKPLAYVIEW share it without a lock:
// the mode threads reset it and step the position; the view thread builds it and reads the
// position when it starts. Entries are changed only while no view thread runs, and the
// position is one word.
#pragma once

#include <atomic>

inline constexpr int kPlayListEntries = 2048;
inline constexpr int kPlayPathChars = 64;

extern char FileNameList[kPlayListEntries][kPlayPathChars];
extern std::atomic<int> nIndexTotal;
extern std::atomic<int> nIndexPlayList;
// 1 after a step to a newer file, 0 after a step to an older one.
extern std::atomic<int> play_direction;

// The play list's temporary file on the flash.
inline constexpr const char *kPlayListFile = "/usr/filelist.txt";

void ResetPlyFileName();
// One newer file (wrapping from the newest to the oldest); play_direction := 1.
void NextPlyFileName();
// One older file (wrapping from the oldest to the newest); play_direction := 0.
void PrevPlyFileName();
// One file in play_direction (newer for 1, older for 0).
void StepPlyFileName();
// The 8-digit file index of a listed path, or -1.
int get_fileindex(const char *path);
// Inserts a path in index order; returns the new count (at most 2048).
int insert_filelist(const char *path);
// The file at the current position into name (kPlayPathChars bytes), building the list first
// when it is empty; 1, or 0 when the card holds nothing to play.
int getLastFileName(char *name);
