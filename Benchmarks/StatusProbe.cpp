/*
 * A background thread connects one helper client, then repeatedly sends status requests and keeps
 * each request's send and answer times under a mutex. Callers on other threads read those records
 * through connected, longestBetween, answersFrom and waitingSince, all of which take the same
 * mutex. The thread ends at the first unanswered request or once the destructor sets stop_.
 */
#include "StatusProbe.h"

#include <algorithm>

namespace bench {

StatusProbe::StatusProbe(const QString& profile, std::chrono::milliseconds pause, double patienceSeconds)
    : profile_(profile)
    , pause_(pause)
    , patienceSeconds_(patienceSeconds) {
    // thread_ is declared last, so every other member is initialised before probe() runs.
    thread_ = std::thread([this] { probe(); });
}

StatusProbe::~StatusProbe() {
    stop_ = true;
    // The join can wait out a pending request's full patience plus one pause.
    thread_.join();
}

bool StatusProbe::connected() {
    // Waits up to 30 s for the thread to publish its connect attempt; client_ is null if the
    // connect failed or the loop has already ended.
    waitFor([this] { return started_; });
    std::lock_guard lock(mutex_);
    return client_ != nullptr;
}

std::optional<double> StatusProbe::longestBetween(Clock::time_point from, Clock::time_point until) {
    // Requests go one at a time, so once one asked after `until` has been answered, every request
    // overlapping the window is finished. For example, a request asked at 8 s and answered at 12 s
    // counts for the window [10 s, 20 s].
    if (!waitFor([&] { return !answers_.empty() && answers_.back().asked > until; }))
        return std::nullopt;
    std::lock_guard lock(mutex_);
    double longest = 0;
    for (const Answer& answer : answers_)
        if (answer.answered >= from && answer.asked <= until)
            longest = std::max(
                longest, std::chrono::duration<double, std::milli>(answer.answered - answer.asked).count());
    return longest;
}

std::vector<StatusProbe::Answer> StatusProbe::answersFrom(Clock::time_point from) {
    std::lock_guard lock(mutex_);
    // Answers are appended in sending order, so `asked` ascends and the first match begins the
    // tail.
    const auto first = std::find_if(answers_.begin(), answers_.end(),
                                    [&](const Answer& answer) { return answer.asked >= from; });
    return {first, answers_.end()};
}

std::optional<StatusProbe::Clock::time_point> StatusProbe::waitingSince() {
    std::lock_guard lock(mutex_);
    return waitingSince_;
}

void StatusProbe::probe() {
    // The thread owns the client; client_ is published only so connected can check it for null.
    std::unique_ptr<test::HelperClient> client = test::HelperClient::connect(profile_, false);
    {
        std::lock_guard lock(mutex_);
        client_ = client.get();
        started_ = true;
    }
    while (client && !stop_) {
        const Clock::time_point asked = Clock::now();
        {
            std::lock_guard lock(mutex_);
            // This stays set after a failed request, since the loop breaks before clearing it.
            waitingSince_ = asked;
        }
        const std::optional<Answer> answer = ask(*client, asked);
        if (!answer)
            break;
        {
            std::lock_guard lock(mutex_);
            waitingSince_.reset();
            answers_.push_back(*answer);
        }
        std::this_thread::sleep_for(pause_);
    }
    std::lock_guard lock(mutex_);
    client_ = nullptr;
}

std::optional<StatusProbe::Answer> StatusProbe::ask(test::HelperClient& client, Clock::time_point asked) {
    const std::optional<Response> response = client.send(Request(0, Request::Op::status), patienceSeconds_);
    if (!response)
        return std::nullopt;
    return Answer{asked, Clock::now(), response->windowCount, response->confidence};
}

bool StatusProbe::waitFor(const std::function<bool()>& done) {
    // The 30 s limit is fixed. done() runs under the mutex, so its lambda reads shared fields
    // directly.
    const Clock::time_point until = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < until) {
        {
            std::lock_guard lock(mutex_);
            if (done())
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace bench
