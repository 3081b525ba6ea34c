#include "CorvaneHost/BackgroundWork.h"
#include "CorvaneHost/Linux/Processes/EventDelivery.h"
#include "Support/Eventually.h"
#include "Support/QueueThreads.h"
#include "Support/TemporaryHome.h"
#include "Support/ThreadStartsFail.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;

host::RunningApplication program(int index) {
    const QString id = QStringLiteral("com.example.program%1").arg(index);
    return {4000 + index, id, id, QStringLiteral("/Applications/%1.app").arg(id)};
}

// A helper hands links to every proxy app it routes to in its life: it keeps no thread for those it no
// longer hands any, however many they were.
TEST(HandOverQueues, ProgramsHandedNothingLatelyHoldNoThread) {
    test::TemporaryHome home;
    host::EventChannelDelivery delivery(host::wire::kAnswerPatienceMs, 100ms);
    std::vector<std::optional<bool>> taken(30);
    for (int index = 0; index < 30; ++index)
        delivery.deliverToRunning(program(index), {QUrl(QStringLiteral("https://example.com/"))}, {}, {},
                                  [&taken, index](bool wasTaken) { taken[index] = wasTaken; });
    ASSERT_TRUE(test::pumpUntil([&] {
        return std::all_of(taken.begin(), taken.end(), [](const auto& one) { return one.has_value(); });
    }));
    EXPECT_TRUE(test::eventually([&] { return test::queueThreads("events") == 0; }, 5000))
        << test::queueThreads("events") << " threads kept for programs handed nothing since";
}

// A hand-over for which no thread can wait on the answer (the system is out of threads) is one that did not
// take place: its caller hears so and starts the program with the links, and the helper goes on, waiting for
// no background work that never ran.
TEST(HandOverQueues, AHandOverWithNoThreadToWaitOnItFailsAndTheHelperGoesOn) {
    test::TemporaryHome home;
    ASSERT_TRUE(host::waitForBackgroundWork(5));
    host::EventChannelDelivery delivery;
    std::optional<bool> taken;
    {
        test::ThreadStartsFail failing;
        EXPECT_NO_THROW(delivery.deliverToRunning(program(1), {QUrl(QStringLiteral("https://example.com/"))},
                                                  {}, {}, [&](bool wasTaken) { taken = wasTaken; }));
    }
    ASSERT_TRUE(test::pumpUntil([&] { return taken.has_value(); })) << "the caller was never answered";
    EXPECT_FALSE(*taken);
    EXPECT_TRUE(host::waitForBackgroundWork(0.2)) << "the hand-over that never ran is still counted";

    taken.reset();
    delivery.deliverToRunning(program(1), {QUrl(QStringLiteral("https://example.com/"))}, {}, {},
                              [&](bool wasTaken) { taken = wasTaken; });
    EXPECT_TRUE(test::pumpUntil([&] { return taken.has_value(); })) << "the program's queue never recovered";
}

// The same for a started program's confirmation: with no thread to wait on it, the program has its links from
// its start (it was started with them), the open is answered, and the helper goes on.
TEST(HandOverQueues, AStartWithNoThreadToConfirmItIsAnsweredAndTheHelperGoesOn) {
    test::TemporaryHome home;
    ASSERT_TRUE(host::waitForBackgroundWork(5));
    host::EventChannelDelivery delivery;
    host::LaunchRequest launch{
        QStringLiteral("/Applications/Program.app"), program(2).bundleIdentifier, {}, {}};
    delivery.prepareLaunch(launch, {QUrl(QStringLiteral("https://example.com/"))}, {});
    std::optional<std::optional<QString>> failure;
    {
        test::ThreadStartsFail failing;
        EXPECT_NO_THROW(delivery.confirmLaunch(launch, host::StartedProgram{},
                                               [&](std::optional<QString> failed) { failure = failed; }));
    }
    ASSERT_TRUE(test::pumpUntil([&] { return failure.has_value(); })) << "the start was never answered";
    EXPECT_EQ(*failure, std::nullopt);
    EXPECT_TRUE(host::waitForBackgroundWork(0.2)) << "the confirmation that never ran is still counted";
}

} // namespace
