// A process-wide service that tests can replace for a while: the clock, the connection test and
// the shell opener are reached through one of these, so code written against the system's global
// calls (tick count, sleep, "is the computer connected", "open this file") stays testable.
//
// get() is safe from any thread. A Scope installs a replacement until it is destroyed; scopes
// nest, and the test that creates one must keep the replacement alive for the scope's life and
// must not let other threads outlive it while they still use the service.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

namespace desktop {

template <class Interface>
class Replaceable {
  public:
    explicit Replaceable(Interface &standard) : standard_(standard) {}
    Replaceable(const Replaceable &) = delete;
    Replaceable &operator=(const Replaceable &) = delete;

    Interface &get() const {
        Interface *replacement = replacement_.load(std::memory_order_acquire);
        return replacement ? *replacement : standard_;
    }

    class Scope {
      public:
        Scope(Replaceable &slot, Interface &replacement)
            : slot_(slot),
              previous_(slot.replacement_.exchange(&replacement, std::memory_order_acq_rel)) {}
        ~Scope() { slot_.replacement_.store(previous_, std::memory_order_release); }
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

      private:
        Replaceable &slot_;
        Interface *previous_;
    };

  private:
    Interface &standard_;
    std::atomic<Interface *> replacement_{nullptr};
};

// The slot of a service whose standard implementation is Standard, made on first use.
template <class Interface, class Standard>
Replaceable<Interface> &StandardSlot() {
    static Standard standard;
    static Replaceable<Interface> slot(standard);
    return slot;
}

// Replaces the service of the slot that Slot returns for the life of the scope (tests).
template <class Interface, Replaceable<Interface> &(*Slot)()>
class ScopedReplacement : public Replaceable<Interface>::Scope {
  public:
    explicit ScopedReplacement(Interface &replacement)
        : Replaceable<Interface>::Scope(Slot(), replacement) {}
};

// What a test stand-in was asked, kept in order from any number of threads.
template <class Item>
class CallLog {
  public:
    void add(Item item) {
        std::lock_guard guard(lock_);
        items_.push_back(std::move(item));
    }
    std::vector<Item> items() const {
        std::lock_guard guard(lock_);
        return items_;
    }

  private:
    mutable std::mutex lock_;
    std::vector<Item> items_;
};

}  // namespace desktop
