/*
 * One notifier stores notices under a lock and hands out copies, so a caller's list is unaffected
 * by later calls; the other prints them, leaving out the "title: " prefix when the title is empty.
 */
#include "platform/desktop/notifier.h"

#include <cstdio>

namespace desktop {

void RecordingNotifier::show(const Notice &notice) {
    std::lock_guard guard(lock_);
    shown_.push_back(notice);
}

std::vector<Notice> RecordingNotifier::shown() const {
    std::lock_guard guard(lock_);
    return shown_;
}

void RecordingNotifier::clear() {
    std::lock_guard guard(lock_);
    shown_.clear();
}

void StderrNotifier::show(const Notice &notice) {
    if (notice.title.empty()) {
        std::fprintf(stderr, "%s\n", notice.text.c_str());
    } else {
        std::fprintf(stderr, "%s: %s\n", notice.title.c_str(), notice.text.c_str());
    }
}

}  // namespace desktop
