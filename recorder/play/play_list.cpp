/*
 * Keeps the play list as an array of paths sorted by the number in the file name, highest first,
 * with a current position and a direction. getLastFileName fills an empty list by having the shell
 * write a listing file, then passing each line to insert_filelist, which does the sorting. The
 * Next, Prev and Step functions only move the position; getLastFileName afterwards turns it into a
 * path and corrects it if it is out of range.
 */
#include "recorder/play/play_list.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/board/board.h"
#include "recorder/base/config.h"
#include "recorder/base/system.h"

char FileNameList[kPlayListEntries][kPlayPathChars];
std::atomic<int> nIndexTotal{0};
std::atomic<int> nIndexPlayList{-1};
std::atomic<int> play_direction{0};

namespace {

constexpr int kIndexDigits = 8;
constexpr int kFolderLetterAt = 14;  // "/mnt/mmc/data/" then "event/" or "normal/"
constexpr int kEventIndexAt = 20;
constexpr int kNormalIndexAt = 21;
constexpr int kLineEndsFrom = 20;
constexpr int kListLineChars = 63;

// With the default extension only some models play their normal recordings too.
bool lists_normal_folder() {
    // Any extension other than the default lists the normal folder on every model.
    if (std::strcmp(g_StrFileExp, "kx") != 0) {
        return true;
    }
    const uint32_t sw = g_system.sw_version.load();
    return g_system.model_id.load() > 4 && sw != SW_VARIANT_A && sw != SW_VARIANT_B;
}

void run_listing(const char *folder, const char *redirect) {
    char command[128];
    // The shell expands the pattern to full paths, so each line starts with the prefix whose
    // length get_fileindex relies on. The event run uses ">" to discard the previous listing and
    // must come before the normal run, which appends.
    std::snprintf(command, sizeof command, "ls -1Rr /mnt/mmc/data/%s/*.%s %s %s", folder,
                  g_StrFileExp, redirect, kPlayListFile);
    board::system(command);
}

void read_listing() {
    FILE *f = board::fopen(kPlayListFile, "r");
    if (f == nullptr) {
        return;
    }
    char line[kListLineChars + 1];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        insert_filelist(line);
    }
    std::fclose(f);
}

}  // namespace

void ResetPlyFileName() {
    std::memset(FileNameList, 0, sizeof FileNameList);
    nIndexTotal = 0;
    nIndexPlayList = -1;
    play_direction = 0;
}

void NextPlyFileName() {
    play_direction = 1;
    const int position = nIndexPlayList.load();
    // Lower positions hold higher file numbers, so this moves to the next higher one and wraps:
    // with 5 entries, 1 goes to 0 and 0 goes to 4.
    nIndexPlayList = position <= 0 ? nIndexTotal.load() - 1 : position - 1;
}

void PrevPlyFileName() {
    play_direction = 0;
    const int position = nIndexPlayList.load();
    // The mirror of NextPlyFileName: with 5 entries, 3 goes to 4 and 4 goes to 0. The unset
    // position -1 also becomes 0.
    nIndexPlayList = position + 1 >= nIndexTotal.load() ? 0 : position + 1;
}

void StepPlyFileName() {
    if (play_direction.load() == 1) {
        NextPlyFileName();
    } else {
        PrevPlyFileName();
    }
}

// Takes the eight digits at a fixed place that depends on the folder's first letter:
// "/mnt/mmc/data/event/00000042" gives 42. A path that is too short, in another folder or without
// eight digits there gives -1, which insert_filelist uses to drop a line.
int get_fileindex(const char *path) {
    const size_t length = strnlen(path, kPlayPathChars);
    int at = 0;
    if (length > kFolderLetterAt && path[kFolderLetterAt] == 'e') {
        at = kEventIndexAt;
    } else if (length > kFolderLetterAt && path[kFolderLetterAt] == 'n') {
        at = kNormalIndexAt;
    } else {
        return -1;
    }
    if (length < static_cast<size_t>(at + kIndexDigits)) {
        return -1;
    }
    int index = 0;
    for (int i = at; i < at + kIndexDigits; ++i) {
        if (path[i] < '0' || path[i] > '9') {
            return -1;
        }
        index = index * 10 + (path[i] - '0');
    }
    return index;
}

int insert_filelist(const char *path) {
    char entry[kPlayPathChars] = {};
    std::strncpy(entry, path, kPlayPathChars - 1);
    for (int i = kLineEndsFrom; i < kPlayPathChars; ++i) {
        if (entry[i] == '\r' || entry[i] == '\n') {
            entry[i] = '\0';
        }
    }
    const int index = get_fileindex(entry);
    int total = nIndexTotal.load();
    if (index < 0) {
        return total;
    }
    int at = 0;
    // The strict comparison stops at an equal number, so a duplicate is kept and goes in front of
    // the one already listed.
    while (at < total && get_fileindex(FileNameList[at]) > index) {
        ++at;
    }
    if (at == kPlayListEntries) {
        // Below everything in a full list: it takes the last place.
        at = kPlayListEntries - 1;
    } else {
        // In a full list one row fewer is moved, so the last entry is overwritten and nothing
        // lands past the array. With room left, adding 7 to 9, 8, 4 gives at = 2 and moves one
        // row.
        const int moved = (total == kPlayListEntries ? total - 1 : total) - at;
        std::memmove(FileNameList[at + 1], FileNameList[at],
                     static_cast<size_t>(moved) * kPlayPathChars);
        if (total < kPlayListEntries) {
            ++total;
        }
    }
    std::memcpy(FileNameList[at], entry, kPlayPathChars);
    nIndexTotal = total;
    return total;
}

int getLastFileName(char *name) {
    // The card is listed only while the list is empty; otherwise the entries in memory are used as
    // they are. If nothing is found, 0 is returned and name is left untouched.
    if (nIndexTotal.load() == 0) {
        run_listing("event", ">");
        if (lists_normal_folder()) {
            run_listing("normal", ">>");
        }
        read_listing();
        if (nIndexTotal.load() == 0) {
            return 0;
        }
        nIndexPlayList = 0;
    }
    int position = nIndexPlayList.load();
    if (position < 0 || position >= nIndexTotal.load()) {
        position = 0;
        nIndexPlayList = 0;
    }
    std::memcpy(name, FileNameList[position], kPlayPathChars);
    return 1;
}
