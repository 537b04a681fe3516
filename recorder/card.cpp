#include "recorder/card.h"

#include <atomic>

namespace {

void *finish(void *done) {
    static_cast<std::atomic<int> *>(done)->store(255);
    return nullptr;
}

}  // namespace

// STILL MINIMAL: checks nothing and leaves the card size unknown.
void *check_filesystem_thread(void *done) {
    return finish(done);
}

// STILL MINIMAL: leaves g_system.nFileIndex as it is.
void *checkLastFileIndex_thread(void *done) {
    return finish(done);
}
