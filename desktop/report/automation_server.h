// TripReckoner's automation object on the session bus: the bus name "KXReporter.Application"
// with the object /KXReporter/Application. Its interface KXReporter.IKXReporter has no methods
// or properties; KXReporter.Application offers Hold and Release, which count as the object's
// references: each Hold of a bus connection holds once more, each Release gives one back (a
// Release without a Hold is refused), and a connection that closes gives back all of its holds.
// The first hold of all makes the object, the last one given back ends it. Once the program has
// decided to end (Ending), a Hold is refused with an error and the bus name is given up, so the
// caller's next call starts a new instance instead of holding one that is about to go.
//
// The bus's calls are dispatched by GLib's main loop of the thread that started the server, so
// the callbacks run on the user interface thread (wxGTK runs that loop).
#pragma once

#include <gio/gio.h>

#include <functional>
#include <map>
#include <string>

namespace report {

class AutomationServer {
  public:
    struct Callbacks {
        std::function<void()> first_hold;
        std::function<void()> last_release;
    };

    explicit AutomationServer(Callbacks callbacks);
    ~AutomationServer();
    AutomationServer(const AutomationServer &) = delete;
    AutomationServer &operator=(const AutomationServer &) = delete;

    // Connects to the session bus, publishes the object and asks for the bus name. False with
    // the reason in *error when there is no session bus.
    bool Start(std::string *error);

    int holds() const;

    // The program ends: later Holds are refused and the bus name is released.
    void Ending();

  private:
    struct Holder {
        int holds = 0;
        unsigned watch = 0;
    };

    static void OnMethodCall(GDBusConnection *connection, const gchar *sender, const gchar *path,
                             const gchar *interface, const gchar *method, GVariant *parameters,
                             GDBusMethodInvocation *invocation, gpointer self);
    static void OnHolderVanished(GDBusConnection *connection, const gchar *name, gpointer self);
    void Hold(const std::string &sender);
    bool Release(const std::string &sender);
    void Forget(const std::string &sender);

    Callbacks callbacks_;
    GDBusConnection *connection_ = nullptr;
    unsigned dispatch_registration_ = 0;
    unsigned application_registration_ = 0;
    unsigned name_owner_ = 0;
    std::map<std::string, Holder> holders_;
    bool ending_ = false;
};

}  // namespace report
