#include "CorvaneHost/Linux/Processes/EventHandOver.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace host::wire {
namespace {

// A listener with a full backlog makes connect wait; it waits no longer than this.
constexpr int kConnectTimeoutSeconds = 2;
// A program killed as often as it is started is not started without end, nor waited for without end when
// its listeners close the connection unanswered.
constexpr int kMaxStarts = 4;
// How often a wait for an answer asks whether it should give up.
constexpr int kGiveUpPollMs = 100;

class Descriptor {
public:
    explicit Descriptor(int fd)
        : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool connectTo(int fd, const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const timeval timeout{kConnectTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool sendAll(int fd, std::string_view line) {
    for (std::size_t sent = 0; sent < line.size();) {
        const ssize_t count = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        sent += std::size_t(count);
    }
    return true;
}

// Any line the listener writes is its answer; the connection closing first means it gave none.
HandOverResult awaitAnswer(int fd, int timeoutMs, const std::function<bool()>& givesUp) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || (givesUp && givesUp()))
            return HandOverResult::unanswered;
        pollfd ready{fd, POLLIN, 0};
        const int polled =
            ::poll(&ready, 1, givesUp ? std::min(int(left.count()), kGiveUpPollMs) : int(left.count()));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled == 0)
            continue; // the deadline is looked at above
        if (polled < 0)
            return HandOverResult::dropped;
        char byte = 0;
        const ssize_t count = ::recv(fd, &byte, 1, 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return HandOverResult::dropped;
        if (byte == '\n')
            return HandOverResult::handled;
    }
}

bool hasEnded(pid_t pid) {
    // Our own child stays a zombie until reaped, and a zombie still takes signals. It is looked at, not
    // reaped: the helper's reaper waits for it, and reads how it ended.
    siginfo_t info{};
    if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
        return true;
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

} // namespace

PendingAnswer PendingAnswer::writeLine(const std::string& socketPath, std::string_view line) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {-1, HandOverResult::notListening};
    PendingAnswer pending(fd, std::nullopt);
    if (!connectTo(fd, socketPath))
        pending.failure_ = HandOverResult::notListening;
    else if (!sendAll(fd, line))
        pending.failure_ = HandOverResult::dropped;
    return pending;
}

PendingAnswer::PendingAnswer(PendingAnswer&& other) noexcept
    : fd_(std::exchange(other.fd_, -1))
    , failure_(other.failure_) {}

PendingAnswer::~PendingAnswer() {
    if (fd_ >= 0)
        ::close(fd_);
}

HandOverResult PendingAnswer::await(int answerTimeoutMs, const std::function<bool()>& givesUp) {
    if (failure_)
        return *failure_;
    const Descriptor socket(std::exchange(fd_, -1));
    if (socket.get() < 0)
        return HandOverResult::dropped; // its answer was waited for before
    return awaitAnswer(socket.get(), answerTimeoutMs, givesUp);
}

HandOverResult handOver(const std::string& socketPath, std::string_view line, int answerTimeoutMs,
                        const std::function<bool()>& givesUp) {
    return PendingAnswer::writeLine(socketPath, line).await(answerTimeoutMs, givesUp);
}

namespace {

// Hands `line` over once something listens at `socketPath`, within `patience`, looking every `poll`; while
// nothing listens, the program's end ends the wait between two looks. A listener that took the line and
// closed without an answer ended, or is ending (killed while it held the answer back for a stopped program):
// the time spent waiting for its answer is not counted, so that the copy that follows it still has the whole
// patience; only `forgivenDrops` such waits are, in all.
StartConfirmation awaitListener(const std::string& socketPath, std::string_view line,
                                const std::function<bool(std::chrono::milliseconds)>& endsWithin,
                                const std::function<bool()>& givesUp, std::chrono::milliseconds patience,
                                std::chrono::milliseconds poll, int& forgivenDrops) {
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline && !(givesUp && givesUp())) {
        const auto began = std::chrono::steady_clock::now();
        const HandOverResult result = handOver(socketPath, line);
        if (taken(result))
            return StartConfirmation::taken;
        if (result == HandOverResult::notListening) {
            if (!endsWithin(poll))
                continue;
            // The program proper may have begun to listen while its launcher ended: it is looked at once
            // more, and only a socket that nobody listens at then makes the start one that ended.
            const HandOverResult last = handOver(socketPath, line);
            if (taken(last))
                return StartConfirmation::taken;
            if (last == HandOverResult::notListening)
                return StartConfirmation::ended;
            continue;
        }
        if (result == HandOverResult::dropped && forgivenDrops > 0) {
            --forgivenDrops;
            deadline += std::chrono::steady_clock::now() - began;
        }
        std::this_thread::sleep_for(poll);
    }
    return StartConfirmation::unheard;
}

} // namespace

bool confirmStart(const std::string& socketPath, std::string_view line, pid_t program,
                  const std::function<pid_t()>& startAgain, const std::function<bool()>& givesUp,
                  std::chrono::milliseconds startPatience) {
    int forgivenDrops = kMaxStarts;
    for (int starts = 1;; ++starts) {
        const StartConfirmation confirmation = awaitListener(
            socketPath, line,
            [&](std::chrono::milliseconds wait) {
                if (program <= 0 || hasEnded(program))
                    return true;
                std::this_thread::sleep_for(wait);
                return false;
            },
            givesUp, startPatience, kStartPoll, forgivenDrops);
        if (confirmation != StartConfirmation::ended)
            return confirmation == StartConfirmation::taken;
        if (!startAgain || starts >= kMaxStarts)
            return false;
        program = startAgain();
    }
}

StartConfirmation confirmStartOnce(const std::string& socketPath, std::string_view line,
                                   const std::function<bool(std::chrono::milliseconds)>& endsWithin,
                                   const std::function<bool()>& givesUp, std::chrono::milliseconds poll) {
    int forgivenDrops = kMaxStarts;
    return awaitListener(socketPath, line, endsWithin, givesUp, kStartPatience, poll, forgivenDrops);
}

} // namespace host::wire
