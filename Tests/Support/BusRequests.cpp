/*
 * Counts the D-Bus requests and round trips a test causes by defining libdbus's send, pop and
 * blocking-call functions in this program, so calls into libdbus reach these first. Each one looks
 * up the next definition with dlsym(RTLD_NEXT), counts, and forwards the call. The entry points in
 * test reset the shared counters, run the work and read the counters back. Trip and request
 * counting is limited to the thread that called roundTripsWhile or requestsWhile(work), and only
 * while that call runs. Member counting covers every thread for as long as requestsWhile(members,
 * work) runs. A request adds a round trip only when the request sent before it already has its
 * answer.
 */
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
extern "C" int dbus_message_get_type(DBusMessage* message);
extern "C" unsigned dbus_message_get_no_reply(DBusMessage* message);

namespace {

// This flag is atomic because any sending thread reads it. The counters below are touched only on
// tripsThread, because every change to them is behind countsTrips().
std::atomic<bool> countingTrips{false};
std::thread::id tripsThread;
int roundTrips = 0;
int requests = 0;                       // of this thread's, each on its own
DBusPendingCall* lastRequest = nullptr; // a reference of the count's own
// Whether an answer was taken off a connection since the last request sent without a pending call (the
// host's own connections, which it reads itself).
bool lastSentAnswered = true;
// Whether the newest counted request went out through dbus_connection_send rather than with a
// pending call. It picks whether lastSentAnswered or lastRequest tells if that request was
// answered.
bool lastSentPlain = false;
// Set around a blocking call, which is already counted as one request and one trip, so any send
// made on this thread while it runs is not counted again.
thread_local bool insideBlockingCall = false;
// Points at the caller's list only while requestsWhile(members, work) runs. Null turns member
// counting off.
std::atomic<const std::vector<const char*>*> countedMembers{nullptr};
std::atomic<int> countedRequests{0};

bool countsTrips() {
    return countingTrips && std::this_thread::get_id() == tripsThread;
}

// Counts this thread's round trips and requests while `work` runs.
void countWhile(const std::function<void()>& work) {
    roundTrips = 0;
    requests = 0;
    lastSentAnswered = true;
    lastSentPlain = false;
    tripsThread = std::this_thread::get_id();
    countingTrips = true;
    work();
    countingTrips = false;
    // lastRequest holds its own reference so its completion can still be asked after libatspi and
    // libdbus drop theirs. It is released here so no reference outlives the count.
    if (lastRequest)
        dbus_pending_call_unref(lastRequest);
    lastRequest = nullptr;
}

void countMember(DBusMessage* message) {
    const std::vector<const char*>* members = countedMembers;
    const char* member = dbus_message_get_member(message);
    if (members && member && std::any_of(members->begin(), members->end(), [&](const char* counted) {
            return std::strcmp(member, counted) == 0;
        }))
        ++countedRequests;
}

// Whether the request sent before the one being sent has its answer: else the two travel together.
bool lastRequestAnswered() {
    // For example, A is sent with a pending call and is trip 1. B, sent before A completes, finds
    // A waiting and adds no trip. C, sent after B completes, is trip 2. Only the one request just
    // before is looked at.
    if (lastSentPlain)
        return lastSentAnswered;
    return !lastRequest || dbus_pending_call_get_completed(lastRequest);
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
    // Member counts are taken on every thread and apart from the trip counters, so this can wrap,
    // or be wrapped by, roundTripsWhile.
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
    // Resolved once, on the first call, to the next definition after this one in lookup order,
    // which is libdbus's own.
    static const auto send = reinterpret_cast<Send>(dlsym(RTLD_NEXT, "dbus_connection_send_with_reply"));
    countMember(message);
    const unsigned sent = send(connection, message, pending, timeout);
    if (countsTrips() && !insideBlockingCall && sent)
        ++requests;
    // Only a send that succeeded and produced a pending call can later be asked whether its answer
    // came, so only such a send becomes lastRequest.
    if (countsTrips() && !insideBlockingCall && sent && pending && *pending) {
        if (lastRequestAnswered())
            ++roundTrips;
        if (lastRequest)
            dbus_pending_call_unref(lastRequest);
        lastRequest = dbus_pending_call_ref(*pending);
        lastSentPlain = false;
    }
    return sent;
}

// Requests whose answers the host reads off a connection of its own.
extern "C" unsigned dbus_connection_send(DBusConnection* connection, DBusMessage* message, unsigned* serial) {
    using Send = unsigned (*)(DBusConnection*, DBusMessage*, unsigned*);
    static const auto send = reinterpret_cast<Send>(dlsym(RTLD_NEXT, "dbus_connection_send"));
    const bool request =
        dbus_message_get_type(message) == 1 /* a method call */ && !dbus_message_get_no_reply(message);
    if (request)
        countMember(message);
    const unsigned sent = send(connection, message, serial);
    // A plain send's answer is seen through dbus_connection_pop_message, which sets
    // lastSentAnswered back to true when any reply or error is taken off.
    if (request && countsTrips() && !insideBlockingCall && sent) {
        ++requests;
        if (lastRequestAnswered())
            ++roundTrips;
        lastSentPlain = true;
        lastSentAnswered = false;
    }
    return sent;
}

extern "C" DBusMessage* dbus_connection_pop_message(DBusConnection* connection) {
    using Pop = DBusMessage* (*)(DBusConnection*);
    static const auto pop = reinterpret_cast<Pop>(dlsym(RTLD_NEXT, "dbus_connection_pop_message"));
    DBusMessage* message = pop(connection);
    // A method's answer or error.
    if (message && countsTrips() &&
        (dbus_message_get_type(message) == 2 || dbus_message_get_type(message) == 3))
        lastSentAnswered = true;
    return message;
}

extern "C" DBusMessage* dbus_connection_send_with_reply_and_block(DBusConnection* connection,
                                                                  DBusMessage* message, int timeout,
                                                                  DBusError* error) {
    using Call = DBusMessage* (*)(DBusConnection*, DBusMessage*, int, DBusError*);
    static const auto call =
        reinterpret_cast<Call>(dlsym(RTLD_NEXT, "dbus_connection_send_with_reply_and_block"));
    // Counted as one request and one trip of its own, since the call returns only once its answer
    // is in.
    if (countsTrips()) {
        ++roundTrips;
        ++requests;
    }
    insideBlockingCall = true;
    DBusMessage* reply = call(connection, message, timeout, error);
    insideBlockingCall = false;
    return reply;
}
