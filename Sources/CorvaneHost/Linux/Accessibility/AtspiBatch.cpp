#include "CorvaneHost/Linux/Accessibility/AtspiBatch.h"

#include "CorvaneHost/Linux/Accessibility/AtspiAnswerProbe.h"

#include <QByteArray>
#include <QHash>
#include <dbus/dbus.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

#include <sys/socket.h>
#include <sys/un.h>

namespace host {
namespace {

// The read-ahead's own connections, one to each program that libatspi asks on a connection of the program's
// own (Chromium offers one), opened to the same place. A request sent on libatspi's connection with its
// answer awaited costs libdbus far more than the request itself (a pending call, an error message made in
// advance in case no answer comes, a time-out on libatspi's main loop), and a classification sends dozens; on
// a connection that nothing else reads, each answer is simply taken by the request it answers. Main thread
// only.
class AtspiDirectConnections {
public:
    static AtspiDirectConnections& shared() {
        // Never destroyed, as the read-ahead (see AtspiReadAhead::shared).
        static AtspiDirectConnections* const connections = new AtspiDirectConnections;
        return *connections;
    }

    // The connection to `object`'s program; null where libatspi asks it through the bus, or the program takes
    // no connection of the read-ahead's.
    DBusConnection* to(AtspiAccessible* object) {
        const AtspiObject* self = ATSPI_OBJECT(object);
        if (!self->app || !self->app->bus_name || !self->app->bus || self->app->bus == atspi_get_a11y_bus())
            return nullptr;
        const QByteArray busName(self->app->bus_name);
        if (const auto known = open_.constFind(busName); known != open_.constEnd())
            return known->connection;
        closeEnded();
        const Direct opened{openBeside(self->app->bus), false};
        open_.insert(busName, opened);
        return opened.connection;
    }

    // `connection` answered: its program takes the read-ahead's connections.
    void answered(DBusConnection* connection) {
        for (Direct& direct : open_)
            if (direct.connection == connection)
                direct.answered = true;
    }

    // `connection` broke off. One that answered before was let go by its program or ended with it: a later
    // request opens a new one. A program that let one go before it ever answered takes none of the
    // read-ahead's, and is asked on libatspi's connection from then on.
    void brokeOff(DBusConnection* connection) {
        for (auto it = open_.begin(); it != open_.end(); ++it)
            if (it->connection == connection) {
                close(connection);
                if (it->answered)
                    open_.erase(it);
                else
                    it->connection = nullptr;
                return;
            }
    }

private:
    // A new connection to where `connection` leads: the socket its program listens on, as the socket's peer
    // tells. Null where that cannot be told (not a local socket) or the program takes no new connection.
    static DBusConnection* openBeside(DBusConnection* connection) {
        int socket = -1;
        sockaddr_un peer{};
        socklen_t length = sizeof peer;
        if (!dbus_connection_get_socket(connection, &socket) ||
            getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
            peer.sun_family != AF_UNIX || length <= offsetof(sockaddr_un, sun_path) + 1)
            return nullptr;
        const char* path = peer.sun_path;
        const size_t pathLength = length - offsetof(sockaddr_un, sun_path);
        // An abstract socket's name follows a zero byte and is not ended by one.
        const bool abstract = path[0] == '\0';
        const std::string name =
            abstract ? std::string(path + 1, pathLength - 1) : std::string(path, strnlen(path, pathLength));
        char* escaped = dbus_address_escape_value(name.c_str());
        if (!escaped)
            return nullptr;
        const std::string address = std::string(abstract ? "unix:abstract=" : "unix:path=") + escaped;
        dbus_free(escaped);
        DBusError error;
        dbus_error_init(&error);
        DBusConnection* opened = dbus_connection_open_private(address.c_str(), &error);
        dbus_error_free(&error);
        return opened;
    }

    static void close(DBusConnection* connection) {
        dbus_connection_close(connection);
        dbus_connection_unref(connection); // a batch that still uses it holds a reference of its own
    }

    // Closes the connections to programs that ended (a bus name is never given twice, so nothing asks for
    // them again).
    void closeEnded() {
        for (auto it = open_.begin(); it != open_.end();) {
            DBusConnection* connection = it->connection;
            if (connection) {
                // Notices a closed socket; what it reads stays queued.
                dbus_connection_read_write(connection, 0);
                if (!dbus_connection_get_is_connected(connection)) {
                    close(connection);
                    it = open_.erase(it);
                    continue;
                }
            }
            ++it;
        }
    }

