#pragma once

#include <QHash>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

using AtspiAccessible = struct _AtspiAccessible;
using DBusConnection = struct DBusConnection;

namespace host {

class Timer;

// Whether each program on the accessibility bus answers, learnt without holding the thread and without piling
// requests on a program that reads none.
//
// A program that let a call's time-out pass is taken as not answering until it answers again: each call made
// of it meanwhile fails at once (a turn that reads dozens of its elements would otherwise wait the time-out
// once for each, holding every link and client meanwhile).
//
// Whoever waits for a program to answer shares one request with every other waiter on it. A stopped program
// reads nothing, so every request sent to it stays in the socket between the two, and once that is full
// libdbus waits without a bound for room to write the next one, holding the thread with it. The one request
// is awaited far longer than any waiter (each hears "not answering" at its own time-out meanwhile), so that
// its answer tells when the program answers again; one given up unanswered (by libdbus or the bus) is sent
// anew, a few hundred bytes a minute to a program stopped for good.
class AtspiAnswerProbe {
public:
    AtspiAnswerProbe();
    ~AtspiAnswerProbe();
    AtspiAnswerProbe(const AtspiAnswerProbe&) = delete;
    AtspiAnswerProbe& operator=(const AtspiAnswerProbe&) = delete;

    bool isSilent(qint32 pid) const;
    // `asked`, an element of the program `pid`, let a call's time-out pass: the program is taken as not
    // answering until it answers a request sent from now on.
    void noteSilent(qint32 pid, const std::shared_ptr<AtspiAccessible>& asked);
    // Tells `then` once, on the main queue: true once the program answers a request sent after this call (or
    // where it cannot be asked at all: the calls made of it find out for themselves), false when `timeout`
    // passes first, and the program is then taken as not answering.
    void whenAnswering(qint32 pid, const std::shared_ptr<AtspiAccessible>& asked, double timeout,
                       std::function<void(bool)> then);

private:
    struct Waiter {
        quint64 id = 0;
        std::function<void(bool)> then;
        std::shared_ptr<Timer> timeout;
    };
    struct Program {
        std::shared_ptr<AtspiAccessible> asked; // the element the request asks
        std::optional<quint64> outstanding;     // the number of the request awaiting its answer
        std::vector<Waiter> told;               // waiting since before that request: its answer tells them
        std::vector<Waiter> next; // came after it was sent: the next request's answer tells them
        // Taken as not answering: the number of the last request sent by then. Only an answer to a later one
        // shows that the program answers again; one sent before tells of earlier, when it still did.
        std::optional<quint64> silentAfter;
    };

    // Sends the program a request unless one is outstanding; false where it cannot be sent.
    bool ask(qint32 pid, Program& program);
    void heard(qint32 pid, quint64 request, bool answering);
    void askAgain(qint32 pid, quint64 request);
    void timedOut(qint32 pid, quint64 waiter);
    static void tell(std::vector<Waiter>& waiters, bool answering);

    QHash<qint32, Program> programs_;
    quint64 requestsSent_ = 0;
    quint64 waitersSeen_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true); // for answers and time-outs past the end
};

// Whether writing to `connection` would have to wait: it holds requests not yet written, and its socket takes
// nothing now. libdbus flushes a connection without a bound before every blocking call, so a call on such a
// connection would hold the thread until the program at the other end reads again.
bool atspiWriteWouldBlock(DBusConnection* connection);

} // namespace host
