/*
 * Repeatedly checks a condition on the main queue until it holds or a deadline passes, then
 * reports the outcome once. Both entry points build one shared Poll through start, which calls
 * look; look optionally waits for the program to answer, and lookNow checks `reached`, then either
 * schedules the next look or hands the result to `done`.
 */
#include "CorvaneHelper/WindowTracking/Polling.h"

#include "CorvaneHost/MainQueue.h"
#include "CorvaneHost/Services.h"

#include <QDateTime>
#include <memory>

namespace Polling {

namespace {

// State of one poll; without `program` each look checks at once instead of waiting for an answer.
struct Poll {
    std::optional<host::AXElement> program;
    QDateTime deadline;
    double interval = 0;
    std::function<bool()> reached;
    std::function<void(bool)> done;
};

void lookNow(const std::shared_ptr<Poll>& poll);

void look(const std::shared_ptr<Poll>& poll) {
    if (!poll->program)
        return lookNow(poll);
    host::accessibility().whenAnswering(*poll->program, [poll](bool) { lookNow(poll); });
}

void lookNow(const std::shared_ptr<Poll>& poll) {
    const bool reached = poll->reached();
    // `reached` is asked before the deadline is compared, so a look past the deadline still
    // reports true when it succeeds.
    if (!reached && host::clock().now() < poll->deadline) {
        // The poll never holds itself: this scheduled look is all that keeps it.
        host::mainQueue().schedule(poll->interval, [next = poll] { look(next); });
        return;
    }
    // Letting the poll go may destroy what `done` captured: take it out first.
    auto done = std::move(poll->done);
    poll->reached = nullptr;
    done(reached);
}

void start(std::optional<host::AXElement> program, double budget, double interval,
           std::function<bool()> reached, std::function<void(bool)> done) {
    auto poll = std::make_shared<Poll>();
    poll->program = std::move(program);
    // Budget is in seconds and becomes milliseconds: 1.5 gives 1500, and anything below a
    // millisecond is dropped.
    poll->deadline = host::clock().now().addMSecs(qint64(budget * 1000));
    poll->interval = interval;
    poll->reached = std::move(reached);
    poll->done = std::move(done);
    look(poll);
}

} // namespace

void until(double budget, double interval, std::function<bool()> reached, std::function<void(bool)> done) {
    start(std::nullopt, budget, interval, std::move(reached), std::move(done));
}

void untilAnswered(const host::AXElement& program, double budget, double interval,
                   std::function<bool()> reached, std::function<void(bool)> done) {
    start(program, budget, interval, std::move(reached), std::move(done));
}

} // namespace Polling
