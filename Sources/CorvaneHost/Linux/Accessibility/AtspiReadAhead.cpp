#include "CorvaneHost/Linux/Accessibility/AtspiReadAhead.h"

#include "CorvaneHost/LeakCheck.h"
#include "CorvaneHost/Linux/Accessibility/AXRoleMapping.h"
#include "CorvaneHost/Linux/Accessibility/AtspiAnswerProbe.h"
#include "CorvaneHost/MainQueue.h"
#include "CorvaneHost/Services.h"

#include <QScopeGuard>
#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>

#include <sys/socket.h>
#include <sys/un.h>

// libatspi's own way from a (bus name, path) reference to its element, which its public calls use too.
extern "C" AtspiAccessible* _atspi_ref_accessible(const char* app, const char* path);

namespace host {
namespace {

const char* const accessibleInterface = "org.a11y.atspi.Accessible";
const char* const componentInterface = "org.a11y.atspi.Component";
const char* const collectionInterface = "org.a11y.atspi.Collection";
const char* const propertiesInterface = "org.freedesktop.DBus.Properties";
const QByteArray rootPath = QByteArrayLiteral("/org/a11y/atspi/accessible/root");
// Roles and states kept across passes; past this many (a long session's elements), they start afresh.
constexpr qsizetype maxKeptElements = 100000;
constexpr size_t maxKeptRoutes = 1000;
// Past this many steps of routes remembered (a few dozen a window), they start afresh.
constexpr size_t maxKeptRouteElements = 5000;
// How long a kept name serves without being asked again.
constexpr qint64 keptTextsLifetimeMs = 10000;

qint64 steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The key of `object`, made at its first lookup and kept on the element until libatspi lets it go: an element
// stands for one path of one program for as long as it lives (libatspi gives it both when it makes it). Main
// thread only, as the rest.
const AtspiElementKey& keyOf(AtspiAccessible* object) {
    static const GQuark kept = g_quark_from_static_string("corvane-read-ahead-key");
    if (const auto* key = static_cast<const AtspiElementKey*>(g_object_get_qdata(G_OBJECT(object), kept)))
        return *key;
    const AtspiObject* self = ATSPI_OBJECT(object);
    const char* bus = self->app && self->app->bus_name ? self->app->bus_name : "";
    const char* path = self->path ? self->path : "";
    QByteArray bytes;
    bytes.reserve(qsizetype(std::strlen(bus) + 1 + std::strlen(path)));
    bytes.append(bus).append('\n').append(path);
    const size_t hash = qHash(bytes);
    // It lives as long as libatspi keeps the element, which it may keep for good.
    [[maybe_unused]] const LibraryAllocations libraryOwned;
    auto* key = new AtspiElementKey{std::move(bytes), hash};
    g_object_set_qdata_full(G_OBJECT(object), kept, key,
                            [](gpointer made) { delete static_cast<AtspiElementKey*>(made); });
    return *key;
}

bool isApplication(AtspiAccessible* object) {
    return ATSPI_OBJECT(object)->path && rootPath == ATSPI_OBJECT(object)->path;
}

// A new reference to the element whose key is `key` (see keyOf), or null.
AtspiAccessible* referTo(const QByteArray& key) {
    const qsizetype separator = key.indexOf('\n');
    if (separator <= 0)
        return nullptr;
    return _atspi_ref_accessible(key.left(separator).constData(), key.mid(separator + 1).constData());
}

} // namespace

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

// Requests sent one after another without waiting, then awaited together: the program answers them in turn,
// and the batch costs one round trip instead of one per request.
class AtspiBatch {
public:
    explicit AtspiBatch(double timeout)
        : timeout_(int(timeout * 1000)) {}
    ~AtspiBatch() {
        for (DBusPendingCall* call : calls_)
            if (call)
                dbus_pending_call_unref(call);
        for (DBusMessage* reply : replies_)
            if (reply)
                dbus_message_unref(reply);
        for (const auto& [connection, waiting] : direct_)
            dbus_connection_unref(connection);
    }
    AtspiBatch(const AtspiBatch&) = delete;
    AtspiBatch& operator=(const AtspiBatch&) = delete;