    struct Direct {
        DBusConnection* connection = nullptr; // null where none could be opened, or the program took none
        bool answered = false;
    };
    QHash<QByteArray, Direct> open_; // by bus name
};

} // namespace

DBusConnection* atspiConnectionTo(AtspiAccessible* object) {
    const AtspiObject* self = ATSPI_OBJECT(object);
    if (!self->app)
        return nullptr;
    return self->app->bus ? self->app->bus : atspi_get_a11y_bus();
}

AtspiBatch::AtspiBatch(double timeout)
    : timeout_(int(timeout * 1000)) {}
AtspiBatch::~AtspiBatch() {
    for (DBusPendingCall* call : calls_)
        if (call)
            dbus_pending_call_unref(call);
    for (DBusMessage* reply : replies_)
        if (reply)
            dbus_message_unref(reply);
    for (const auto& [connection, waiting] : direct_)
        dbus_connection_unref(connection);
}

template <typename Append>
int AtspiBatch::send(AtspiAccessible* object, const char* interface, const char* method, Append append) {
    const AtspiObject* self = ATSPI_OBJECT(object);
    const size_t index = replies_.size();
    calls_.push_back(nullptr);
    replies_.push_back(nullptr);
    refused_.push_back(false);
    DBusConnection* direct = AtspiDirectConnections::shared().to(object);
    DBusConnection* connection = direct ? direct : atspiConnectionTo(object);
    if (!connection || !self->app->bus_name || !self->path)
        return int(index);
    DBusMessage* request = dbus_message_new_method_call(self->app->bus_name, self->path, interface, method);
    if (!request)
        return int(index);
    append(request);
    if (direct) {
        dbus_uint32_t serial = 0;
        auto [waiting, first] = direct_.try_emplace(direct);
        if (first)
            dbus_connection_ref(direct); // kept while the batch awaits it, whatever becomes of it meanwhile
        if (dbus_connection_send(direct, request, &serial))
            waiting->second.emplace(serial, index);
    } else {
        DBusPendingCall* pending = nullptr;
        if (dbus_connection_send_with_reply(connection, request, &pending, timeout_))
            calls_[index] = pending;
    }
    dbus_message_unref(request);
    if (!direct && std::find(connections_.begin(), connections_.end(), connection) == connections_.end())
        connections_.push_back(connection);
    return int(index);
}

int AtspiBatch::add(AtspiAccessible* object, const char* interface, const char* method,
                    const char* argument) {
    return send(object, interface, method, [argument](DBusMessage* request) {
        if (argument)
            dbus_message_append_args(request, DBUS_TYPE_STRING, &argument, DBUS_TYPE_INVALID);
    });
}
int AtspiBatch::add(AtspiAccessible* object, const char* interface, const char* method,
                    dbus_uint32_t argument) {
    return send(object, interface, method, [argument](DBusMessage* request) {
        dbus_message_append_args(request, DBUS_TYPE_UINT32, &argument, DBUS_TYPE_INVALID);
    });
}
int AtspiBatch::addChildrenWith(AtspiAccessible* object, std::initializer_list<AtspiStateType> states) {
    dbus_int32_t words[2] = {0, 0};
    for (const AtspiStateType state : states)
        words[state / 32] |= dbus_int32_t(1u << (state % 32));
    return send(object, atspiCollectionInterface, "GetMatches", [&words](DBusMessage* request) {
        // The rule: all of the states, and no attributes, roles or interfaces asked of them.
        const auto append = [](DBusMessageIter* into, int type, auto value) {
            dbus_message_iter_append_basic(into, type, &value);
        };
        const auto appendArray = [&append](DBusMessageIter* into, const char* type,
                                           std::initializer_list<dbus_int32_t> values) {
            DBusMessageIter array;
            dbus_message_iter_open_container(into, DBUS_TYPE_ARRAY, type, &array);
            for (const dbus_int32_t value : values)
                append(&array, DBUS_TYPE_INT32, value);
            dbus_message_iter_close_container(into, &array);
        };
        DBusMessageIter arguments, rule;
        dbus_message_iter_init_append(request, &arguments);
        dbus_message_iter_open_container(&arguments, DBUS_TYPE_STRUCT, nullptr, &rule);
        appendArray(&rule, "i", {words[0], words[1]});
        append(&rule, DBUS_TYPE_INT32, dbus_int32_t(ATSPI_Collection_MATCH_ALL));
        appendArray(&rule, "{ss}", {}); // attributes
        append(&rule, DBUS_TYPE_INT32, dbus_int32_t(ATSPI_Collection_MATCH_NONE));
        appendArray(&rule, "i", {0, 0, 0, 0}); // roles
        append(&rule, DBUS_TYPE_INT32, dbus_int32_t(ATSPI_Collection_MATCH_NONE));
        appendArray(&rule, "s", {}); // interfaces
        append(&rule, DBUS_TYPE_INT32, dbus_int32_t(ATSPI_Collection_MATCH_NONE));
        append(&rule, DBUS_TYPE_BOOLEAN, dbus_bool_t(FALSE)); // not inverted
        dbus_message_iter_close_container(&arguments, &rule);
        append(&arguments, DBUS_TYPE_UINT32, dbus_uint32_t(ATSPI_Collection_SORT_ORDER_CANONICAL));
        append(&arguments, DBUS_TYPE_INT32, dbus_int32_t(0));      // as many as there are
        append(&arguments, DBUS_TYPE_BOOLEAN, dbus_bool_t(FALSE)); // the children only
    });
}

// A program answers in turn: once one request has had no answer within the time-out, the later ones have
// none either, and they are given up. libdbus counts each pending call's time-out from when it is
// awaited, so a program that answers nothing would otherwise hold the batch for the time-out once per
// request. The requests on the read-ahead's own connections are given one time-out in all, counted from
// when the batch is awaited: a program that answers a little now and then (stopped but for a moment at
// times) held a batch for a time-out per answer when each answer gave the next one a time-out of its own.
// A healthy program answers a whole batch in a small part of it (measured with Chromium 156 on a loaded
// machine: 75 requests in under 30 ms, any batch within 90 ms, against the tracker's 0.5 s).
bool AtspiBatch::awaitAll() {
    // What can be written at once, as far as each program's own connection lets; the rest is written
    // while the batch awaits it, within the time-out. (A new connection's first requests wait for it to
    // be let in, which a program that does not answer never does: flushing would wait for good.)
    for (const auto& [connection, waiting] : direct_)
        dbus_connection_read_write(connection, 0);
    // libdbus first writes all that a connection holds before it awaits an answer on it, however long
    // that takes: a program whose socket is full reads nothing, and its requests are given up unsent.
    bool answering = std::none_of(connections_.begin(), connections_.end(), atspiWriteWouldBlock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_);
    for (auto& [connection, waiting] : direct_)
        if (answering && !awaitDirect(connection, waiting, deadline))
            answering = false;
    for (size_t i = 0; i < calls_.size(); ++i) {
        if (!calls_[i])
            continue;
        if (!answering) {
            dbus_pending_call_cancel(calls_[i]);
            continue;
        }
        dbus_pending_call_block(calls_[i]);
        DBusMessage* reply = dbus_pending_call_steal_reply(calls_[i]);
        if (!reply || dbus_message_is_error(reply, DBUS_ERROR_NO_REPLY))
            answering = false;
        take(i, reply);
    }
    return answering;
}

void AtspiBatch::take(size_t index, DBusMessage* reply) {
    if (reply && dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN) {
        refused_[index] = true;
        dbus_message_unref(reply);
        reply = nullptr;
    }
    replies_[index] = reply;
}

bool AtspiBatch::awaitDirect(DBusConnection* connection, std::map<dbus_uint32_t, size_t>& waiting,
                             std::chrono::steady_clock::time_point deadline) {
    using Clock = std::chrono::steady_clock;
    bool heard = false;
    while (!waiting.empty()) {
        DBusMessage* message = dbus_connection_pop_message(connection);
        if (!message) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            if (!dbus_connection_read_write(connection, int(left))) {
                AtspiDirectConnections::shared().brokeOff(connection);
                return false;
            }
            continue;
        }
        const auto answered = waiting.find(dbus_message_get_reply_serial(message));
        if (answered == waiting.end()) {
            dbus_message_unref(message); // an answer to a batch that gave up on it
            continue;
        }
        if (!std::exchange(heard, true))
            AtspiDirectConnections::shared().answered(connection);
        take(answered->second, message);
        waiting.erase(answered);
    }
    return true;
}

} // namespace host
