/*
 * Counts the holds that each bus connection places on the program and tells the owner when the
 * total leaves zero and when it returns there. Start publishes two interfaces at one path; GLib
 * then hands calls to OnMethodCall, which turns them into Hold or Release on the holders_ map. An
 * entry carries a watch on its caller's name, so a caller's final Release and a lost connection
 * both end in Forget, which drops the entry and reports the last release. After Ending new holds
 * are refused while releases still work.
 */
#include "desktop/report/automation_server.h"

#include <cstdio>

#include "desktop/report/reporter_start.h"

namespace report {

namespace {

// Start looks the interfaces up here by kDispatchInterface and kApplicationInterface, so the names
// must match those constants. GLib checks incoming calls against this text, so a new method must
// be declared here before OnMethodCall can see it.
constexpr char kIntrospection[] =
    "<node>"
    "  <interface name='KXReporter.IKXReporter'/>"
    "  <interface name='KXReporter.Application'>"
    "    <method name='Hold'/>"
    "    <method name='Release'/>"
    "  </interface>"
    "</node>";

constexpr char kNotHeldError[] = "KXReporter.Error.NotHeld";
constexpr char kEndingError[] = "KXReporter.Error.Ending";

// The parsed interface descriptions, made once and kept for the program's life.
GDBusNodeInfo *Introspection() {
    static GDBusNodeInfo *info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    return info;
}

void OnNameLost(GDBusConnection *connection, const gchar *name, gpointer) {
    // A null connection means the bus connection itself closed, which says nothing about another
    // owner.
    if (connection != nullptr) {
        std::fprintf(stderr, "TripReckoner: the bus name %s is owned by another program\n", name);
    }
}

}  // namespace

AutomationServer::AutomationServer(Callbacks callbacks) : callbacks_(std::move(callbacks)) {}

AutomationServer::~AutomationServer() {
    // Ending the watches here does not run last_release, even when holds are outstanding.
    for (auto &[sender, holder] : holders_) {
        g_bus_unwatch_name(holder.watch);
    }
    if (name_owner_ != 0) {
        g_bus_unown_name(name_owner_);
    }
    // The session bus connection is shared within the process and can outlive this object, so the
    // registrations, one of which carries this pointer, must go before the reference is given
    // back.
    if (connection_ != nullptr) {
        if (application_registration_ != 0) {
            g_dbus_connection_unregister_object(connection_, application_registration_);
        }
        if (dispatch_registration_ != 0) {
            g_dbus_connection_unregister_object(connection_, dispatch_registration_);
        }
        g_object_unref(connection_);
    }
}

bool AutomationServer::Start(std::string *error) {
    GError *failure = nullptr;
    connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
    if (connection_ == nullptr) {
        if (error != nullptr) {
            *error = failure != nullptr ? failure->message : "no session bus";
        }
        g_clear_error(&failure);
        return false;
    }
    static const GDBusInterfaceVTable kApplicationCalls = {
        &AutomationServer::OnMethodCall, nullptr, nullptr, {}};
    GDBusNodeInfo *info = Introspection();
    dispatch_registration_ = g_dbus_connection_register_object(
        connection_, kObjectPath, g_dbus_node_info_lookup_interface(info, kDispatchInterface),
        nullptr, nullptr, nullptr, nullptr);
    application_registration_ = g_dbus_connection_register_object(
        connection_, kObjectPath, g_dbus_node_info_lookup_interface(info, kApplicationInterface),
        &kApplicationCalls, this, nullptr, &failure);
    // If just one registration succeeded, its id stays set and the destructor takes it back.
    if (dispatch_registration_ == 0 || application_registration_ == 0) {
        if (error != nullptr) {
            *error = failure != nullptr ? failure->message : "the object cannot be published";
        }
        g_clear_error(&failure);
        return false;
    }
    // The object is in place before the name is asked for, so a call that started the program
    // finds it.
    name_owner_ = g_bus_own_name_on_connection(connection_, kBusName, G_BUS_NAME_OWNER_FLAGS_NONE,
                                               nullptr, OnNameLost, nullptr, nullptr);
    return true;
}

int AutomationServer::holds() const {
    int total = 0;
    for (const auto &[sender, holder] : holders_) {
        total += holder.holds;
    }
    return total;
}

void AutomationServer::OnMethodCall(GDBusConnection *, const gchar *sender, const gchar *,
                                    const gchar *, const gchar *method, GVariant *,
                                    GDBusMethodInvocation *invocation, gpointer self) {
    auto *server = static_cast<AutomationServer *>(self);
    const std::string name = sender != nullptr ? sender : "";
    // A Hold can still arrive after Ending, already queued or sent to the connection's unique
    // name, so the flag decides and not the loss of the name.
    if (g_strcmp0(method, "Hold") == 0 && server->ending_) {
        g_dbus_method_invocation_return_dbus_error(
            invocation, kEndingError, "The program is ending; call again to start a new one");
    } else if (g_strcmp0(method, "Hold") == 0) {
        // On the first hold the callback runs inside this call, before the caller gets its reply.
        server->Hold(name);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (server->Release(name)) {
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
        g_dbus_method_invocation_return_dbus_error(invocation, kNotHeldError,
                                                   "Release without a Hold");
    }
}

void AutomationServer::Ending() {
    ending_ = true;
    if (name_owner_ != 0) {
        g_bus_unown_name(name_owner_);
        // Zero keeps a second Ending or the destructor from giving the name up again.
        name_owner_ = 0;
    }
}

void AutomationServer::OnHolderVanished(GDBusConnection *, const gchar *name, gpointer self) {
    static_cast<AutomationServer *>(self)->Forget(name);
}

void AutomationServer::Hold(const std::string &sender) {
    // Taken before the increment below, after which the total is at least 1.
    const bool first = holds() == 0;
    Holder &holder = holders_[sender];
    // A connection gets one watch however often it holds; only a new entry has 0 here.
    if (holder.watch == 0) {
        holder.watch = g_bus_watch_name_on_connection(connection_, sender.c_str(),
                                                      G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
                                                      OnHolderVanished, this, nullptr);
    }
    ++holder.holds;
    if (first && callbacks_.first_hold) {
        callbacks_.first_hold();
    }
}

bool AutomationServer::Release(const std::string &sender) {
    const auto found = holders_.find(sender);
    if (found == holders_.end()) {
        return false;
    }
    // With two holds, the first Release leaves 1 and keeps the entry; the second reaches 0 and
    // removes it.
    if (--found->second.holds == 0) {
        Forget(sender);
    }
    return true;
}

void AutomationServer::Forget(const std::string &sender) {
    const auto found = holders_.find(sender);
    if (found == holders_.end()) {
        return;
    }
    g_bus_unwatch_name(found->second.watch);
    holders_.erase(found);
    // Tested after the erase, so the vanished holds no longer count. If one caller has 2 holds and
    // another 1, losing the first leaves 1 and stays silent; the other's Release then brings 0 and
    // the callback.
    if (holds() == 0 && callbacks_.last_release) {
        callbacks_.last_release();
    }
}

}  // namespace report
