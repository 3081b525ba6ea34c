#include "CorvaneHost/KeyedSerialQueues.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <vector>

namespace host {

namespace {

struct Lane {
    std::deque<std::function<void()>> work;
    std::condition_variable queued;
    std::thread thread;
};

} // namespace

struct KeyedSerialQueues::State {
    QString label;
    std::chrono::milliseconds idleEnd;
    mutable std::mutex mutex;
    std::map<QString, std::shared_ptr<Lane>> lanes;
    // Threads whose lane ended, joined by the next caller: a thread cannot join itself.
    std::vector<std::thread> ended;
    std::size_t threads = 0;
    std::condition_variable threadEnded;
    bool stopping = false;
    // Destroyed from work on one of its own threads, which then ends by itself, unwaited.
    std::thread::id destroyedFrom;

    void run(const QString& key, const std::shared_ptr<Lane>& lane);
    std::vector<std::thread> takeEnded() {
        std::vector<std::thread> taken;
        taken.swap(ended);
        return taken;
    }
};

void KeyedSerialQueues::State::run(const QString& key, const std::shared_ptr<Lane>& lane) {
    {
        const QByteArray name = (label + QLatin1Char(' ') + key).toUtf8().left(15);
        pthread_setname_np(pthread_self(), name.constData());
    }
    std::unique_lock lock(mutex);
    for (;;) {
        lane->queued.wait_for(lock, idleEnd, [&] { return !lane->work.empty() || stopping; });
        if (lane->work.empty())
            break;
        auto next = std::move(lane->work.front());
        lane->work.pop_front();
        lock.unlock();
        next();
        next = nullptr; // what the work held goes before the next piece runs
        lock.lock();
    }
    // Still under the lock: work queued from now on finds no lane and starts a thread of its own.
    lanes.erase(key);
    if (destroyedFrom == std::this_thread::get_id())
        lane->thread.detach();
    else
        ended.push_back(std::move(lane->thread));
    --threads;
    threadEnded.notify_all();
}

KeyedSerialQueues::KeyedSerialQueues(QString label, std::chrono::milliseconds idleEnd)
    : state_(std::make_shared<State>()) {
    state_->label = std::move(label);
    state_->idleEnd = idleEnd;
}

KeyedSerialQueues::~KeyedSerialQueues() {
    std::vector<std::thread> ended;
    {
        std::unique_lock lock(state_->mutex);
        state_->stopping = true;
        bool fromOwnThread = false;
        for (auto& [key, lane] : state_->lanes) {
            lane->queued.notify_all();
            fromOwnThread = fromOwnThread || lane->thread.get_id() == std::this_thread::get_id();
        }
        if (fromOwnThread)
            state_->destroyedFrom = std::this_thread::get_id();
        const std::size_t self = fromOwnThread ? 1 : 0;
        state_->threadEnded.wait(lock, [&] { return state_->threads == self; });
        ended = state_->takeEnded();
    }
    for (std::thread& thread : ended)
        thread.join();
}

bool KeyedSerialQueues::async(const QString& key, std::function<void()> work) {
    std::vector<std::thread> ended;
    bool queued = true;
    {
        const std::lock_guard lock(state_->mutex);
        ended = state_->takeEnded();
        auto& lane = state_->lanes[key];
        if (lane) {
            lane->work.push_back(std::move(work));
            lane->queued.notify_one();
        } else {
            lane = std::make_shared<Lane>();
            lane->work.push_back(std::move(work));
            try {
                // The thread waits for the lock held here before it looks at its lane.
                lane->thread = std::thread([state = state_, key, lane] { state->run(key, lane); });
                ++state_->threads;
            } catch (const std::system_error&) {
                lane->work.clear();
                state_->lanes.erase(key);
                queued = false;
            }
        }
    }
    for (std::thread& thread : ended)
        thread.join();
    return queued;
}

std::size_t KeyedSerialQueues::threadCount() const {
    const std::lock_guard lock(state_->mutex);
    return state_->threads;
}

} // namespace host
