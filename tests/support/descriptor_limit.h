// A process left without a free file descriptor: its limit of open descriptors lowered to those
// open now, so the next socket, accept or open fails with EMFILE, until the limit is given back.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace kxtest {

class NoFreeDescriptors {
  public:
    NoFreeDescriptors() {
        const int lowest_free = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (lowest_free < 0 || ::getrlimit(RLIMIT_NOFILE, &old_) != 0) {
            return;
        }
        ::close(lowest_free);
        rlimit low = old_;
        low.rlim_cur = static_cast<rlim_t>(lowest_free);
        lowered_ = ::setrlimit(RLIMIT_NOFILE, &low) == 0;
    }
    ~NoFreeDescriptors() { Restore(); }
    NoFreeDescriptors(const NoFreeDescriptors &) = delete;
    NoFreeDescriptors &operator=(const NoFreeDescriptors &) = delete;

    bool lowered() const { return lowered_; }
    // The limit as it was.
    void Restore() {
        if (lowered_) {
            ::setrlimit(RLIMIT_NOFILE, &old_);
            lowered_ = false;
        }
    }

  private:
    rlimit old_{};
    bool lowered_ = false;
};

}  // namespace kxtest
