#include "CorvaneHost/Linux/Accessibility/AtspiAnswerProbe.h"

#include "CorvaneHost/Linux/Accessibility/AtspiBatch.h"
#include "CorvaneHost/Linux/Accessibility/AtspiReadAhead.h"
#include "CorvaneHost/Linux/Accessibility/LibatspiAllocations.h"
#include "CorvaneHost/MainQueue.h"
#include "CorvaneHost/Services.h"

#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <poll.h>

#include <cstring>
#include <iterator>
#include <utility>

namespace host {
namespace {

// What became of a request: the program answered it (with an error of its own too), the bus daemon gave up
// waiting for the program (its own time-out, five minutes on the accessibility bus), or the program is gone
// (its connection closed, its name no longer on the bus).
enum class Outcome { answered, givenUp, gone };

Outcome outcomeOf(DBusMessage* reply) {
    if (!reply)
        return Outcome::gone;
    if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN)
        return Outcome::answered;
    if (dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_ERROR)
        return Outcome::gone;
    const char* name = dbus_message_get_error_name(reply);
    const auto is = [name](const char* error) { return name && std::strcmp(name, error) == 0; };
    if (is(DBUS_ERROR_NO_REPLY) || is(DBUS_ERROR_TIMEOUT) || is(DBUS_ERROR_TIMED_OUT) ||
        is(DBUS_ERROR_NO_MEMORY))
        return Outcome::givenUp;
    if (is(DBUS_ERROR_DISCONNECTED) || is(DBUS_ERROR_SERVICE_UNKNOWN) || is(DBUS_ERROR_NAME_HAS_NO_OWNER))
        return Outcome::gone;
    return Outcome::answered;
}

// The outcome of one request, handed on to the main queue: libdbus completes it when the main loop reads the
// connection (or libatspi does, inside a call of ours), which may be while an event is dispatched, where no
// call may be made. Heard exactly once: a request dropped unanswered (its connection freed with the program
// gone) counts as gone, or whoever waits on it would wait for good.
struct PendingAnswer {
    std::function<void(Outcome)> then;

    void tell(Outcome outcome) {
        if (then)
            mainQueue().async([then = std::exchange(then, {}), outcome] { then(outcome); });
    }
    static void answered(DBusPendingCall* pending, void* data) {
        [[maybe_unused]] const OwnAllocations ours; // also when completed inside a call into libatspi
        DBusMessage* reply = dbus_pending_call_steal_reply(pending);
        const Outcome outcome = outcomeOf(reply);
        if (reply)
            dbus_message_unref(reply);
        static_cast<PendingAnswer*>(data)->tell(outcome);
    }
    static void free(void* data) {
        auto* wait = static_cast<PendingAnswer*>(data);
        wait->tell(Outcome::gone);
        delete wait;
    }
};

// How long one request is awaited before it is sent anew: a request lost on the way would otherwise leave
// the program taken as not answering for good.
constexpr int requestPatienceMs = 30'000;

// Sends `object`'s program the request of least work that its accessibility thread must answer (the object's
// role), its answer awaited by the main loop; false where it could not be sent. What the socket does not take
// at once is written by the main loop as it does.
bool sendRoleRequest(AtspiAccessible* object, std::function<void(Outcome)>& then) {
    DBusConnection* connection = atspiConnectionTo(object);
    const AtspiObject* self = ATSPI_OBJECT(object);
    if (!connection || !self->app->bus_name || !self->path)
        return false;
    DBusMessage* request =
        dbus_message_new_method_call(self->app->bus_name, self->path, "org.a11y.atspi.Accessible", "GetRole");
    if (!request)
        return false;
    DBusPendingCall* pending = nullptr;
    const bool sent = dbus_connection_send_with_reply(connection, request, &pending, requestPatienceMs);
    dbus_message_unref(request);
    if (!sent || !pending)
        return false;
    auto* wait = new PendingAnswer{std::move(then)};
    if (!dbus_pending_call_set_notify(pending, &PendingAnswer::answered, wait, &PendingAnswer::free)) {
        then = std::move(wait->then); // refused without taking the data
        delete wait;
        dbus_pending_call_cancel(pending);
        dbus_pending_call_unref(pending);
        return false;
    }
    dbus_pending_call_unref(pending);
    return true;
}

} // namespace

AtspiAnswerProbe::AtspiAnswerProbe() = default;

// Whoever still waits hears that nothing answers: a run or a pass waiting on it would otherwise wait for
// good.
AtspiAnswerProbe::~AtspiAnswerProbe() {
    for (Program& program : programs_)
        for (std::vector<Waiter>* waiters : {&program.told, &program.next})
            for (Waiter& waiter : *waiters) {
                waiter.timeout->cancel();
                mainQueue().async([then = std::move(waiter.then)] { then(false); });
            }
}

