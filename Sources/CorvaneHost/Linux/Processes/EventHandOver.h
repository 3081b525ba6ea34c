#pragma once

// The sending end of the event sockets, in plain C++ as the wire format is: the desktop's hand-off program
// and EventDelivery both hand events over this way, so both count a hand-over as done only when the listener
// said it handled it, and both hand it over again when the listener may have ended first.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace host::wire {

enum class HandOverResult {
    handled,      // the listener answered: it handled the events (or could not read the line)
    unanswered,   // the connection is still open after the wait: a busy listener that will handle them
    notListening, // no one took the connection
    dropped,      // the listener closed the connection without an answer, as one that ended does
};

// A busy program answers late, not never: a hand-over still open after this long counts as taken, since
// handing it over again would open its links twice.
inline constexpr int kAnswerPatienceMs = 10000;

// How often a started program's socket is looked at while nothing listens there yet.
inline constexpr std::chrono::milliseconds kStartPoll = std::chrono::milliseconds(20);

// How long a started program may take to listen: each start has its own, and the time a sender spends
// connected to a listener that then closed without an answer (it ended, or is ending) is not counted in it.
inline constexpr std::chrono::milliseconds kStartPatience = std::chrono::seconds(15);

// Whether the events reached a listener that handles them: a hand-over that did not must go again.
inline bool taken(HandOverResult result) {
    return result == HandOverResult::handled || result == HandOverResult::unanswered;
}

// A hand-over in two steps, for a sender that writes its line at once and waits for the answer later: once
// the line is written whole, the system keeps it for the listener (also for one that is stopped, or that
// reads it after this sender ended), and only the answer is still to come.
class PendingAnswer {
public:
    // Connects to the listener at `socketPath` and writes `line` (ending in a newline) whole.
    static PendingAnswer writeLine(const std::string& socketPath, std::string_view line);
    ~PendingAnswer();
    PendingAnswer(PendingAnswer&& other) noexcept;
    PendingAnswer& operator=(PendingAnswer&&) = delete;
    PendingAnswer(const PendingAnswer&) = delete;
    PendingAnswer& operator=(const PendingAnswer&) = delete;

    // How the hand-over went: where the line was written, the listener's answer waited for up to
    // `answerTimeoutMs`; a wait that `givesUp` (when given, asked a few times a second) ends counts as
    // unanswered. At most once.
    HandOverResult await(int answerTimeoutMs = kAnswerPatienceMs, const std::function<bool()>& givesUp = {});

private:
    PendingAnswer(int fd, std::optional<HandOverResult> failure)
        : fd_(fd)
        , failure_(failure) {}
    int fd_;                                // the connection, while the answer is still to come
    std::optional<HandOverResult> failure_; // why the line was not written: none once it was
};

// Writes `line` (ending in a newline) to the socket at `socketPath` and waits up to `answerTimeoutMs` for
// the listener's answer; a wait that `givesUp` (when given, asked a few times a second) ends counts as
// unanswered.
HandOverResult handOver(const std::string& socketPath, std::string_view line,
                        int answerTimeoutMs = kAnswerPatienceMs, const std::function<bool()>& givesUp = {});

// After `program` was started with the events of `line` in its environment: hands `line` over its socket
// once it listens. The events carry a delivery mark, so the program that already handled them from its
// environment only answers; one that ended before handling them (or a copy that followed it) handles them
// now. `startAgain` starts the program once more with the same events and gives its pid, 0 when it could not;
// it is called only when the program ended and nothing listens, and may be empty when a program that never
// listened cannot be told from one that never will. Bounded in time (`startPatience` a start), in starts and
// in listeners that close without an answer, and ends early once `givesUp` (when given) says so; true once a
// listener took the line.
bool confirmStart(const std::string& socketPath, std::string_view line, pid_t program,
                  const std::function<pid_t()>& startAgain, const std::function<bool()>& givesUp = {},
                  std::chrono::milliseconds startPatience = kStartPatience);

enum class StartConfirmation {
    taken,   // a listener took the line
    ended,   // the program ended, and nothing listened, before any took it
    unheard, // nothing took it within the patience (or before `givesUp` said so) while the program ran on
};

// As confirmStart, for a program that is not started again, and saying how it went, looking at its socket
// every `poll`: `endsWithin` tells whether the program has ended, waiting up to the time it is given for its
// end (it is asked only while nothing listens), so that a program that ends without listening is known to
// have done so as it ends, not at the next look.
StartConfirmation confirmStartOnce(const std::string& socketPath, std::string_view line,
                                   const std::function<bool(std::chrono::milliseconds)>& endsWithin,
                                   const std::function<bool()>& givesUp = {},
                                   std::chrono::milliseconds poll = kStartPoll);

} // namespace host::wire
