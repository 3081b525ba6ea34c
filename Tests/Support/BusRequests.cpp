#include "Support/BusRequests.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <atomic>
#include <dlfcn.h>
#include <thread>

struct DBusConnection;
struct DBusError;
struct DBusMessage;
struct DBusPendingCall;
extern "C" unsigned dbus_pending_call_get_completed(DBusPendingCall* pending);
extern "C" DBusPendingCall* dbus_pending_call_ref(DBusPendingCall* pending);
extern "C" void dbus_pending_call_unref(DBusPendingCall* pending);
extern "C" const char* dbus_message_get_member(DBusMessage* message);

namespace {

std::atomic<bool> countingTrips{false};
std::thread::id tripsThread;
int roundTrips = 0;
int requests = 0;                       // of this thread's, each on its own
DBusPendingCall* lastRequest = nullptr; // a reference of the count's own
thread_local bool insideBlockingCall = false;
std::atomic<const std::vector<const char*>*> countedMembers{nullptr};
std::atomic<int> countedRequests{0};

bool countsTrips() {
    return countingTrips && std::this_thread::get_id() == tripsThread;
}

// Counts this thread's round trips and requests while `work` runs.
void countWhile(const std::function<void()>& work) {
    roundTrips = 0;
    requests = 0;
    tripsThread = std::this_thread::get_id();
    countingTrips = true;
    work();
    countingTrips = false;
    if (lastRequest)
        dbus_pending_call_unref(lastRequest);
    lastRequest = nullptr;
}

} // namespace

namespace test {

int roundTripsWhile(const std::function<void()>& work) {
    countWhile(work);
    return roundTrips;
}

int requestsWhile(const std::function<void()>& work) {
    countWhile(work);
    return requests;
}

int requestsWhile(const char* member, const std::function<void()>& work) {
    return requestsWhile(std::vector<const char*>{member}, work);
}

int requestsWhile(const std::vector<const char*>& members, const std::function<void()>& work) {
    countedRequests = 0;
    countedMembers = &members;
    work();
    countedMembers = nullptr;
    return countedRequests;
}

} // namespace test

extern "C" unsigned dbus_connection_send_with_reply(DBusConnection* connection, DBusMessage* message,
                                                    DBusPendingCall** pending, int timeout) {
    using Send = unsigned (*)(DBusConnection*, DBusMessage*, DBusPendingCall**, int);
    static const auto send = reinterpret_cast<Send>(dlsym(RTLD_NEXT, "dbus_connection_send_with_reply"));
    if (const std::vector<const char*>* members = countedMembers;
        members && dbus_message_get_member(message) &&
        std::any_of(members->begin(), members->end(), [&](const char* member) {
            return std::strcmp(dbus_message_get_member(message), member) == 0;
        }))
        ++countedRequests;
    const unsigned sent = send(connection, message, pending, timeout);
    if (countsTrips() && !insideBlockingCall && sent)
        ++requests;
    if (countsTrips() && !insideBlockingCall && sent && pending && *pending) {
        if (!lastRequest || dbus_pending_call_get_completed(lastRequest))
            ++roundTrips;
        if (lastRequest)
            dbus_pending_call_unref(lastRequest);
        lastRequest = dbus_pending_call_ref(*pending);
    }
    return sent;
}

extern "C" DBusMessage* dbus_connection_send_with_reply_and_block(DBusConnection* connection,
                                                                  DBusMessage* message, int timeout,
                                                                  DBusError* error) {
    using Call = DBusMessage* (*)(DBusConnection*, DBusMessage*, int, DBusError*);
    static const auto call =
        reinterpret_cast<Call>(dlsym(RTLD_NEXT, "dbus_connection_send_with_reply_and_block"));
    if (countsTrips()) {
        ++roundTrips;
        ++requests;
    }
    insideBlockingCall = true;
    DBusMessage* reply = call(connection, message, timeout, error);
    insideBlockingCall = false;
    return reply;
}
