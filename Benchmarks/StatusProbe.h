#pragma once

#include "Support/HelperSession.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace bench {

// A client of the helper for `profile` (as a proxy app is, incognito windows left out) that asks it for its
// `status` from a thread of its own, `pause` after each answer, waiting up to `patienceSeconds` for one; each
// round trip is kept with what the answer said of the profile's windows. The helper answers on its main
// thread from what it knows, so a round trip lasts as long as that thread was busy.
class StatusProbe {
public:
    using Clock = std::chrono::steady_clock;
    struct Answer {
        Clock::time_point asked;
        Clock::time_point answered;
        std::optional<qint64> windowCount;
        std::optional<CountConfidence> confidence;
    };

    StatusProbe(const QString& profile, std::chrono::milliseconds pause, double patienceSeconds);
    ~StatusProbe();
    StatusProbe(const StatusProbe&) = delete;
    StatusProbe& operator=(const StatusProbe&) = delete;

    // Whether the client said hello and still has the helper's answers (one not answered within the patience
    // ends it).
    bool connected();
    // The longest round trip that overlapped [from, until], in milliseconds, once one begun after `until` has
    // come back; none when the helper stopped answering.
    std::optional<double> longestBetween(Clock::time_point from, Clock::time_point until);
    // The answers to the requests sent from `from` on.
    std::vector<Answer> answersFrom(Clock::time_point from);
    // When the request that still waits for its answer was sent; none when none waits.
    std::optional<Clock::time_point> waitingSince();

private:
    void probe();
    // Sends one request; its answer, or none when the helper did not answer within the patience.
    std::optional<Answer> ask(test::HelperClient& client, Clock::time_point asked);
    bool waitFor(const std::function<bool()>& done);

    const QString profile_;
    const std::chrono::milliseconds pause_;
    const double patienceSeconds_;
    std::mutex mutex_;
    std::vector<Answer> answers_;
    std::optional<Clock::time_point> waitingSince_;
    test::HelperClient* client_ = nullptr;
    bool started_ = false;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

} // namespace bench
