#include "CorvaneHost/BackgroundWork.h"
#include "CorvaneHost/KeyedSerialQueues.h"
#include "Support/Eventually.h"
#include "Support/QueueThreads.h"
#include "Support/ThreadStartsFail.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// One key's work in order on one thread, while another key's work runs past a key that is stuck.
TEST(KeyedSerialQueues, EachKeyRunsInOrderAndAStuckKeyHoldsUpNoOther) {
    host::KeyedSerialQueues queues(QStringLiteral("test"));
    std::promise<void> unstick;
    std::shared_future<void> unstuck = unstick.get_future().share();
    ASSERT_TRUE(queues.async(QStringLiteral("stuck"), [unstuck] { unstuck.wait(); }));
    std::atomic<bool> afterStuck{false};
    ASSERT_TRUE(queues.async(QStringLiteral("stuck"), [&] { afterStuck = true; }));

    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    for (int index = 0; index < 50; ++index)
        ASSERT_TRUE(queues.async(QStringLiteral("free"), [&, index] {
            const std::lock_guard lock(mutex);
            order.push_back(index);
            threads.push_back(std::this_thread::get_id());
        }));
    ASSERT_TRUE(test::eventually([&] {
        const std::lock_guard lock(mutex);
        return order.size() == 50;
    })) << "the stuck key held the other up";
    for (int index = 0; index < 50; ++index)
        EXPECT_EQ(order[index], index);
    EXPECT_EQ(std::count(threads.begin(), threads.end(), threads.front()), 50);
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    EXPECT_FALSE(afterStuck) << "a key's work ran before the work queued ahead of it ended";
    unstick.set_value();
    EXPECT_TRUE(test::eventually([&] { return afterStuck.load(); }));
}

// Threads are only for keys busy lately: a key idle for its time ends its thread, and work under it later
// starts one again, in order as ever.
TEST(KeyedSerialQueues, AnIdleKeyEndsItsThreadAndStartsAnotherForNewWork) {
    host::KeyedSerialQueues queues(QStringLiteral("test"), 100ms);
    std::atomic<int> ran{0};
    for (int key = 0; key < 40; ++key)
        ASSERT_TRUE(queues.async(QString::number(key), [&] { ++ran; }));
    EXPECT_TRUE(test::eventually([&] { return ran == 40; }));
    EXPECT_TRUE(test::eventually([&] {
        return queues.threadCount() == 0 && test::queueThreads("test") == 0;
    })) << queues.threadCount()
        << " queues and " << test::queueThreads("test") << " threads still there after their keys went idle";

    std::vector<int> order;
    for (int index = 0; index < 3; ++index)
        ASSERT_TRUE(queues.async(QStringLiteral("7"), [&, index] { order.push_back(index); }));
    EXPECT_TRUE(test::eventually([&] { return queues.threadCount() == 0; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

// A key whose thread cannot start refuses its work without running it, and later work under it runs once
// threads can start again.
TEST(KeyedSerialQueues, WorkForWhichNoThreadStartsIsRefusedAndTheKeyRecovers) {
    host::KeyedSerialQueues queues(QStringLiteral("test"));
    std::atomic<int> ran{0};
    {
        test::ThreadStartsFail failing;
        bool queued = true;
        EXPECT_NO_THROW(queued = queues.async(QStringLiteral("key"), [&] { ++ran; }));
        EXPECT_FALSE(queued);
    }
    EXPECT_EQ(queues.threadCount(), 0u);
    EXPECT_TRUE(queues.async(QStringLiteral("key"), [&] { ran += 10; }));
    EXPECT_TRUE(test::eventually([&] { return ran == 10; }))
        << "ran " << ran << ": refused work ran after all";
}

// The queues end with the work already on them done, also when the last of it ends them from one of their
// own threads.
TEST(KeyedSerialQueues, EndingFinishesQueuedWorkAlsoFromItsOwnThread) {
    std::atomic<int> ran{0};
    {
        host::KeyedSerialQueues queues(QStringLiteral("test"));
        for (int index = 0; index < 5; ++index)
            queues.async(QStringLiteral("slow"), [&] {
                std::this_thread::sleep_for(10ms);
                ++ran;
            });
    }
    EXPECT_EQ(ran, 5);

    auto queues = std::make_shared<host::KeyedSerialQueues>(QStringLiteral("test"));
    std::promise<void> ended;
    queues->async(QStringLiteral("self"), [&, held = &queues] {
        held->reset();
        ended.set_value();
    });
    EXPECT_EQ(ended.get_future().wait_for(5s), std::future_status::ready);
}

// Background work that cannot start counts as none, so a program waiting for its background work as it ends
// does not wait for work that never ran.
TEST(BackgroundWork, WorkWhoseThreadCannotStartIsNotWaitedFor) {
    ASSERT_TRUE(host::waitForBackgroundWork(5));
    {
        test::ThreadStartsFail failing;
        EXPECT_THROW(host::runInBackground([] { return 0; }, [](int) {}), std::system_error);
    }
    EXPECT_TRUE(host::waitForBackgroundWork(0.2)) << "the work that never started is still counted";
}

} // namespace
