// A process left without a free file descriptor: its limit of open descriptors lowered to those
// open now, so the next socket, accept or open fails with EMFILE, until the limit is given back;
// and one allowed enough descriptors for many connections.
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

// Raises the process's limit of open descriptors to at least count when its hard limit allows:
// true when count descriptors may be open.
inline bool AllowDescriptors(rlim_t count) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return false;
    }
    if (limit.rlim_cur >= count) {
        return true;
    }
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < count) {
        return false;
    }
    limit.rlim_cur = count;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

}  // namespace kxtest
