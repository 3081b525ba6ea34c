// Programs started detached stay this process's children: one thread waits for all of them, logs how each
// ended and hands that to whoever started it.
#include "CorvaneHost/Linux/Processes/ChildProcess.h"
#include "Support/LogCapture.h"
#include "Support/ProgramEnd.h"

#include "Support/Eventually.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

using host::LogLevel;
using host::ProgramEnd;

int threadCount() {
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

using test::pumpUntil;

TEST(ChildProcess, EveryEndIsLoggedAndHandedToItsStarterWithoutAThreadPerProgram) {
    test::LogCapture log;
    const int threadsBefore = threadCount();
    // Each waits for a file, so that all of them run at once before any ends.
    const QString go = QDir::tempPath() + QStringLiteral("/go-%1").arg(::getpid());
    const std::vector<std::pair<QString, ProgramEnd>> cases{
        {QStringLiteral("exit 0"), ProgramEnd{0, 0}},
        {QStringLiteral("exit 3"), ProgramEnd{3, 0}},
        {QStringLiteral("kill -SEGV $$"), ProgramEnd{0, 11}},
        {QStringLiteral("kill -TERM $$"), ProgramEnd{0, 15}},
        {QStringLiteral("exit 0"), ProgramEnd{0, 0}},
        {QStringLiteral("exit 0"), ProgramEnd{0, 0}}};
    std::vector<qint64> pids;
    // Each held while it waits for the file, before it can end: its number may be another's once it is gone.
    std::vector<std::unique_ptr<test::ProcessHold>> holds;
    std::vector<std::optional<ProgramEnd>> ended(cases.size());
    for (std::size_t index = 0; index < cases.size(); ++index) {
        QString failure;
        const auto pid = host::startDetached(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"),
             QStringLiteral("while [ ! -e '%1' ]; do sleep 0.02; done; %2").arg(go, cases[index].first)},
            {}, QStringLiteral("child-process-tests"), failure,
            [&ended, index](const ProgramEnd& end) { ended[index] = end; });
        ASSERT_TRUE(pid) << failure.toStdString();
        pids.push_back(*pid);
        holds.push_back(std::make_unique<test::ProcessHold>(pid_t(*pid)));
    }
    // One waits for all of them (and a thread checker may start its own with the first thread).
    EXPECT_LE(threadCount(), threadsBefore + 2) << "a thread for each program";
    ASSERT_TRUE(QFile(go).open(QIODevice::WriteOnly));
    const bool allEnded = pumpUntil([&] {
        return std::all_of(ended.begin(), ended.end(), [](const auto& end) { return end.has_value(); });
    });
    QFile::remove(go);
    ASSERT_TRUE(allEnded) << "not every end was handed over";

    for (std::size_t index = 0; index < cases.size(); ++index) {
        const ProgramEnd& end = cases[index].second;
        EXPECT_EQ(ended[index], end) << cases[index].first.toStdString();
        EXPECT_TRUE(holds[index]->isGone()) << pids[index] << " is still a zombie";
        const QString line = QStringLiteral("/bin/sh (pid %1) %2").arg(pids[index]).arg(end.description());
        EXPECT_TRUE(
            log.contains(QStringLiteral("processes"), end.clean() ? LogLevel::Info : LogLevel::Error, line))
            << line.toStdString() << "\n"
            << log.messages().join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_EQ(ProgramEnd({0, 11}).description(), QStringLiteral("ended by signal 11 (Segmentation fault)"));
    EXPECT_EQ(ProgramEnd({3, 0}).description(), QStringLiteral("ended with status 3"));
}

} // namespace

namespace {

// Work off the main queue learns of an end on the reaper's thread, while the main queue does not run, and
// before the process is gone: whoever finds it gone can rely on having been told how it ended.
TEST(ChildProcess, AnEndIsToldOnTheReapersThreadBeforeTheProcessIsGone) {
    const QString go = QDir::tempPath() + QStringLiteral("/go-told-%1").arg(::getpid());
    std::atomic<pid_t> child{0};
    std::promise<std::pair<ProgramEnd, bool>> told;
    QString failure;
    const auto pid = host::startDetached(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("while [ ! -e '%1' ]; do sleep 0.02; done; exit 4").arg(go)},
        {}, QStringLiteral("child-process-tests"), failure, {}, [&](const ProgramEnd& end) {
            told.set_value({end, ::kill(child.load(), 0) == 0});
        });
    ASSERT_TRUE(pid) << failure.toStdString();
    child = pid_t(*pid);
    ASSERT_TRUE(QFile(go).open(QIODevice::WriteOnly));
    auto end = told.get_future();
    const bool wasTold = end.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    QFile::remove(go);
    ASSERT_TRUE(wasTold) << "not told off the main queue";
    const auto [how, stillThere] = end.get();
    EXPECT_EQ(how, ProgramEnd({4, 0}));
    EXPECT_TRUE(stillThere) << "told only once the process was gone";
    EXPECT_TRUE(test::eventually([&] { return ::kill(child.load(), 0) == -1; })) << "never reaped";
}

} // namespace
