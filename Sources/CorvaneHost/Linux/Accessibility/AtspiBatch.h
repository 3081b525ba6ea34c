#pragma once

#include <atspi/atspi.h>

#include <chrono>
#include <initializer_list>
#include <map>
#include <optional>
#include <vector>

struct DBusConnection;
struct DBusMessage;
struct DBusPendingCall;

namespace host {

// The interfaces the read-ahead asks elements on.
inline constexpr const char* atspiAccessibleInterface = "org.a11y.atspi.Accessible";
inline constexpr const char* atspiComponentInterface = "org.a11y.atspi.Component";
inline constexpr const char* atspiCollectionInterface = "org.a11y.atspi.Collection";
inline constexpr const char* dbusPropertiesInterface = "org.freedesktop.DBus.Properties";

// Requests sent one after another without waiting, then awaited together: the program answers them in turn,
// and the batch costs one round trip instead of one per request. Where libatspi asks a program on a
// connection of the program's own (Chromium offers one), the requests go on a connection of the read-ahead's
// own to the same place (see AtspiBatch.cpp). Main thread only.
class AtspiBatch {
public:
    explicit AtspiBatch(double timeout);
    ~AtspiBatch();
    AtspiBatch(const AtspiBatch&) = delete;
    AtspiBatch& operator=(const AtspiBatch&) = delete;

    // The request's index in the batch; its reply is null when it could not be sent.
    int add(AtspiAccessible* object, const char* interface, const char* method,
            const char* argument = nullptr);
    int add(AtspiAccessible* object, const char* interface, const char* method, dbus_uint32_t argument);
    // The children of `object` that have every state of `states`, in their order: one request where asking
    // each child for its states costs one a child (the collection interface's GetMatches, not traversing).
    int addChildrenWith(AtspiAccessible* object, std::initializer_list<AtspiStateType> states);
    // Awaits every answer, within the time-out for the whole batch; false when a request went unanswered.
    bool awaitAll();

    // Borrowed; null for a request that failed.
    DBusMessage* reply(int index) const { return index < 0 ? nullptr : replies_[size_t(index)]; }
    // Whether the program answered with an error.
    bool refused(int index) const { return index >= 0 && refused_[size_t(index)]; }

private:
    template <typename Append>
    int send(AtspiAccessible* object, const char* interface, const char* method, Append append);
    void take(size_t index, DBusMessage* reply);
    // Reads `connection` until every request of `waiting` (by serial) is answered; false when one had no
    // answer by `deadline`, or the connection broke off.
    bool awaitDirect(DBusConnection* connection, std::map<dbus_uint32_t, size_t>& waiting,
                     std::chrono::steady_clock::time_point deadline);

    int timeout_;
    std::vector<DBusConnection*> connections_;                          // libatspi's, borrowed
    std::map<DBusConnection*, std::map<dbus_uint32_t, size_t>> direct_; // requests awaited on the own ones
    std::vector<DBusPendingCall*> calls_;
    std::vector<DBusMessage*> replies_;
    std::vector<bool> refused_;
};

// The connection on which libatspi asks `object`'s program: a connection of its own to the program where the
// program offers one (Chromium does), which skips the bus's daemon and costs half the round trip's hops; else
// the accessibility bus. Null when the object belongs to no program.
DBusConnection* atspiConnectionTo(AtspiAccessible* object);

} // namespace host