bool AtspiAnswerProbe::isSilent(qint32 pid) const {
    const auto program = programs_.constFind(pid);
    return program != programs_.constEnd() && program->silentAfter.has_value();
}

void AtspiAnswerProbe::noteSilent(qint32 pid, const std::shared_ptr<AtspiAccessible>& asked) {
    if (!asked || isSilent(pid))
        return;
    Program& program = programs_[pid];
    program.silentAfter = requestsSent_;
    program.asked = asked;
    if (!ask(pid, program))
        program.silentAfter
            .reset(); // where it cannot even be asked, the calls made of it find out for themselves
}

void AtspiAnswerProbe::whenAnswering(qint32 pid, const std::shared_ptr<AtspiAccessible>& asked,
                                     double timeout, std::function<void(bool)> then) {
    Program& program = programs_[pid];
    program.asked = asked;
    const quint64 id = ++waitersSeen_;
    std::shared_ptr<Timer> timer =
        mainQueue().schedule(timeout, [this, alive = std::weak_ptr<bool>(alive_), pid, id] {
            if (!alive.expired())
                timedOut(pid, id);
        });
    if (program.outstanding) {
        program.next.push_back({id, std::move(then), std::move(timer)});
        return;
    }
    if (!ask(pid, program)) {
        timer->cancel();
        program.silentAfter.reset();
        mainQueue().async([then = std::move(then)] { then(true); });
        return;
    }
    program.told.push_back({id, std::move(then), std::move(timer)});
}

bool AtspiAnswerProbe::ask(qint32 pid, Program& program) {
    if (program.outstanding)
        return true;
    if (!program.asked)
        return false;
    const quint64 request = ++requestsSent_;
    std::function<void(Outcome)> heard = [this, alive = std::weak_ptr<bool>(alive_), pid,
                                          request](Outcome outcome) {
        if (alive.expired())
            return;
        if (outcome == Outcome::givenUp)
            askAgain(pid, request);
        else
            this->heard(pid, request, outcome == Outcome::answered);
    };
    if (!sendRoleRequest(program.asked.get(), heard))
        return false;
    program.outstanding = request;
    return true;
}

void AtspiAnswerProbe::askAgain(qint32 pid, quint64 request) {
    const auto program = programs_.find(pid);
    if (program == programs_.end() || program->outstanding != request)
        return;
    // The bus gave up on the program, which has told nothing: the waiters keep waiting, each for its own
    // time-out, on a request sent after all of them.
    program->outstanding.reset();
    std::move(program->next.begin(), program->next.end(), std::back_inserter(program->told));
    program->next.clear();
    if (!ask(pid, *program)) {
        program->silentAfter.reset();
        std::vector<Waiter> unasked = std::exchange(program->told, {});
        tell(unasked, true);
    }
}

void AtspiAnswerProbe::heard(qint32 pid, quint64 request, bool answering) {
    const auto program = programs_.find(pid);
    if (program == programs_.end() || program->outstanding != request)
        return;
    program->outstanding.reset();
    std::vector<Waiter> told = std::exchange(program->told, std::exchange(program->next, {}));
    // Those who came while the request was out are told by the next one.
    std::vector<Waiter> unasked;
    if (!answering) {
        // The program's connection went, or its name left the bus: its calls find out for themselves.
        program->silentAfter.reset();
        unasked = std::exchange(program->told, {});
    } else {
        if (program->silentAfter && request > *program->silentAfter)
            program->silentAfter.reset();
        if ((program->silentAfter || !program->told.empty()) && !ask(pid, *program)) {
            program->silentAfter.reset();
            unasked = std::exchange(program->told, {});
        }
    }
    // Told last: a waiter may ask again at once.
    tell(told, answering);
    tell(unasked, answering);
}

void AtspiAnswerProbe::timedOut(qint32 pid, quint64 waiter) {
    const auto found = programs_.find(pid);
    if (found == programs_.end())
        return;
    for (std::vector<Waiter>* waiters : {&found->told, &found->next})
        for (auto it = waiters->begin(); it != waiters->end(); ++it)
            if (it->id == waiter) {
                std::function<void(bool)> then = std::move(it->then);
                waiters->erase(it);
                noteSilent(pid, found->asked);
                then(false);
                return;
            }
}

void AtspiAnswerProbe::tell(std::vector<Waiter>& waiters, bool answering) {
    for (Waiter& waiter : std::exchange(waiters, {})) {
        waiter.timeout->cancel();
        waiter.then(answering);
    }
}

bool atspiWriteWouldBlock(DBusConnection* connection) {
    if (!connection || !dbus_connection_has_messages_to_send(connection))
        return false;
    int socket = -1;
    if (!dbus_connection_get_socket(connection, &socket))
        return false;
    pollfd writable{socket, POLLOUT, 0};
    return ::poll(&writable, 1, 0) == 0;
}

} // namespace host