    // The request's index in the batch; its reply is null when it could not be sent.
    int add(AtspiAccessible* object, const char* interface, const char* method,
            const char* argument = nullptr) {
        return send(object, interface, method, [argument](DBusMessage* request) {
            if (argument)
                dbus_message_append_args(request, DBUS_TYPE_STRING, &argument, DBUS_TYPE_INVALID);
        });
    }
    int add(AtspiAccessible* object, const char* interface, const char* method, dbus_uint32_t argument) {
        return send(object, interface, method, [argument](DBusMessage* request) {
            dbus_message_append_args(request, DBUS_TYPE_UINT32, &argument, DBUS_TYPE_INVALID);
        });
    }
    // The children of `object` that have every state of `states`, in their order: one request where asking
    // each child for its states costs one a child (the collection interface's GetMatches, not traversing).
    int addChildrenWith(AtspiAccessible* object, std::initializer_list<AtspiStateType> states) {
        dbus_int32_t words[2] = {0, 0};
        for (const AtspiStateType state : states)
            words[state / 32] |= dbus_int32_t(1u << (state % 32));
        return send(object, collectionInterface, "GetMatches", [&words](DBusMessage* request) {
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
    // False when a request went unanswered within the time-out.
    bool awaitAll() {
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

    // Borrowed; null for a request that failed.
    DBusMessage* reply(int index) const { return index < 0 ? nullptr : replies_[size_t(index)]; }
    // Whether the program answered with an error.
    bool refused(int index) const { return index >= 0 && refused_[size_t(index)]; }

private:
    template <typename Append>
    int send(AtspiAccessible* object, const char* interface, const char* method, Append append) {
        const AtspiObject* self = ATSPI_OBJECT(object);
        const size_t index = replies_.size();
        calls_.push_back(nullptr);
        replies_.push_back(nullptr);
        refused_.push_back(false);
        DBusConnection* direct = AtspiDirectConnections::shared().to(object);
        DBusConnection* connection = direct ? direct : atspiConnectionTo(object);
        if (!connection || !self->app->bus_name || !self->path)
            return int(index);
        DBusMessage* request =
            dbus_message_new_method_call(self->app->bus_name, self->path, interface, method);
        if (!request)
            return int(index);
        append(request);
        if (direct) {
            dbus_uint32_t serial = 0;
            auto [waiting, first] = direct_.try_emplace(direct);
            if (first)
                dbus_connection_ref(
                    direct); // kept while the batch awaits it, whatever becomes of it meanwhile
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

    void take(size_t index, DBusMessage* reply) {
        if (reply && dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN) {
            refused_[index] = true;
            dbus_message_unref(reply);
            reply = nullptr;
        }
        replies_[index] = reply;
    }

    // Reads `connection` until every request of `waiting` (by serial) is answered; false when one had no
    // answer by `deadline`, or the connection broke off.
    bool awaitDirect(DBusConnection* connection, std::map<dbus_uint32_t, size_t>& waiting,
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

    int timeout_;
    std::vector<DBusConnection*> connections_;                          // libatspi's, borrowed
    std::map<DBusConnection*, std::map<dbus_uint32_t, size_t>> direct_; // requests awaited on the own ones
    std::vector<DBusPendingCall*> calls_;
    std::vector<DBusMessage*> replies_;
    std::vector<bool> refused_;
};

namespace {

QString roleName(AtspiRole role) {
    gchar* name = atspi_role_get_name(role);
    const QString result = QString::fromUtf8(name ? name : "");
    g_free(name);
    return result;
}

std::optional<QString> roleFrom(DBusMessage* reply) {
    DBusMessageIter iterator;
    if (!reply || !dbus_message_iter_init(reply, &iterator) ||
        dbus_message_iter_get_arg_type(&iterator) != DBUS_TYPE_UINT32)
        return std::nullopt;
    dbus_uint32_t role = 0;
    dbus_message_iter_get_basic(&iterator, &role);
    return roleName(AtspiRole(role));
}

// The bus name of `object`'s program; empty where it has none.
QByteArray busNameOf(AtspiAccessible* object) {
    const AtspiObject* self = ATSPI_OBJECT(object);
    return self->app && self->app->bus_name ? QByteArray(self->app->bus_name) : QByteArray();
}

// Hands `take` each element reference (bus name, path) an answer lists (a(so)), in order, until it returns
// false; false where the answer lists none (no answer, or one of another kind) or `take` stopped.
template <typename Take> bool forEachReference(DBusMessage* reply, Take take) {
    DBusMessageIter iterator, array, entry;
    if (!reply || !dbus_message_iter_init(reply, &iterator) ||
        dbus_message_iter_get_arg_type(&iterator) != DBUS_TYPE_ARRAY)
        return false;
    dbus_message_iter_recurse(&iterator, &array);
    for (; dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&array)) {
        dbus_message_iter_recurse(&array, &entry);
        const char* name = nullptr;
        const char* path = nullptr;
        if (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_STRING)
            dbus_message_iter_get_basic(&entry, &name);
        if (dbus_message_iter_next(&entry) && dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_OBJECT_PATH)
            dbus_message_iter_get_basic(&entry, &path);
        if (!take(name, path))
            return false;
    }
    return true;
}

// The paths of the elements an answer lists as references.
std::optional<QSet<QByteArray>> pathsFrom(DBusMessage* reply) {
    QSet<QByteArray> paths;
    const bool read = forEachReference(reply, [&paths](const char*, const char* path) {
        if (path)
            paths.insert(QByteArray(path));
        return true;
    });
    return read ? std::optional<QSet<QByteArray>>(std::move(paths)) : std::nullopt;
}

// What an answer to GetState tells of an element.
struct StateFacts {
    bool shown; // visible and not defunct
    bool defunct;
    bool hasPopup; // opens something of its own (a menu, a dialog, a list)
};

std::optional<StateFacts> stateFactsFrom(DBusMessage* reply) {
    DBusMessageIter iterator, array;
    if (!reply || !dbus_message_iter_init(reply, &iterator) ||
        dbus_message_iter_get_arg_type(&iterator) != DBUS_TYPE_ARRAY)
        return std::nullopt;
    dbus_uint32_t words[2] = {0, 0};
    dbus_message_iter_recurse(&iterator, &array);
    for (int word = 0; word < 2 && dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_UINT32; ++word) {
        dbus_message_iter_get_basic(&array, &words[word]);
        dbus_message_iter_next(&array);
    }
    const auto has = [&words](AtspiStateType state) {
        return ((words[state / 32] >> (state % 32)) & 1u) != 0;
    };
    const bool defunct = has(ATSPI_STATE_DEFUNCT);
    return StateFacts{has(ATSPI_STATE_VISIBLE) && !defunct, defunct, has(ATSPI_STATE_HAS_POPUP)};
}

void fillStates(AtspiReadFacts& facts, DBusMessage* reply) {
    if (const auto states = stateFactsFrom(reply)) {
        facts.shown = states->shown;
        facts.defunct = states->defunct;
        facts.hasPopup = states->hasPopup;
    }
}

// From the states libatspi keeps.
void fillStates(AtspiReadFacts& facts, AtspiStateSet* states) {
    if (!states)
        return;
    facts.defunct = atspi_state_set_contains(states, ATSPI_STATE_DEFUNCT);
    facts.shown = atspi_state_set_contains(states, ATSPI_STATE_VISIBLE) && !*facts.defunct;
}

// A dictionary of strings (a{ss}), or of variants of which the strings are kept (a{sv}).
std::optional<QHash<QString, QString>> dictionaryFrom(DBusMessage* reply) {
    DBusMessageIter iterator, array, entry, variant;
    if (!reply || !dbus_message_iter_init(reply, &iterator) ||
        dbus_message_iter_get_arg_type(&iterator) != DBUS_TYPE_ARRAY)
        return std::nullopt;
    QHash<QString, QString> result;
    dbus_message_iter_recurse(&iterator, &array);
    while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_DICT_ENTRY) {
        dbus_message_iter_recurse(&array, &entry);
        const char* key = nullptr;
        const char* value = nullptr;
        if (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_STRING) {
            dbus_message_iter_get_basic(&entry, &key);
            dbus_message_iter_next(&entry);
            DBusMessageIter* holder = &entry;
            if (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_VARIANT) {
                dbus_message_iter_recurse(&entry, &variant);
                holder = &variant;
            }
            if (dbus_message_iter_get_arg_type(holder) == DBUS_TYPE_STRING)
                dbus_message_iter_get_basic(holder, &value);
        }
        if (key && value)
            result.insert(QString::fromUtf8(key), QString::fromUtf8(value));
        dbus_message_iter_next(&array);
    }
    return result;
}

// The path of the Parent property in an answer to Properties.GetAll: a variant holding a (bus name, path)
// reference.
std::optional<QByteArray> parentPathFrom(DBusMessage* reply) {
    DBusMessageIter iterator, array, entry, variant, reference;
    if (!reply || !dbus_message_iter_init(reply, &iterator) ||
        dbus_message_iter_get_arg_type(&iterator) != DBUS_TYPE_ARRAY)
        return std::nullopt;
    dbus_message_iter_recurse(&iterator, &array);
    for (; dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&array)) {
        dbus_message_iter_recurse(&array, &entry);
        const char* key = nullptr;
        if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING)
            continue;
        dbus_message_iter_get_basic(&entry, &key);
        if (std::strcmp(key, "Parent") != 0 || !dbus_message_iter_next(&entry) ||
            dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT)
            continue;
        dbus_message_iter_recurse(&entry, &variant);
        if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_STRUCT)
            return std::nullopt;
        dbus_message_iter_recurse(&variant, &reference);
        const char* path = nullptr;
        if (dbus_message_iter_next(&reference) &&
            dbus_message_iter_get_arg_type(&reference) == DBUS_TYPE_OBJECT_PATH)
            dbus_message_iter_get_basic(&reference, &path);
        return path ? std::optional<QByteArray>(QByteArray(path)) : std::nullopt;
    }
    return std::nullopt;
}

// An answer to Component.GetExtents: (x, y, width, height).
std::optional<QRect> extentsFrom(DBusMessage* reply) {
    DBusMessageIter iterator, rect;
    if (!reply || !dbus_message_iter_init(reply, &iterator) ||
        dbus_message_iter_get_arg_type(&iterator) != DBUS_TYPE_STRUCT)
        return std::nullopt;
    dbus_message_iter_recurse(&iterator, &rect);
    dbus_int32_t values[4] = {0, 0, 0, 0};
    for (dbus_int32_t& value : values) {
        if (dbus_message_iter_get_arg_type(&rect) != DBUS_TYPE_INT32)
            return std::nullopt;
        dbus_message_iter_get_basic(&rect, &value);
        dbus_message_iter_next(&rect);
    }
    return QRect(values[0], values[1], values[2], values[3]);
}

// Name, description and parent from an answer to Properties.GetAll of the Accessible interface.
void fillProperties(AtspiReadFacts& facts, DBusMessage* reply) {
    if (const auto properties = dictionaryFrom(reply)) {
        facts.name = properties->value(QStringLiteral("Name"));
        facts.description = properties->value(QStringLiteral("Description"));
    }
    facts.parentPath = parentPathFrom(reply);
}

} // namespace

const AtspiElementKey& atspiKeyOf(AtspiAccessible* object) {
    return keyOf(object);
}

DBusConnection* atspiConnectionTo(AtspiAccessible* object) {
    const AtspiObject* self = ATSPI_OBJECT(object);
    if (!self->app)
        return nullptr;
    return self->app->bus ? self->app->bus : atspi_get_a11y_bus();
}

std::optional<std::vector<AtspiAccessible*>> atspiChildrenOf(DBusMessage* reply, const char* ownBus) {
    std::vector<AtspiAccessible*> result;
    const bool complete = forEachReference(reply, [&](const char* name, const char* path) {
        AtspiAccessible* child = nullptr;
        if (name && path && std::strcmp(path, "/org/a11y/atspi/null") != 0)
            child = _atspi_ref_accessible(*name ? name : ownBus, path);
        if (child)
            result.push_back(child);
        return child != nullptr;
    });
    if (!complete) {
        for (AtspiAccessible* child : result)
            g_object_unref(child);
        return std::nullopt;
    }
    return result;
}

AtspiReadAhead& AtspiReadAhead::shared() {
    // Never destroyed: the accessibility service clears it while the program's statics are already going
    // (its listener hands over late events at exit), so it must outlive them all.
    static AtspiReadAhead* const readAhead = new AtspiReadAhead;
    return *readAhead;
}

void AtspiReadAhead::setEnabled(bool enabled) {
    enabled_ = enabled;
    clear();
}

void AtspiReadAhead::clear() {
    keepForNextPass();
    for (AtspiReadFacts& facts : facts_)
        if (facts.children)
            for (AtspiAccessible* child : *facts.children)
                g_object_unref(child);
    facts_.clear();
    changed_.clear();
    shownOnlyListed_.clear();
    eventSinceShownOnlyLists_ = false;
    // Whatever drops the pass, the next one queues its own end (a clear queued earlier may still run: it
    // only ends a pass at a turn of the event loop too).
    clearQueued_ = false;
    for (AtspiAccessible* window : std::exchange(listedWindows_, {}))
        g_object_unref(window);
    clientWindows_.reset();
}

void AtspiReadAhead::listWindows(const std::vector<AtspiAccessible*>& windows) {
    if (!enabled_)
        return;
    dropIfStale();
    for (AtspiAccessible* window : std::exchange(listedWindows_, {}))
        g_object_unref(window);
    for (AtspiAccessible* window : windows)
        if (window)
            listedWindows_.push_back(static_cast<AtspiAccessible*>(g_object_ref(window)));
    clearAtNextTurn();
}

void AtspiReadAhead::readWindowAhead(AtspiAccessible* window, double timeout) {
    if (!enabled_ || !window)
        return;
    dropIfStale();
    const AtspiElementKey& key = keyOf(window);
    if (const auto known = facts_.constFind(key); known != facts_.constEnd() && known->extents)
        return;
    const bool listed = std::any_of(listedWindows_.begin(), listedWindows_.end(),
                                    [&key](AtspiAccessible* other) { return keyOf(other) == key; });
    if (!listed)
        return;
    // References of its own: what the pass keeps may be dropped while the batch is read.
    std::vector<AtspiAccessible*> windows = listedWindows_;
    for (AtspiAccessible* each : windows)
        g_object_ref(each);
    readWindowsAhead(windows, timeout);
    for (AtspiAccessible* each : windows)
        g_object_unref(each);
}

void AtspiReadAhead::invalidate(AtspiAccessible* source) {
    if (!source) {
        ++generation_;
        states_.clear();
        keptTexts_.clear();
        return;
    }
    states_.remove(keyOf(source));
    keptTexts_.remove(keyOf(source));
    // A list of the children shown leaves the hidden ones out, and the event may tell of one that shows now:
    // it names the child, which no list holds.
    if (!shownOnlyListed_.empty())
        eventSinceShownOnlyLists_ = true;
    // Only what is kept can go stale (a program's answers arrive in the order it sent them, events
    // included), and events keep coming while nothing is read.
    if (const AtspiElementKey& key = keyOf(source); facts_.contains(key))
        changed_.insert(key);
}

void AtspiReadAhead::dropIfStale() {
    if (filledAt_ != generation_)
        clear();
    filledAt_ = generation_;
    if (std::exchange(eventSinceShownOnlyLists_, false))
        dropShownOnlyLists();
    if (changed_.isEmpty())
        return; // every lookup passes here: an empty set walked as a temporary would allocate a table
    const QSet<AtspiElementKey> changed = std::exchange(changed_, {});
    for (const AtspiElementKey& key : changed) {
        const auto found = facts_.find(key);
        if (found == facts_.end())
            continue;
        setChildren(*found, std::nullopt);
        facts_.erase(found);
    }
}

void AtspiReadAhead::dropShownOnlyLists() {
    for (const AtspiElementKey& key : std::exchange(shownOnlyListed_, {}))
        if (const auto found = facts_.find(key); found != facts_.end() && found->childrenShownOnly) {
            setChildren(*found, std::nullopt);
            found->childrenLeft = true;
        }
}

void AtspiReadAhead::setChildren(AtspiReadFacts& facts,
                                 std::optional<std::vector<AtspiAccessible*>> children) {
    if (facts.children)
        for (AtspiAccessible* child : *facts.children)
            g_object_unref(child);
    facts.children = std::move(children);
    facts.childrenShownOnly = false;
    facts.childrenLeft = false;
}

const AtspiReadFacts* AtspiReadAhead::find(AtspiAccessible* object) {
    if (!enabled_ || !object)
        return nullptr;
    dropIfStale();
    const auto found = facts_.constFind(keyOf(object));
    return found == facts_.constEnd() ? nullptr : &*found;
}

void AtspiReadAhead::clearAtNextTurn() {
    if (clearQueued_)
        return;
    // The snapshot lasts for this pass only: the next turn of the event loop starts from the program.
    clearQueued_ = true;
    mainQueue().async([] { shared().clear(); });
}

std::optional<QString> AtspiReadAhead::viewClass(AtspiAccessible* object) const {
    if (!enabled_ || !object)
        return std::nullopt;
    const auto known = viewClasses_.constFind(keyOf(object));
    return known == viewClasses_.constEnd() ? std::nullopt : std::optional<QString>(*known);
}

void AtspiReadAhead::keepViewClass(AtspiAccessible* object, const QHash<QString, QString>& attributes) {
    const auto found = attributes.constFind(QStringLiteral("class"));
    if (found == attributes.constEnd())
        return;
    // Elements of closed windows and ended programs are never asked again: the few megabytes of a long day
    // are dropped at once rather than tracked one by one.
    constexpr qsizetype mostKept = 100000;
    if (viewClasses_.size() >= mostKept)
        viewClasses_.clear();
    viewClasses_.insert(keyOf(object), *found);
}

bool AtspiReadAhead::shownKnown(AtspiAccessible* object) const {
    const auto known = facts_.constFind(keyOf(object));
    return known != facts_.constEnd() && known->shown;
}

bool AtspiReadAhead::attributesKnown(AtspiAccessible* object) const {
    const auto known = facts_.constFind(keyOf(object));
    return known != facts_.constEnd() && known->attributes;
}

void AtspiReadAhead::keepAttributes(AtspiAccessible* object, QHash<QString, QString> attributes) {
    if (!enabled_ || !object)
        return;
    dropIfStale();
    keepViewClass(object, attributes);
    entry(object).attributes = std::move(attributes);
}

AtspiReadFacts* AtspiReadAhead::keep(AtspiAccessible* object) {
    if (!enabled_ || !object)
        return nullptr;
    dropIfStale();
    return &entry(object);
}

AtspiReadFacts& AtspiReadAhead::entry(AtspiAccessible* object) {
    clearAtNextTurn();
    return facts_[keyOf(object)];
}

const std::vector<X11ClientWindow>& AtspiReadAhead::clientWindows(const ClientWindowsReader& read,
                                                                  bool fresh) {
    if (!enabled_) {
        unkeptClientWindows_ = read();
        return unkeptClientWindows_;
    }
    dropIfStale();
    if (fresh || !clientWindows_) {
        clientWindows_ = read();
        clearAtNextTurn();
    }
    return *clientWindows_;
}

std::optional<QString> AtspiReadAhead::hiddenChildClassUnder(AtspiAccessible* object) const {
    const std::optional<QString> knownClass = viewClass(object);
    return knownClass ? AXRoleMapping::hiddenChildListedUnder(*knownClass) : std::nullopt;
}

bool AtspiReadAhead::stateKept(AtspiAccessible* object) const {
    return states_.contains(keyOf(object)) || (object->cached_properties & ATSPI_CACHE_STATES);
}

void AtspiReadAhead::takeKeptState(AtspiAccessible* object) {
    const AtspiElementKey& key = keyOf(object);
    AtspiReadFacts& facts = entry(object);
    if (const auto kept = states_.constFind(key); kept != states_.constEnd()) {
        facts.shown = kept->first;
        facts.defunct = kept->second;
    } else {
        fillStates(facts, object->states);
    }
}

void AtspiReadAhead::takeAskedState(AtspiAccessible* object, DBusMessage* reply) {
    AtspiReadFacts& facts = entry(object);
    fillStates(facts, reply);
    if (facts.shown && facts.defunct)
        keepState(object, *facts.shown, *facts.defunct);
}

void AtspiReadAhead::keepState(AtspiAccessible* object, bool shown, bool defunct) {
    if (states_.size() >= maxKeptElements)
        states_.clear();
    states_.insert(keyOf(object), {shown, defunct});
}

bool AtspiReadAhead::takeKeptTexts(AtspiAccessible* object) {
    const auto kept = keptTexts_.constFind(keyOf(object));
    if (kept == keptTexts_.constEnd() || steadyMs() - kept->readAtMs >= keptTextsLifetimeMs)
        return false;
    AtspiReadFacts& facts = entry(object);
    facts.name = kept->name;
    facts.description = QString();
    return true;
}

void AtspiReadAhead::takeAskedTexts(AtspiAccessible* object, DBusMessage* reply) {
    AtspiReadFacts& facts = entry(object);
    fillProperties(facts, reply);
    const std::optional<QString> knownClass = viewClass(object);
    if (!facts.name || !facts.description || !facts.description->isEmpty() || !knownClass ||
        !AXRoleMapping::announcesNameChanges(*knownClass))
        return;
    if (keptTexts_.size() >= maxKeptElements)
        keptTexts_.clear();
    keptTexts_.insert(keyOf(object), KeptTexts{*facts.name, steadyMs()});
}

bool AtspiReadAhead::attributesWanted(AtspiAccessible* object) const {
    // Of an element's object attributes, a search needs its view class, which never changes, and of a button
    // whether it opens a menu, which is read every pass: an element of a known class that is not a button is
    // not asked for them (a fifth of the requests of a window's search). A caller that needs another
    // attribute of it asks on its own.
    const AtspiElementKey& key = keyOf(object);
    if (!viewClasses_.contains(key))
        return true;
    // A button that opens nothing of its own opens no menu: asked whether it is shown in this pass, it told.
    if (const auto known = facts_.constFind(key);
        known != facts_.constEnd() && known->hasPopup && !*known->hasPopup)
        return false;
    return mayBeButton(object);
}

bool AtspiReadAhead::mayBeButton(AtspiAccessible* object) const {
    if (object->cached_properties & ATSPI_CACHE_ROLE)
        return object->role == ATSPI_ROLE_PUSH_BUTTON;
    const auto role = roles_.constFind(keyOf(object));
    return role == roles_.constEnd() || *role == QLatin1String("push button");
}

AtspiReadAhead::FirstStep AtspiReadAhead::askFirstStep(AtspiBatch& batch, AtspiAccessible* object,
                                                       bool listChildren) const {
    FirstStep asked{object};
    // A role never changes: one known already, here or to libatspi, is not asked again.
    if (!(object->cached_properties & ATSPI_CACHE_ROLE) && !roles_.contains(keyOf(object)))
        asked.role = batch.add(object, accessibleInterface, "GetRole");
    if (attributesWanted(object))
        asked.attributes = batch.add(object, accessibleInterface, "GetAttributes");
    if (listChildren)
        asked.children = batch.add(object, accessibleInterface, "GetChildren");
    return asked;
}

AtspiReadFacts& AtspiReadAhead::takeFirstStep(const AtspiBatch& batch, const FirstStep& asked) {
    AtspiAccessible* object = asked.object;
    const AtspiElementKey& key = keyOf(object);
    AtspiReadFacts& facts = entry(object);
    if (asked.role >= 0) {
        facts.role = roleFrom(batch.reply(asked.role));
        if (facts.role) {
            if (roles_.size() >= maxKeptElements)
                roles_.clear();
            roles_.insert(key, *facts.role);
        }
    } else if (const auto role = roles_.constFind(key); role != roles_.constEnd()) {
        facts.role = *role;
    } else {
        facts.role = roleName(object->role);
    }
    if (asked.attributes >= 0) {
        facts.attributes = dictionaryFrom(batch.reply(asked.attributes));
        if (facts.attributes)
            keepViewClass(object, *facts.attributes);
    }
    if (asked.children < 0) {
        facts.childrenLeft = !facts.children;
        return facts;
    }
    const AtspiObject* self = ATSPI_OBJECT(object);
    setChildren(facts, atspiChildrenOf(batch.reply(asked.children), self->app ? self->app->bus_name : ""));
    if (facts.children && facts.children->empty())
        noteListedEmpty(object);
    return facts;
}

int AtspiReadAhead::likelyChild(AtspiAccessible* parent, int index) {
    const AtspiReadFacts* facts = find(parent);
    if (!facts || !facts->children)
        return -1;
    int shown = -1;
    for (size_t at = 0; at < facts->children->size(); ++at) {
        const AtspiReadFacts* known = find((*facts->children)[at]);
        if (known && known->shown && !*known->shown)
            continue;
        if (++shown == index)
            return int(at);
    }
    return -1;
}

AtspiAccessible* AtspiReadAhead::childAt(AtspiAccessible* parent, int at) {
    const AtspiReadFacts* facts = find(parent);
    if (at < 0 || !facts || !facts->children || size_t(at) >= facts->children->size())
        return nullptr;
    return (*facts->children)[size_t(at)];
}

void AtspiReadAhead::readAlongRoutes(AtspiAccessible* root, const std::vector<std::vector<int>>& routes,
                                     double timeout) {
    if (!enabled_ || !root || isApplication(root))
        return;
    // Where each route has got to: its element (a reference of its own, as a pass may be dropped meanwhile)
    // and how many of its steps were taken.
    struct Walker {
        AtspiAccessible* at;
        const std::vector<int>* route;
        size_t step = 0;
    };
    std::vector<Walker> walkers;
    for (const std::vector<int>& route : routes)
        if (!route.empty())
            walkers.push_back({static_cast<AtspiAccessible*>(g_object_ref(root)), &route});
    const auto release = [](Walker& walker) { g_object_unref(std::exchange(walker.at, nullptr)); };
    // Read by a first step that listed its children (a child's state alone is kept too).
    const auto readAlready = [this](AtspiAccessible* object) {
        const AtspiReadFacts* facts = find(object);
        return facts && facts->role && !facts->childrenLeft;
    };
    // Each element is asked at most once, however its answer went: the walk always ends.
    QSet<AtspiElementKey> askedFirst, askedState, askedAttributes;
    const QByteArray rootKey = keyOf(root).bytes;
    bool firstRound = true;
    while (std::any_of(walkers.begin(), walkers.end(), [](const Walker& walker) { return walker.at; })) {
        dropIfStale();
        AtspiBatch batch(timeout);
        Asked asked;
        QSet<AtspiElementKey> statesAskedNow;
        const auto askFirst = [&](AtspiAccessible* object) {
            if (object && !readAlready(object) && !askedFirst.contains(keyOf(object))) {
                askedFirst.insert(keyOf(object));
                asked.firsts.push_back(askFirstStep(batch, object));
            }
        };
        // The elements the routes led to last time are asked with the first round: a window's views stay
        // while it lives, so where each step still leads to the same element, the walk below finds it read
        // already and goes on without a round trip a level. The walk itself still goes from the root by what
        // the program answers now; a guess that no longer holds only costs its requests.
        std::vector<AtspiAccessible*> guessed;
        const auto releaseGuessed = qScopeGuard([&guessed] {
            for (AtspiAccessible* element : guessed)
                g_object_unref(element);
        });
        if (std::exchange(firstRound, false))
            for (const Walker& walker : walkers)
                for (size_t taken = 1; taken <= walker.route->size(); ++taken) {
                    const auto found = elementByRoute_.find(
                        {rootKey, std::vector<int>(walker.route->begin(), walker.route->begin() + taken)});
                    if (found == elementByRoute_.end())
                        break;
                    if (AtspiAccessible* element = referTo(found->second)) {
                        askFirst(element);
                        guessed.push_back(element);
                    }
                }
        for (Walker& walker : walkers) {
            // Steps on as far as what is known leads, then asks what the next step needs.
            while (walker.at) {
                if (!readAlready(walker.at)) {
                    askFirst(walker.at); // the root, or where a guess went wrong
                    break;
                }
                const AtspiReadFacts* facts = find(walker.at);
                if (!facts->children) {
                    release(walker);
                    break;
                }
                // The children's states are taken from before where known: the ways down a window are its
                // standing views, which Chromium announces showing and hiding. A tab strip's are always asked
                // (Chromium does not announce a collapsed group's tabs showing again), and so are the
                // attributes of children that may be listed though hidden, until their classes (all the
                // walk tells them by) are known. Where a route ends on a tab strip, its tabs are left to
                // whoever lists them: finding the strip does not.
                const bool statesAnnounced = facts->role != QLatin1String("page tab list");
                const bool atEnd = walker.step == walker.route->size();
                if (atEnd && !statesAnnounced) {
                    release(walker);
                    break;
                }
                const bool listsHiddenChild = hiddenChildClassUnder(walker.at).has_value();
                const std::vector<AtspiAccessible*> children = *facts->children;
                std::vector<AtspiAccessible*> kept, stateless;
                bool waiting = false;
                for (AtspiAccessible* child : children) {
                    if (listsHiddenChild && !viewClass(child) && !attributesKnown(child) &&
                        !askedAttributes.contains(keyOf(child))) {
                        askedAttributes.insert(keyOf(child));
                        asked.attributes.emplace_back(child,
                                                      batch.add(child, accessibleInterface, "GetAttributes"));
                    }
                    if (const AtspiReadFacts* known = find(child); known && known->shown)
                        continue;
                    if (statesAnnounced && stateKept(child)) {
                        kept.push_back(child);
                        continue;
                    }
                    const AtspiElementKey& key = keyOf(child);
                    if (!askedState.contains(key)) {
                        askedState.insert(key);
                        statesAskedNow.insert(key);
                        stateless.push_back(child);
                    }
                    // One the program did not answer is taken as shown, as a guess: it is not asked again.
                    waiting = waiting || statesAskedNow.contains(key);
                }
                for (AtspiAccessible* child : kept)
                    takeKeptState(child);
                // Of the parent at once where it can tell: a window just shown lists every child anew, and
                // Chromium, busy building it, answers each request late.
                if (!stateless.empty())
                    askStates(batch, walker.at, children.size(), std::move(stateless), asked);
                const std::vector<int> taken(walker.route->begin(),
                                             walker.route->begin() + walker.step + !atEnd);
                if (waiting) {
                    // Where the same steps led before, among all children, else past none hidden.
                    const auto before = childIndexByRoute_.find(taken);
                    if (!atEnd)
                        askFirst(
                            childAt(walker.at, before != childIndexByRoute_.end()
                                                   ? before->second
                                                   : likelyChild(walker.at, (*walker.route)[walker.step])));
                    break;
                }
                const int nextIndex = atEnd ? -1 : likelyChild(walker.at, (*walker.route)[walker.step]);
                AtspiAccessible* next = childAt(walker.at, nextIndex);
                // Where the hidden children were left out, the index is not one among all children.
                if (next && !facts->childrenShownOnly) {
                    if (childIndexByRoute_.size() >= maxKeptRoutes)
                        childIndexByRoute_.clear();
                    childIndexByRoute_[taken] = nextIndex;
                    if (elementByRoute_.size() >= maxKeptRouteElements)
                        elementByRoute_.clear();
                    elementByRoute_[{rootKey, taken}] = keyOf(next).bytes;
                }
                release(walker);
                if (next)
                    walker.at = static_cast<AtspiAccessible*>(g_object_ref(next));
                ++walker.step;
            }
        }
        if (asked.empty())
            break;
        // Children whose parent turned out to have no collection interface are asked each in the next round.
        for (AtspiAccessible* child : awaitAndTake(batch, asked).unmatched)
            askedState.remove(keyOf(child));
    }
    for (Walker& walker : walkers)
        if (walker.at)
            release(walker);
}

bool AtspiReadAhead::Asked::empty() const {
    return firsts.empty() && states.empty() && attributes.empty() && texts.empty() && shownAmong.empty() &&
           shownListed.empty() && wholeListed.empty() && windows.empty();
}

AtspiReadAhead::Left AtspiReadAhead::awaitAndTake(AtspiBatch& batch, const Asked& asked) {
    if (!batch.awaitAll())
        unanswered_ = true;
    return take(batch, asked);
}

AtspiReadAhead::Left AtspiReadAhead::take(const AtspiBatch& batch, const Asked& asked) {
    Left left;
    for (const auto& [object, index] : asked.texts)
        if (DBusMessage* reply = batch.reply(index))
            takeAskedTexts(object, reply);
    for (const auto& [object, index] : asked.states)
        takeAskedState(object, batch.reply(index));
    for (const auto& [object, index] : asked.attributes)
        if (std::optional<QHash<QString, QString>> read = dictionaryFrom(batch.reply(index))) {
            keepViewClass(object, *read);
            entry(object).attributes = std::move(read);
        }
    for (const ShownAmong& among : asked.shownAmong)
        if (!takeShown(batch, among))
            left.unmatched.insert(left.unmatched.end(), among.children.begin(), among.children.end());
    // Those that could not name their shown children are listed as their program's other elements are, and
    // those that listed children after all are asked which of them are shown.
    for (const ShownAmong& among : asked.shownListed)
        if (!takeShown(batch, among))
            left.unfinished.push_back(among.parent);
    for (const FirstStep& one : asked.wholeListed)
        if (takeWholeList(batch, one))
            left.unfinished.push_back(one.object);
    for (const FirstStep& one : asked.firsts)
        takeFirstStep(batch, one);
    for (const WindowAsked& one : asked.windows)
        takeWindow(batch, one);
    return left;
}

void AtspiReadAhead::readAhead(const std::vector<AtspiAccessible*>& objects, double timeout,
                               bool childrenAttributes, const QStringList& shownAskedOf, bool texts,
                               bool childrenStates) {
    if (!enabled_ || objects.empty())
        return;
    dropIfStale();
    // First step: each element's role, object attributes and children. Names and descriptions are left to be
    // asked where a caller needs them (few elements): working them out for a whole level costs Chromium more
    // than a round trip while it builds a window (measured), and a search of a window just shown is what
    // must be quick.
    Asked askedFirst;
    // Read already: only whether their children are shown, or the children's attributes, may be missing.
    std::vector<AtspiAccessible*> known;
    // Read already but for their children, which are listed as those they name shown.
    std::vector<AtspiAccessible*> unlisted;
    AtspiBatch first(timeout);
    for (AtspiAccessible* object : objects) {
        if (!object || isApplication(object))
            continue;
        // A read that asks which children are shown goes below the element (a caller that asks for the
        // children's attributes reads a list of its own, see `shownAskedOf`).
        if (childrenStates && !childrenAttributes)
            wentBelow_.insert(keyOf(object));
        auto found = facts_.constFind(keyOf(object));
        if (texts && (found == facts_.constEnd() || !found->name || !found->description)) {
            if (takeKeptTexts(object))
                found = facts_.constFind(keyOf(object));
            else
                askedFirst.texts.emplace_back(
                    object, first.add(object, propertiesInterface, "GetAll", accessibleInterface));
        }
        if (found != facts_.constEnd() && found->role) {
            // A caller that asks for the children's attributes may be told of hidden ones (see
            // `shownAskedOf`): it is given the whole list.
            const bool wholeListWanted =
                childrenAttributes && (found->childrenLeft || found->childrenShownOnly);
            if (found->children && !wholeListWanted &&
                (childrenAttributes || (childrenStates && found->childrenStatesLeft)))
                known.push_back(object);
            if (childrenStates && found->childrenLeft && !wholeListWanted && shownChildrenServe(object))
                unlisted.push_back(object);
            else if (wholeListWanted || (childrenStates && found->childrenLeft))
                askedFirst.firsts.push_back(askFirstStep(first, object));
            continue;
        }
        // Its children may have been listed ahead already (see askListedBelow).
        const bool listedAlready = found != facts_.constEnd() && found->children &&
                                   !(childrenAttributes && found->childrenShownOnly);
        askedFirst.firsts.push_back(askFirstStep(
            first, object,
            !listedAlready && (childrenStates || childrenAttributes || !shownChildrenServe(object))));
    }
    if (askedFirst.empty() && known.empty() && unlisted.empty())
        return;
    awaitAndTake(first, askedFirst);
    if (!childrenStates) {
        for (const FirstStep& one : askedFirst.firsts)
            if (AtspiReadFacts& facts = entry(one.object); one.children >= 0 && facts.children)
                facts.childrenStatesLeft = true;
        return;
    }
    Asked asked;
    // A child listed without asking is asked after all by a read that does not list it so.
    std::vector<std::pair<AtspiAccessible*, bool>> unasked;
    AtspiBatch second(timeout);
    // Second step: whether each child is shown, and where asked, the children's attributes (those of a
    // container that lists one of them though hidden, the way to the saved-groups bar, tell which one).
    // Whether a child is shown is asked of the program every pass, even where it was asked before: Chromium
    // announces no change when a view's children show with it (a menu or bubble that opens), nor when it
    // shows a collapsed tab group's tabs again (measured, Chromium 156: the expanded tabs stayed hidden to
    // the helper). Only the children of the classes a caller tells apart otherwise are not asked.
    const auto askOfChildren = [&](AtspiAccessible* parent, const AtspiReadFacts& facts,
                                   bool withAttributes) {
        std::vector<AtspiAccessible*> stateless;
        const std::optional<QString> listedHidden = hiddenChildClassUnder(parent);
        for (AtspiAccessible* child : *facts.children) {
            const std::optional<QString> knownClass = viewClass(child);
            if (knownClass && !shownAskedOf.isEmpty() && !shownAskedOf.contains(*knownClass)) {
                unasked.emplace_back(child, true);
            } else if (!shownKnown(child)) {
                stateless.push_back(child);
                unasked.emplace_back(child, false);
            }
            // A caller that asked for the children's attributes reads their classes; one that reads the
            // way to the saved-groups bar reads other attributes of its buttons too (whether one opens a
            // menu), and of the other views only the class, known from before. A child of another class
            // than the one listed hidden is listed only where shown, and read then as any other.
            const bool classEnough = knownClass && (childrenAttributes || !mayBeButton(child) ||
                                                    (listedHidden && *knownClass != *listedHidden));
            if (withAttributes && !classEnough && !attributesKnown(child))
                asked.attributes.emplace_back(child, second.add(child, accessibleInterface, "GetAttributes"));
        }
        askStates(second, parent, facts.children->size(), std::move(stateless), asked);
    };
    for (const FirstStep& one : askedFirst.firsts) {
        AtspiReadFacts& facts = entry(one.object);
        if (!facts.children)
            continue;
        facts.childrenStatesLeft = false;
        askOfChildren(one.object, facts, childrenAttributes || hiddenChildClassUnder(one.object).has_value());
    }
    for (AtspiAccessible* object : known) {
        AtspiReadFacts& facts = entry(object);
        facts.childrenStatesLeft = false;
        askOfChildren(object, facts, childrenAttributes || hiddenChildClassUnder(object).has_value());
    }
    for (const auto& [child, listed] : unasked)
        entry(child).listedUnasked = listed;
    // The children of those read already but for them.
    for (AtspiAccessible* object : unlisted)
        askChildrenList(second, object, asked);
    // A search goes on down the way it went in the last pass: what it listed below these elements then is
    // asked now with their children, all of it in this round trip rather than a level a round trip.
    ListedAhead listedAhead;
    if (!childrenAttributes)
        askListedBelow(second, objects, listedAhead);
    if (asked.empty() && listedAhead.asked.empty())
        return;
    const Left left = awaitAndTake(second, asked);
    take(second, listedAhead.asked); // what it leaves is not asked: it was read ahead of need
    if (!left.unfinished.empty())
        readAhead(left.unfinished, timeout);
    if (left.unmatched.empty())
        return;
    AtspiBatch third(timeout);
    Asked states;
    for (AtspiAccessible* child : left.unmatched)
        states.states.emplace_back(child, third.add(child, accessibleInterface, "GetState"));
    awaitAndTake(third, states);
}

void AtspiReadAhead::askStates(AtspiBatch& batch, AtspiAccessible* parent, size_t childCount,
                               std::vector<AtspiAccessible*> children, Asked& asked) const {
    // A parent that lists a hidden child of one class has each child that may be of that class asked itself:
    // whether it is defunct is told by its states only. Where the rest are many, they are asked of the
    // parent.
    if (const std::optional<QString> listed = hiddenChildClassUnder(parent)) {
        const auto mayBeListed =
            std::stable_partition(children.begin(), children.end(), [this, &listed](AtspiAccessible* child) {
                const std::optional<QString> childClass = viewClass(child);
                return childClass && *childClass != *listed;
            });
        for (auto child = mayBeListed; child != children.end(); ++child)
            asked.states.emplace_back(*child, batch.add(*child, accessibleInterface, "GetState"));
        children.erase(mayBeListed, children.end());
    }
    // Whether a button opens something is asked with its state: a first step asks its attributes otherwise.
    const bool popupsWanted = std::any_of(children.begin(), children.end(),
                                          [this](AtspiAccessible* child) { return mayBeShownButton(child); });
    const size_t requestsOfMatches = popupsWanted ? 2 : 1;
    // The parent works out the states of all its children and names every one shown: where only a few of
    // many are asked (a strip's group headers among its tabs), asking each costs less.
    if (children.size() <= requestsOfMatches || children.size() * 2 < childCount ||
        !answersCollection_.value(busNameOf(parent), true)) {
        for (AtspiAccessible* child : children)
            asked.states.emplace_back(child, batch.add(child, accessibleInterface, "GetState"));
        return;
    }
    ShownAmong among = askShownOf(batch, parent, popupsWanted);
    among.children = std::move(children);
    asked.shownAmong.push_back(std::move(among));
}

bool AtspiReadAhead::shownChildrenServe(AtspiAccessible* object) const {
    return viewClass(object) && !hiddenChildClassUnder(object) &&
           answersCollection_.value(busNameOf(object), true);
}

void AtspiReadAhead::askChildrenList(AtspiBatch& batch, AtspiAccessible* object, Asked& asked) const {
    // One that listed none before (most are leaves) is asked for its whole list: an empty one costs less.
    if (listedEmpty_.contains(keyOf(object)) || !shownChildrenServe(object))
        asked.wholeListed.push_back({object, -1, -1, batch.add(object, accessibleInterface, "GetChildren")});
    else
        asked.shownListed.push_back(askShownOf(batch, object, parentsOfButtons_.contains(keyOf(object))));
}

AtspiReadAhead::ShownAmong AtspiReadAhead::askShownOf(AtspiBatch& batch, AtspiAccessible* parent,
                                                      bool withPopup) const {
    ShownAmong among{parent, {}};
    among.shown = batch.addChildrenWith(parent, {ATSPI_STATE_VISIBLE});
    if (withPopup)
        among.withPopup = batch.addChildrenWith(parent, {ATSPI_STATE_VISIBLE, ATSPI_STATE_HAS_POPUP});
    // Until its program is known to answer, whether the parent is there at all (see noteCollectionAnswer).
    if (!answersCollection_.contains(busNameOf(parent)))
        among.present = batch.add(parent, accessibleInterface, "GetRole");
    return among;
}

AtspiReadAhead::ListedAhead::~ListedAhead() {
    for (AtspiAccessible* object : owned)
        g_object_unref(object);
}

bool AtspiReadAhead::takeWholeList(const AtspiBatch& batch, const FirstStep& asked) {
    std::optional<std::vector<AtspiAccessible*>> children =
        atspiChildrenOf(batch.reply(asked.children), busNameOf(asked.object).constData());
    if (!children)
        return false;
    const bool any = !children->empty();
    if (!any)
        noteListedEmpty(asked.object);
    AtspiReadFacts& facts = entry(asked.object);
    setChildren(facts, std::move(children));
    facts.childrenStatesLeft = any;
    return any;
}

void AtspiReadAhead::askListedBelow(AtspiBatch& batch, const std::vector<AtspiAccessible*>& objects,
                                    ListedAhead& ahead) {
    // Enough for the ways down a window that a classification takes, and a bound on what a window that
    // changed since costs in requests that lead nowhere.
    constexpr size_t mostListedAhead = 64;
    std::deque<QByteArray> waiting;
    const auto below = [&](const AtspiElementKey& key) {
        if (const auto found = listedBelow_.constFind(key); found != listedBelow_.constEnd())
            waiting.insert(waiting.end(), found->begin(), found->end());
    };
    QSet<QByteArray> seen; // these elements included: they are listed by the read itself
    for (AtspiAccessible* object : objects)
        if (object && !isApplication(object)) {
            seen.insert(keyOf(object).bytes);
            below(keyOf(object));
        }
    while (!waiting.empty() && ahead.owned.size() < mostListedAhead) {
        const QByteArray key = std::move(waiting.front());
        waiting.pop_front();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        AtspiAccessible* object = referTo(key);
        if (!object)
            continue;
        ahead.owned.push_back(object);
        const AtspiElementKey& elementKey = keyOf(object);
        below(elementKey);
        if (const auto known = facts_.constFind(elementKey); known != facts_.constEnd() && known->children)
            continue; // listed in this pass
        askChildrenList(batch, object, ahead.asked);
    }
}

void AtspiReadAhead::keepForNextPass() {
    for (auto facts = facts_.cbegin(); facts != facts_.cend(); ++facts) {
        if (!facts->children)
            continue;
        // The children's classes are known by now, those learnt in this pass too.
        noteButtonsAmong(facts.key(), *facts->children);
        if (!wentBelow_.contains(facts.key()))
            continue;
        std::vector<QByteArray> below;
        for (AtspiAccessible* child : *facts->children)
            if (const AtspiElementKey& key = keyOf(child); wentBelow_.contains(key))
                below.push_back(key.bytes);
        if (below.empty()) {
            listedBelow_.remove(facts.key());
            continue;
        }
        if (listedBelow_.size() >= maxKeptElements)
            listedBelow_.clear();
        listedBelow_.insert(facts.key(), std::move(below));
    }
    wentBelow_.clear();
}

void AtspiReadAhead::noteListedEmpty(AtspiAccessible* object) {
    if (listedEmpty_.size() >= maxKeptElements)
        listedEmpty_.clear();
    listedEmpty_.insert(keyOf(object));
}

bool AtspiReadAhead::mayBeShownButton(AtspiAccessible* object) const {
    const AtspiElementKey& key = keyOf(object);
    if (!viewClasses_.contains(key) || !mayBeButton(object))
        return false;
    // One hidden when last asked is not read as shown: it takes no first step.
    const auto kept = states_.constFind(key);
    return kept == states_.constEnd() || kept->first;
}

void AtspiReadAhead::noteButtonsAmong(const AtspiElementKey& parent,
                                      const std::vector<AtspiAccessible*>& children) {
    const bool buttons = std::any_of(children.begin(), children.end(),
                                     [this](AtspiAccessible* child) { return mayBeShownButton(child); });
    if (!buttons) {
        parentsOfButtons_.remove(parent);
        return;
    }
    if (parentsOfButtons_.size() >= maxKeptElements)
        parentsOfButtons_.clear();
    parentsOfButtons_.insert(parent);
}

bool AtspiReadAhead::takeShown(const AtspiBatch& batch, const ShownAmong& among) {
    // Of the parent's children, the shown ones: as the list of its children, or to tell which of the given
    // ones are shown.
    const bool listing = among.children.empty();
    const QByteArray bus = busNameOf(among.parent);
    std::optional<std::vector<AtspiAccessible*>> listed;
    std::optional<QSet<QByteArray>> shown;
    if (listing)
        listed = atspiChildrenOf(batch.reply(among.shown), bus.constData());
    else
        shown = pathsFrom(batch.reply(among.shown));
    if (!listed && !shown)
        return noteCollectionRefusal(batch, among);
    answersCollection_.insert(bus, true);
    const std::optional<QSet<QByteArray>> withPopup =
        among.withPopup >= 0 ? pathsFrom(batch.reply(among.withPopup)) : std::nullopt;
    for (AtspiAccessible* child : listing ? *listed : among.children) {
        const char* path = ATSPI_OBJECT(child)->path;
        if (!path)
            continue;
        const QByteArray key = QByteArray::fromRawData(path, qsizetype(std::strlen(path)));
        AtspiReadFacts& facts = entry(child);
        // A defunct element has no state but that one: it is among neither, and hidden.
        facts.shown = listing || shown->contains(key);
        facts.defunct = false;
        if (withPopup)
            facts.hasPopup = withPopup->contains(key);
        keepState(child, *facts.shown, false);
    }
    if (!listing)
        return true;
    if (listed->empty())
        noteListedEmpty(among.parent);
    AtspiReadFacts& facts = entry(among.parent);
    setChildren(facts, std::move(listed));
    facts.childrenShownOnly = true;
    shownOnlyListed_.push_back(keyOf(among.parent));
    return true;
}

bool AtspiReadAhead::noteCollectionRefusal(const AtspiBatch& batch, const ShownAmong& among) {
    // A program whose element refuses the collection interface while it answers for its role has none: it is
    // asked child by child, from now on and once more now. The refusal alone does not tell: Qt's programs
    // answer that the object is unknown, as Chromium does for an element gone meanwhile, which changes
    // nothing. One that answered once has it.
    if (!batch.refused(among.shown) || !batch.reply(among.present))
        return true; // unanswered, or gone: nothing more to ask
    answersCollection_.insert(busNameOf(among.parent), false);
    return false;
}

void AtspiReadAhead::readTextsAhead(const std::vector<AtspiAccessible*>& objects, double timeout) {
    if (!enabled_ || objects.empty())
        return;
    dropIfStale();
    Asked asked;
    AtspiBatch batch(timeout);
    for (AtspiAccessible* object : objects) {
        if (!object || isApplication(object))
            continue;
        if (const auto known = facts_.constFind(keyOf(object));
            known != facts_.constEnd() && known->name && known->description)
            continue;
        if (takeKeptTexts(object))
            continue;
        asked.texts.emplace_back(object,
                                 batch.add(object, propertiesInterface, "GetAll", accessibleInterface));
    }
    if (!asked.empty())
        awaitAndTake(batch, asked);
}

void AtspiReadAhead::readWindowsAhead(const std::vector<AtspiAccessible*>& windows, double timeout) {
    if (!enabled_ || windows.empty())
        return;
    dropIfStale();
    Asked asked;
    AtspiBatch batch(timeout);
    for (AtspiAccessible* window : windows) {
        if (!window || isApplication(window))
            continue;
        if (const auto known = facts_.constFind(keyOf(window)); known != facts_.constEnd() && known->extents)
            continue;
        WindowAsked one{window};
        one.properties = batch.add(window, propertiesInterface, "GetAll", accessibleInterface);
        one.extents =
            batch.add(window, componentInterface, "GetExtents", dbus_uint32_t(ATSPI_COORD_TYPE_SCREEN));
        if (!(window->cached_properties & ATSPI_CACHE_ROLE))
            one.role = batch.add(window, accessibleInterface, "GetRole");
        if (!(window->cached_properties & ATSPI_CACHE_STATES))
            one.states = batch.add(window, accessibleInterface, "GetState");
        asked.windows.push_back(one);
    }
    if (!asked.empty())
        awaitAndTake(batch, asked);
}

void AtspiReadAhead::takeWindow(const AtspiBatch& batch, const WindowAsked& asked) {
    AtspiReadFacts& facts = entry(asked.object);
    fillProperties(facts, batch.reply(asked.properties));
    facts.extents = extentsFrom(batch.reply(asked.extents));
    if (asked.role >= 0)
        facts.role = roleFrom(batch.reply(asked.role));
    if (asked.states >= 0)
        fillStates(facts, batch.reply(asked.states));
}

} // namespace host
