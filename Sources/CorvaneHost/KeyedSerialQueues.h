#pragma once

#include <QString>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace host {

// Serial work kept apart by key: the work under one key runs in the order it was queued, one piece at a
// time, on a thread of that key's own, so that work stalled under one key never holds up another. A key's
// thread ends once it has had no work for `idleEnd`, and the next work under that key starts a new one: a
// program that hands work to many keys in its life holds threads only for those busy lately.
class KeyedSerialQueues {
public:
    explicit KeyedSerialQueues(QString label, std::chrono::milliseconds idleEnd = std::chrono::seconds(5));
    // Finishes the work already queued and waits for every thread to end.
    ~KeyedSerialQueues();
    KeyedSerialQueues(const KeyedSerialQueues&) = delete;
    KeyedSerialQueues& operator=(const KeyedSerialQueues&) = delete;

    // Runs `work` after the work already queued under `key`. False when the key had no thread and none could
    // be started (the system is out of threads or memory): `work` is dropped, never run. Callable from any
    // thread, also from work on one of these queues.
    bool async(const QString& key, std::function<void()> work);
    // The threads that have not ended yet.
    std::size_t threadCount() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace host
