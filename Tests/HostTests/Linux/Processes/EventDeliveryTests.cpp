#include "CorvaneHost/BackgroundWork.h"
#include "CorvaneHost/Folders.h"
#include "CorvaneHost/LinkText.h"
#include "CorvaneHost/Linux/Processes/EventDelivery.h"
#include "CorvaneHost/Linux/Processes/EventHandOver.h"
#include "Support/SocketPeer.h"
#include "Support/TemporaryHome.h"
#include "Support/VanishingListener.h"

#include "Support/Eventually.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <atomic>
#include <csignal>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using host::AppleEvent;
using Started = host::EventListener::StartResult;

using test::pumpUntil;

// Delivers on another thread while the main thread runs the loop; gives the sender's answer.
bool deliver(const QString& bundleID, const std::vector<AppleEvent>& events, const QString& deliveryID = {}) {
    auto result = std::async(std::launch::async,
                             [=] { return host::deliverToRunningApplication(bundleID, events, deliveryID); });
    pumpUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return result.get();
}

TEST(EventDeliveryTest, EventsSurviveTheirEncoding) {
    const std::vector<AppleEvent> events{
        AppleEvent::getURL(QStringLiteral("https://example.com/a b?q=\"x\""), 42),
        AppleEvent::openDocuments({QUrl::fromLocalFile(QStringLiteral("/tmp/a page.html"))}, std::nullopt),
        AppleEvent::reopen(7)};
    EXPECT_EQ(host::decodeAppleEvents(host::encodeAppleEvents(events)), events);
    // The delivery mark travels beside the events, where a reader that knows nothing of it passes it by.
    const QByteArray marked = host::encodeAppleEvents(events, QStringLiteral("m-1"));
    EXPECT_EQ(host::decodeDeliveredEvents(marked)->deliveryID, QStringLiteral("m-1"));
    EXPECT_EQ(host::decodeAppleEvents(marked), events);
    EXPECT_TRUE(host::decodeDeliveredEvents(host::encodeAppleEvents(events))->deliveryID.isEmpty());
    EXPECT_FALSE(host::decodeAppleEvents("{\"events\":[{\"class\":1}]}"));
    EXPECT_FALSE(host::decodeAppleEvents("not json"));
}

TEST(EventDeliveryTest, OpeningSplitsLinksFromFiles) {
    const QUrl web(QStringLiteral("https://example.com/"));
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/x.html"));
    const auto events = AppleEvent::forOpening({web, file, web}, 9);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_TRUE(events[0].isGetURL());
    EXPECT_EQ(events[0].directObject, QStringLiteral("https://example.com/"));
    EXPECT_TRUE(events[1].isGetURL());
    EXPECT_TRUE(events[2].isOpenDocuments());
    EXPECT_EQ(events[2].documents, QList<QUrl>{file});
    EXPECT_EQ(events[2].senderPID, 9);

    // Links given as written keep their text (the parsed host is in its ASCII form); files stay apart.
    const QString escaped = QStringLiteral("https://caf%C3%A9.example/");
    const auto written = AppleEvent::forOpening({*host::parseLink(escaped), file, web}, 9,
                                                {escaped, QStringLiteral("https://example.com/")});
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0].directObject, escaped);
    EXPECT_EQ(written[1].directObject, QStringLiteral("https://example.com/"));
    EXPECT_EQ(written[2].documents, QList<QUrl>{file});
}

TEST(EventDeliveryTest, OnlyAbsoluteLinksBecomeArguments) {
    const QList<QUrl> urls{
        QUrl(QStringLiteral("--user-data-dir=/tmp/x")), QUrl(QStringLiteral("relative/page")),
        QUrl(QStringLiteral("https://example.com/-x")), QUrl::fromLocalFile(QStringLiteral("/tmp/-f"))};
    EXPECT_EQ(host::linkArguments(urls),
              (QStringList{QStringLiteral("https://example.com/-x"), QStringLiteral("file:///tmp/-f")}));
    // A link given as written goes on so; a written text that could read as a switch never does.
    const QString written = QStringLiteral("https://caf%C3%A9.example/a|b");
    EXPECT_EQ(host::linkArguments({*host::parseLink(written), urls[2]},
                                  {written, QStringLiteral("--user-data-dir=/tmp/x")}),
              (QStringList{written, QStringLiteral("https://example.com/-x")}));

    host::EventChannelDelivery delivery;
    host::LaunchRequest launch{QStringLiteral("/Applications/X.app"),
                               QStringLiteral("com.example.x"),
                               {QStringLiteral("--own")},
                               {}};
    delivery.prepareLaunch(launch, {}, {});
    EXPECT_TRUE(launch.environment.isEmpty());
    delivery.prepareLaunch(launch, urls, {});
    EXPECT_EQ(launch.arguments,
              (QStringList{QStringLiteral("--own"), QStringLiteral("https://example.com/-x"),
                           QStringLiteral("file:///tmp/-f")}));
    const auto events =
        host::decodeAppleEvents(launch.environment.value(host::kLaunchEventsVariable).toUtf8());
    ASSERT_TRUE(events);
    EXPECT_FALSE(events->empty());
}

TEST(EventDeliveryTest, SocketNamesArePlainBundleIdentifiersOnly) {
    test::TemporaryHome home;
    EXPECT_TRUE(host::eventSocketPath(QStringLiteral("com.example.app"))
                    .endsWith(QStringLiteral("/com.example.app.events")));
    for (const QString& bad : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../x"),
                               QStringLiteral("a/b")})
        EXPECT_TRUE(host::eventSocketPath(bad).isEmpty()) << bad.toStdString();
    EXPECT_FALSE(host::deliverToRunningApplication(QStringLiteral("../x"), {AppleEvent::reopen(1)}));
}

TEST(EventDeliveryTest, ARunningProgramReceivesEventsAndKeepsItsSocketFromASecondInstance) {
    test::TemporaryHome home;
    const QString id = QStringLiteral("com.example.listener");
    std::vector<AppleEvent> first, second;
    host::EventListener listener([&](const AppleEvent& event) { first.push_back(event); });
    ASSERT_EQ(listener.start(id), Started::listening);
    EXPECT_FALSE(deliver(QStringLiteral("com.example.nobody"), {AppleEvent::reopen(1)}));

    const AppleEvent link = AppleEvent::getURL(QStringLiteral("https://example.com/"), 1234);
    EXPECT_TRUE(deliver(id, {link}));
    ASSERT_TRUE(pumpUntil([&] { return !first.empty(); }));
    EXPECT_EQ(first[0], link);

    // A second instance of the same program finds the socket alive and leaves it alone.
    host::EventListener intruder([&](const AppleEvent& event) { second.push_back(event); });
    EXPECT_EQ(intruder.start(id), Started::anotherInstanceRuns);
    intruder.stop();
    EXPECT_TRUE(QFileInfo::exists(host::eventSocketPath(id)));
    EXPECT_TRUE(deliver(id, {link}));
    ASSERT_TRUE(pumpUntil([&] { return first.size() == 2; }));
    EXPECT_TRUE(second.empty());

    listener.stop();
    EXPECT_FALSE(QFileInfo::exists(host::eventSocketPath(id)));
    EXPECT_FALSE(deliver(id, {link}));
}

TEST(EventDeliveryTest, AStaleSocketIsReplaced) {
    test::TemporaryHome home;
    const QString id = QStringLiteral("com.example.stale");
    const QString path = host::eventSocketPath(id);
    // A socket file whose program has gone.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    ASSERT_LT(size_t(bytes.size()), sizeof(address.sun_path));
    memcpy(address.sun_path, bytes.constData(), bytes.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);

    std::vector<AppleEvent> received;
    host::EventListener listener([&](const AppleEvent& event) { received.push_back(event); });
    ASSERT_EQ(listener.start(id), Started::listening);
    EXPECT_TRUE(deliver(id, {AppleEvent::reopen(5)}));
    ASSERT_TRUE(pumpUntil([&] { return !received.empty(); }));
    EXPECT_TRUE(received[0].isReopen());
}

// Two copies starting together both see the leftover socket of an earlier run. Only the one that holds the
// lock may replace it; the other must leave the file alone, or it takes away the socket of the survivor.
TEST(EventDeliveryTest, ACopyWithoutTheInstanceLockNeverTouchesTheSocketFile) {
    test::TemporaryHome home;
    const QString id = QStringLiteral("com.example.twins");
    const QString path = host::eventSocketPath(id);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    memcpy(address.sun_path, bytes.constData(), bytes.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    struct stat before {};
    ASSERT_EQ(::lstat(bytes.constData(), &before), 0);

    // The first copy has its lock and is about to listen.
    auto lock = host::InstanceLock::tryAcquire(id);
    ASSERT_TRUE(lock);
    host::EventListener second([](const AppleEvent&) {});
    EXPECT_EQ(second.start(id), Started::anotherInstanceRuns);
    EXPECT_FALSE(second.isListening());
    second.stop();
    struct stat after {};
    ASSERT_EQ(::lstat(bytes.constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_FALSE(host::InstanceLock::tryAcquire(id));

    // Once the first copy is gone, the next one takes over the leftover socket.
    lock.reset();
    std::vector<AppleEvent> received;
    host::EventListener next([&](const AppleEvent& event) { received.push_back(event); });
    ASSERT_EQ(next.start(id), Started::listening);
    EXPECT_TRUE(deliver(id, {AppleEvent::reopen(5)}));
    EXPECT_TRUE(pumpUntil([&] { return received.size() == 1; }));
}

TEST(EventDeliveryTest, AListenerThatCannotListenSaysWhy) {
    test::TemporaryHome home;
    const QString id = QStringLiteral("com.example.blocked");
    // A folder where the socket must go.
    ASSERT_TRUE(QDir().mkpath(host::eventSocketPath(id)));
    host::EventListener listener([](const AppleEvent&) {});
    EXPECT_EQ(listener.start(id), Started::failed);
    EXPECT_TRUE(listener.errorString().contains(host::eventSocketPath(id)))
        << listener.errorString().toStdString();
    EXPECT_TRUE(QFileInfo(host::eventSocketPath(id)).isDir());
    // A failed start does not keep the lock: the program ends, and the next copy may try.
    EXPECT_TRUE(host::InstanceLock::tryAcquire(id));
}

// A program whose main thread is busy reads the request late. The request was written whole, so it was
// delivered: the sender must not count it as failed (the workspace would start the program again with the
// same links).
TEST(EventDeliveryTest, ARequestWrittenWholeIsDeliveredEvenIfTheAnswerComesLate) {
    test::TemporaryHome home;
    const QString id = QStringLiteral("com.example.busy");
    std::vector<AppleEvent> received;
    host::EventListener listener([&](const AppleEvent& event) { received.push_back(event); });
    ASSERT_EQ(listener.start(id), Started::listening);
    const AppleEvent link = AppleEvent::getURL(QStringLiteral("https://example.com/slow"), 9);
    // The listener runs on this very thread, so it cannot answer before the sender's time-out.
    EXPECT_TRUE(host::deliverToRunningApplication(id, {link}, {}, 200));
    ASSERT_TRUE(pumpUntil([&] { return !received.empty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(received, std::vector<AppleEvent>{link});
}

// Under a long runtime folder the socket goes where its path fits, and both sides find it there.
TEST(EventDeliveryTest, ALongRuntimeFolderStillGivesAWorkingSocket) {
    test::TemporaryHome home;
    const QString runtime = home.file(QStringLiteral("run/") + QString(110, QLatin1Char('r')));
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    const QString id = QStringLiteral("com.example.long-runtime");
    EXPECT_LT(host::eventSocketPath(id).toUtf8().size(), host::kSocketPathLimit);
    std::vector<AppleEvent> received;
    host::EventListener listener([&](const AppleEvent& event) { received.push_back(event); });
    EXPECT_EQ(listener.start(id), Started::listening) << listener.errorString().toStdString();
    EXPECT_TRUE(deliver(id, {AppleEvent::reopen(3)}));
    EXPECT_TRUE(pumpUntil([&] { return received.size() == 1; }));
    // A bundle identifier too long for any folder still gets a socket.
    const QString longID = QStringLiteral("com.example.") + QString(120, QLatin1Char('x'));
    EXPECT_LT(host::eventSocketPath(longID).toUtf8().size(), host::kSocketPathLimit);
    EXPECT_NE(host::eventSocketPath(longID), host::eventSocketPath(longID + QLatin1Char('y')));
    listener.stop();
    qputenv("XDG_RUNTIME_DIR", saved);
}

TEST(EventDeliveryTest, LaunchEventsAreTakenOutOfTheEnvironment) {
    const std::vector<AppleEvent> events{AppleEvent::getURL(QStringLiteral("https://example.com/"), 3)};
    qputenv(host::kLaunchEventsVariable, host::encodeAppleEvents(events, QStringLiteral("launch-1")));
    const host::DeliveredEvents launch = host::takeLaunchEvents();
    EXPECT_EQ(launch.events, events);
    EXPECT_EQ(launch.deliveryID, QStringLiteral("launch-1"));
    EXPECT_FALSE(qEnvironmentVariableIsSet(host::kLaunchEventsVariable));
    EXPECT_TRUE(host::takeLaunchEvents().events.empty());
    qputenv(host::kLaunchEventsVariable, "garbage");
    EXPECT_TRUE(host::takeLaunchEvents().events.empty());
}

// The answer says the links were handed on: a sender told "ok" while they were still being handled would
// lose them to a program that ended in between.
TEST(EventDeliveryTest, TheSenderIsAnsweredOnlyOnceItsEventsAreHandled) {
    test::TemporaryHome home;
    const QString id = QStringLiteral("com.example.slow-handler");
    std::atomic<bool> handled{false};
    host::EventListener listener([&](const AppleEvent&) {
        QThread::msleep(300);
        handled = true;
    });
    ASSERT_EQ(listener.start(id), Started::listening);
    std::atomic<bool> handledWhenAnswered{false};
    auto sent = std::async(std::launch::async, [&] {
        const bool taken = host::deliverToRunningApplication(
            id, {AppleEvent::getURL(QStringLiteral("https://example.com/"), 1)});
        handledWhenAnswered = handled.load();
        return taken;
    });
    ASSERT_TRUE(
        pumpUntil([&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(sent.get());
    EXPECT_TRUE(handledWhenAnswered);
}

// A link the helper hands on to another running program is with that program only once it answered: the
// helper's own sender hears the link handled no sooner, and its mark is kept for the next copy no sooner, so
// a helper that ends meanwhile leaves the link to be handed over again rather than lost.
TEST(EventDeliveryTest, TheSenderIsAnsweredOnlyOnceWhatItsEventsStartedHandsThemOn) {
    test::TemporaryHome home;
    const QString id = QStringLiteral("com.example.forwarder");
    std::shared_ptr<void> handOverUnderWay;
    host::EventListener listener([&](const AppleEvent&) { handOverUnderWay = host::holdSendersAnswer(); });
    ASSERT_EQ(listener.start(id), Started::listening);
    EXPECT_FALSE(host::holdSendersAnswer()) << "a hold outside a delivery";
    auto sent = std::async(std::launch::async, [&] {
        return host::deliverToRunningApplication(
            id, {AppleEvent::getURL(QStringLiteral("https://example.com/forwarded"), 1)},
            QStringLiteral("f-1"));
    });
    ASSERT_TRUE(pumpUntil([&] { return handOverUnderWay != nullptr; }));
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(sent.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "answered while its link was still being handed on";
    QFile marks(host::eventSocketPath(id) + QStringLiteral(".delivered"));
    EXPECT_FALSE(marks.exists() && marks.open(QIODevice::ReadOnly) && marks.readAll().contains("f-1"));

    handOverUnderWay.reset();
    ASSERT_TRUE(
        pumpUntil([&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(sent.get());
    ASSERT_TRUE(marks.open(QIODevice::ReadOnly));
    EXPECT_TRUE(marks.readAll().contains("f-1"));
}

// A program's event socket that takes its senders and their lines and never answers, as a stopped program's
// does.
class SilentListener {
public:
    explicit SilentListener(const QString& path)
        : listening_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray bytes = QFile::encodeName(path);
        std::memcpy(address.sun_path, bytes.constData(), std::size_t(bytes.size()));
        EXPECT_EQ(::bind(listening_.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listening_.fd(), 8), 0);
    }
    // The line of the next sender, in the order they came; none when none came within `timeoutMs`.
    std::optional<QByteArray> nextLine(int timeoutMs) {
        pollfd waiting{listening_.fd(), POLLIN, 0};
        if (::poll(&waiting, 1, timeoutMs) != 1)
            return std::nullopt;
        senders_.push_back(std::make_unique<test::SocketPeer>(::accept(listening_.fd(), nullptr, nullptr)));
        return senders_.back()->readLine(timeoutMs);
    }
    // As the program does when it ends: its senders hear their connections close unanswered.
    void end() {
        senders_.clear();
        listening_.close();
    }

private:
    test::SocketPeer listening_;
    std::vector<std::unique_ptr<test::SocketPeer>> senders_;
};

// Links queued for a program that does not answer (stopped, or hung) are each in its socket at once, where
// the system keeps them whatever becomes of this program: only their answers wait one after another, each
// with its full patience, so that a program that ends before it answered is seen not to have taken them.
TEST(EventDeliveryTest, LinksForAProgramThatDoesNotAnswerAreWrittenAtOnceInTheirOrder) {
    test::TemporaryHome home;
    const QString id = QStringLiteral("com.example.stopped");
    constexpr int patienceMs = 1000;
    SilentListener program(host::eventSocketPath(id));
    host::EventChannelDelivery delivery(patienceMs);
    auto taken = std::make_shared<std::vector<bool>>();
    QElapsedTimer clock;
    clock.start();
    for (int index = 1; index <= 3; ++index)
        delivery.deliverToRunning({4000, id, id, {}},
                                  {QUrl(QStringLiteral("https://example.com/%1").arg(index))}, {}, {},
                                  [taken](bool wasTaken) { taken->push_back(wasTaken); });
    for (int index = 1; index <= 3; ++index) {
        const auto line = program.nextLine(patienceMs);
        ASSERT_TRUE(line) << "line " << index << " was not written within one patience";
        const auto events = host::decodeAppleEvents(*line);
        ASSERT_TRUE(events && events->size() == 1);
        EXPECT_EQ(events->front().directObject, QStringLiteral("https://example.com/%1").arg(index));
    }
    EXPECT_LT(clock.elapsed(), patienceMs) << "a line waited for the answer to the one before it";

    // The first answer's patience ends: counted as taken. The program then ends without answering the
    // others, whose patience began only with their turn.
    ASSERT_TRUE(pumpUntil([&] { return !taken->empty(); }));
    EXPECT_GE(clock.elapsed(), patienceMs - 50); // a wait rounds to whole milliseconds
    program.end();
    ASSERT_TRUE(pumpUntil([&] { return taken->size() == 3; }));
    EXPECT_EQ(*taken, (std::vector<bool>{true, false, false}));
}

// A program that ends between reading the events and answering may not have handed them on; nor has one
// that left only its socket file behind. The sender must try again (start the program) in both cases.
TEST(EventDeliveryTest, AListenerThatEndsWithoutAnsweringHasNotTakenTheEvents) {
    test::TemporaryHome home;
    const QString id = QStringLiteral("com.example.vanishing");
    const AppleEvent link = AppleEvent::getURL(QStringLiteral("https://example.com/lost"), 1);
    test::VanishingListener vanishing(host::eventSocketPath(id));
    EXPECT_FALSE(host::deliverToRunningApplication(id, {link}));
    const auto line = vanishing.line();
    ASSERT_TRUE(line);
    EXPECT_EQ(host::decodeAppleEvents(*line), std::vector<AppleEvent>{link});
    EXPECT_FALSE(host::deliverToRunningApplication(id, {link}));
}

// An ending program refuses new senders, which go to the next copy, and answers the ones it already took.
TEST(EventDeliveryTest, AStoppingListenerHandlesWhatItTookAndRefusesTheRest) {
    test::TemporaryHome home;
    const QString id = QStringLiteral("com.example.ending");
    std::vector<AppleEvent> received;
    host::EventListener listener([&](const AppleEvent& event) { received.push_back(event); });
    ASSERT_EQ(listener.start(id), Started::listening);
    const auto connectRaw = [&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(host::eventSocketPath(id));
        memcpy(address.sun_path, path.constData(), path.size());
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    };
    test::SocketPeer taken(connectRaw());
    pumpUntil([] { return false; }, 200); // the listener takes the connection
    test::SocketPeer waiting(connectRaw());
    const AppleEvent link = AppleEvent::getURL(QStringLiteral("https://example.com/late"), 1);
    ASSERT_TRUE(taken.write(host::encodeAppleEvents({link}) + '\n'));
    ASSERT_TRUE(waiting.write(host::encodeAppleEvents({link}) + '\n'));

    // Stopped without the loop running again: what was taken is handled within stop().
    listener.stop();
    EXPECT_EQ(received, std::vector<AppleEvent>{link});
    EXPECT_EQ(taken.readLine(), QByteArray("ok"));
    EXPECT_FALSE(waiting.readLine()) << "a sender the listener never took was answered";
}

// A started program takes its events from the environment while its starter hands the same ones over the
// socket, to be sure: under one delivery mark they are handed on once.
TEST(EventDeliveryTest, EventsHandedOverAgainUnderTheirMarkAreHandedOnOnce) {
    test::TemporaryHome home;
    const QString id = QStringLiteral("com.example.marked");
    std::vector<AppleEvent> received;
    host::EventListener listener([&](const AppleEvent& event) { received.push_back(event); });
    ASSERT_EQ(listener.start(id), Started::listening);
    const AppleEvent link = AppleEvent::getURL(QStringLiteral("https://example.com/once"), 1);
    listener.deliver({{link}, QStringLiteral("launch-1")});
    EXPECT_TRUE(deliver(id, {link}, QStringLiteral("launch-1")));
    EXPECT_EQ(received.size(), 1u);

    // Other marks, and hand-overs without one, are events of their own even when they read the same.
    EXPECT_TRUE(deliver(id, {link}, QStringLiteral("launch-2")));
    EXPECT_TRUE(deliver(id, {link}));
    EXPECT_TRUE(deliver(id, {link}));
    EXPECT_TRUE(pumpUntil([&] { return received.size() == 4; }));
}

// A program that ends after handing events on but before its sender heard so leaves the sender to hand them
// over again, to the copy that follows it: that copy knows the marks handed on before it.
TEST(EventDeliveryTest, TheCopyThatFollowsKnowsTheMarksHandedOnBeforeIt) {
    test::TemporaryHome home;
    const QString id = QStringLiteral("com.example.follower");
    const AppleEvent link = AppleEvent::getURL(QStringLiteral("https://example.com/handed-on"), 1);
    std::vector<AppleEvent> received;
    {
        host::EventListener first([&](const AppleEvent& event) { received.push_back(event); });
        ASSERT_EQ(first.start(id), Started::listening);
        first.deliver({{link}, QStringLiteral("m-1")});
    }
    host::EventListener next([&](const AppleEvent& event) { received.push_back(event); });
    ASSERT_EQ(next.start(id), Started::listening);
    EXPECT_TRUE(deliver(id, {link}, QStringLiteral("m-1")));
    EXPECT_EQ(received.size(), 1u);
    EXPECT_TRUE(deliver(id, {link}, QStringLiteral("m-2")));
    EXPECT_EQ(received.size(), 2u);
}

// The helper delivers its launch events before its loop runs, and holds their answer while a link goes on to
// a running proxy app; the hand-off program that started it then hands the same events over the socket. That
// repeat is answered with the first: answered at once, it would leave the link with a helper that may end
// before the proxy app took it.
TEST(EventDeliveryTest, ARepeatOfEventsStillBeingHandedOnWaitsForTheirHold) {
    test::TemporaryHome home;
    const QString id = QStringLiteral("com.example.held-repeat");
    const AppleEvent link = AppleEvent::getURL(QStringLiteral("https://example.com/held"), 1);
    std::shared_ptr<void> hold;
    int handedOn = 0;
    host::EventListener listener([&](const AppleEvent&) {
        ++handedOn;
        hold = host::holdSendersAnswer();
    });
    ASSERT_EQ(listener.start(id), Started::listening);
    listener.deliver({{link}, QStringLiteral("launch-1")});
    ASSERT_TRUE(hold);

    auto repeat = std::async(std::launch::async, [&] {
        return host::deliverToRunningApplication(id, {link}, QStringLiteral("launch-1"));
    });
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(repeat.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the repeat was answered while its events were still being handed on";
    hold.reset();
    ASSERT_TRUE(
        pumpUntil([&] { return repeat.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(repeat.get());
    EXPECT_EQ(handedOn, 1);
}

// An ending listener answers the senders whose events are still being handed on as each is let go of, and
// tells its program to go on ending once none is left, or once its patience is over: a sender still
// unanswered then hears its connection close, and hands its events over again to the next copy.
TEST(EventDeliveryTest, AnEndingListenerWaitsForWhatItIsHandingOnWithinItsPatience) {
    test::TemporaryHome home;
    const QString id = QStringLiteral("com.example.ending-held");
    std::map<QString, std::shared_ptr<void>> holds;
    host::EventListener listener(
        [&](const AppleEvent& event) { holds[*event.directObject] = host::holdSendersAnswer(); });
    bool endedAtOnce = false;
    listener.whenHandedOn(0, [&] { endedAtOnce = true; });
    EXPECT_TRUE(endedAtOnce) << "nothing under way, nothing to wait for";
    ASSERT_EQ(listener.start(id), Started::listening);
    const auto send = [&](const QString& link) {
        return std::async(std::launch::async, [=] {
            return host::deliverToRunningApplication(id, {AppleEvent::getURL(link, 1)},
                                                     link + QStringLiteral("#mark"));
        });
    };
    const QString answered = QStringLiteral("https://example.com/answered");
    const QString unanswered = QStringLiteral("https://example.com/unanswered");
    auto first = send(answered);
    auto second = send(unanswered);
    ASSERT_TRUE(pumpUntil([&] { return holds.size() == 2; }));

    listener.stopAccepting();
    bool ended = false;
    listener.whenHandedOn(600, [&] { ended = true; });
    holds.erase(answered);
    ASSERT_TRUE(
        pumpUntil([&] { return first.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(first.get());
    EXPECT_FALSE(ended) << "ended with a hand-on under way";
    ASSERT_TRUE(pumpUntil([&] { return ended; }, 5000)) << "the patience did not end the wait";
    listener.stop();
    EXPECT_FALSE(second.get()) << "a sender whose events were not handed on heard them taken";
}

// The marks file tells the copy that follows which events it must not hand on again. A mark whose events are
// still being handed on is not among them, not even when the file is written anew meanwhile; and however
// many other marks pass while it is held, a repeat of it is neither handed on again nor lost.
TEST(EventDeliveryTest, AMarkStillBeingHandedOnIsNeverKeptForTheNextCopy) {
    test::TemporaryHome home;
    const QString id = QStringLiteral("com.example.held-mark");
    const AppleEvent held = AppleEvent::getURL(QStringLiteral("https://example.com/held"), 1);
    const AppleEvent other = AppleEvent::getURL(QStringLiteral("https://example.com/other"), 1);
    const auto marksOnFile = [&] {
        QFile file(host::eventSocketPath(id) + QStringLiteral(".delivered"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().split('\n') : QList<QByteArray>{};
    };
    std::shared_ptr<void> hold;
    bool holds = true;
    int heldHandedOn = 0;
    const auto onEvent = [&](const AppleEvent& event) {
        if (event != held)
            return;
        ++heldHandedOn;
        if (holds)
            hold = host::holdSendersAnswer();
    };
    {
        host::EventListener first(onEvent);
        ASSERT_EQ(first.start(id), Started::listening);
        for (int i = 0; i < 512; ++i)
            first.deliver({{other}, QStringLiteral("r-%1").arg(i)});
        first.deliver({{held}, QStringLiteral("h-1")});
        ASSERT_TRUE(hold);
        first.deliver({{other}, QStringLiteral("r-512")}); // its mark makes the file be written anew
        EXPECT_FALSE(marksOnFile().contains("h-1"));
        EXPECT_TRUE(marksOnFile().contains("r-512"));

        for (int i = 513; i < 900; ++i)
            first.deliver({{other}, QStringLiteral("r-%1").arg(i)});
        first.deliver({{held}, QStringLiteral("h-1")});
        EXPECT_EQ(heldHandedOn, 1) << "a repeat of a held mark was handed on again";
        EXPECT_FALSE(marksOnFile().contains("h-1"));
    }
    // The first copy ended before the hand-over it held was done: the next one hands the events on.
    holds = false;
    host::EventListener next(onEvent);
    ASSERT_EQ(next.start(id), Started::listening);
    EXPECT_TRUE(deliver(id, {held}, QStringLiteral("h-1")));
    EXPECT_EQ(heldHandedOn, 2);
}

// A program started with links in its environment may end before it hands them on. Its starter hands them
// over the program's socket once that listens, under the start's mark: the copy that took them from its
// environment only answers, and one that never had them hands them on.
class StartedProgramTest : public testing::Test {
protected:
    void SetUp() override {
        delivery.prepareLaunch(launch, {QUrl(QStringLiteral("https://example.com/started"))}, {});
    }

    // As though this process were the program just started, still starting up.
    void confirmAsStarted() { confirmAs(host::StartedProgram{::getpid(), {}}); }
    void confirmAs(const host::StartedProgram& program) { confirmAs(program, delivery); }
    void confirmAs(const host::StartedProgram& program, host::EventChannelDelivery& confirming) {
        outcome.reset();
        confirming.confirmLaunch(launch, program,
                                 [this](std::optional<QString> failure) { outcome = failure; });
    }
    // Whether the confirmation came, and said the program took its links.
    bool confirmed() {
        return pumpUntil([this] { return outcome.has_value(); }) && !*outcome;
    }
    // What the confirmation says of a program that ended so (how it failed, none when cleanly) before
    // anything listened: none when it took its links, else why it did not.
    std::optional<QString> confirmationOfAnEnd(std::optional<QString> failure) {
        std::promise<std::optional<QString>> ended;
        ended.set_value(failure);
        confirmAs(host::StartedProgram{0, ended.get_future().share()});
        EXPECT_TRUE(pumpUntil([this] { return outcome.has_value(); }));
        return outcome.value_or(QStringLiteral("no confirmation"));
    }
    host::DeliveredEvents fromEnvironment() const {
        return *host::decodeDeliveredEvents(launch.environment.value(host::kLaunchEventsVariable).toUtf8());
    }
    std::string socket() const { return QFile::encodeName(host::eventSocketPath(id)).toStdString(); }

    // A confirmation as the hand-off program makes it, of this process (which runs on) as the program
    // started, on another thread, with a start patience of `patience`.
    std::future<bool> confirmingAStart(std::chrono::milliseconds patience, pid_t program = ::getpid(),
                                       std::function<pid_t()> startAgain = {}) {
        const host::DeliveredEvents events = fromEnvironment();
        const std::string line =
            host::encodeAppleEvents(events.events, events.deliveryID).toStdString() + '\n';
        return std::async(std::launch::async, [=, socket = socket()] {
            return host::wire::confirmStart(socket, line, program, startAgain, {}, patience);
        });
    }
    // Whether the confirmation said the program took its links, once this thread's listener answered it.
    bool tookItsLinks(std::future<bool>& confirmation) {
        EXPECT_TRUE(pumpUntil(
            [&] { return confirmation.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return confirmation.get() && received == fromEnvironment().events;
    }

    test::TemporaryHome home;
    const QString id = QStringLiteral("com.example.started");
    host::EventChannelDelivery delivery;
    host::LaunchRequest launch{QStringLiteral("/Applications/Started.app"), id, {}, {}};
    std::vector<AppleEvent> received;
    host::EventListener listener{[this](const AppleEvent& event) { received.push_back(event); }};
    std::optional<std::optional<QString>> outcome;
};

TEST_F(StartedProgramTest, TheProgramThatTookItsLinksFromItsStartOnlyAnswers) {
    ASSERT_EQ(listener.start(id), Started::listening);
    listener.deliver(fromEnvironment());
    confirmAsStarted();
    ASSERT_TRUE(confirmed());
    EXPECT_EQ(received, fromEnvironment().events);
}

TEST_F(StartedProgramTest, ACopyThatNeverHadTheLinksHandsThemOn) {
    confirmAsStarted();
    ASSERT_EQ(listener.start(id), Started::listening);
    ASSERT_TRUE(confirmed());
    EXPECT_EQ(received, fromEnvironment().events);
    listener.deliver(fromEnvironment());
    EXPECT_EQ(received.size(), 1u) << "the copy handed its start's links on again";
}

// A program that ended with a failure before it listened did not take its links; one that ended cleanly read
// them from its start, and one that handed them on before it ended took them whatever its end.
TEST_F(StartedProgramTest, AProgramThatFailedBeforeItHandedItsLinksOnDidNotTakeThem) {
    EXPECT_EQ(confirmationOfAnEnd(QStringLiteral("ended with status 1")),
              QStringLiteral("Started.app ended with status 1 before it took its links"));
    EXPECT_EQ(confirmationOfAnEnd(std::nullopt), std::nullopt);

    ASSERT_EQ(listener.start(id), Started::listening);
    listener.deliver(fromEnvironment());
    listener.stop();
    EXPECT_EQ(confirmationOfAnEnd(QStringLiteral("ended by signal 11 (Segmentation fault)")), std::nullopt);
}

// A program that never listens and ends is confirmed as it ends, not at the next look at its socket: until
// the confirmation its sender is not answered, and a helper killed meanwhile leaves the link to the next
// copy, which would start the program with it again.
TEST_F(StartedProgramTest, AProgramThatEndsWithoutListeningIsConfirmedAsItEnds) {
    constexpr auto look = std::chrono::seconds(20);
    host::EventChannelDelivery seldomLooking(host::wire::kAnswerPatienceMs, std::chrono::seconds(5), look);
    std::promise<std::optional<QString>> ended;
    confirmAs(host::StartedProgram{::getpid(), ended.get_future().share()}, seldomLooking);
    QElapsedTimer running;
    running.start();
    pumpUntil([&] { return running.elapsed() >= 200; });
    ASSERT_FALSE(outcome.has_value()) << "confirmed while the program still ran and might yet listen";

    QElapsedTimer clock;
    clock.start();
    ended.set_value(std::nullopt);
    ASSERT_TRUE(confirmed());
    EXPECT_LT(clock.elapsed(), 5000) << "the end waited for the next look at the socket";
}

// A launcher that starts the program proper and ends with a failure as that program listens: the program,
// which has the links from its start, hands them on, so the start must not count as failed (the caller would
// give the links to another browser, and they would open twice). Something listens as the end is learnt,
// however long before the next look at the socket: the links' line goes to it.
TEST_F(StartedProgramTest, AProgramListeningAsItsLauncherFailsHasItsLinks) {
    host::EventChannelDelivery seldomLooking(host::wire::kAnswerPatienceMs, std::chrono::seconds(5),
                                             std::chrono::seconds(20));
    std::promise<std::optional<QString>> launcherEnded;
    confirmAs(host::StartedProgram{::getpid(), launcherEnded.get_future().share()}, seldomLooking);
    QElapsedTimer starting;
    starting.start();
    pumpUntil([&] { return starting.elapsed() >= 100; });
    ASSERT_FALSE(outcome.has_value());

    ASSERT_EQ(listener.start(id), Started::listening);
    launcherEnded.set_value(QStringLiteral("ended with status 1"));
    ASSERT_TRUE(pumpUntil([this] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, std::nullopt) << "the start counted as failed while its program listened";
    EXPECT_EQ(received, fromEnvironment().events);
}

// A program that ends while a start it made is still unconfirmed does not wait out the confirmation's
// patience: the confirmation gives up at its next look, so the program's wait for its background work is
// short.
TEST_F(StartedProgramTest, AConfirmationGivesUpWhenItsProgramEnds) {
    std::atomic<bool> ending{false};
    auto confirmation = std::async(std::launch::async, [&] {
        return host::wire::confirmStart(socket(), "[]\n", ::getpid(), {}, [&] { return ending.load(); });
    });
    EXPECT_EQ(confirmation.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "it gave up while the started program still ran and might yet listen";
    QElapsedTimer clock;
    clock.start();
    ending = true;
    EXPECT_FALSE(confirmation.get());
    EXPECT_LT(clock.elapsed(), 1000);
}

// The program took the line and held its answer back (for a stopped program it hands links to) until it was
// killed: the wait for that answer is no part of the start's patience, and the copy that follows it gets the
// line.
TEST_F(StartedProgramTest, AListenerThatHeldTheLineAndEndedLeavesTheStartItsWholePatience) {
    constexpr auto patience = std::chrono::milliseconds(2000);
    auto killed = std::make_unique<test::VanishingListener>(host::eventSocketPath(id), patience * 5 / 4);
    auto confirmation = confirmingAStart(patience);
    ASSERT_TRUE(killed->line());
    killed.reset();

    ASSERT_EQ(listener.start(id), Started::listening);
    EXPECT_TRUE(tookItsLinks(confirmation)) << "the wait for the answer used the start's patience up";
}

// A program killed while it started is started again with the whole patience of a start: the time the
// starts before took is not counted in it.
TEST_F(StartedProgramTest, EachStartOfTheProgramHasItsOwnPatience) {
    constexpr auto patience = std::chrono::milliseconds(2000);
    // The first start ends unheard after most of its patience; the next one listens after as long.
    QProcess first;
    first.start(QStringLiteral("sleep"), {QStringLiteral("1.4")});
    ASSERT_TRUE(first.waitForStarted());
    std::atomic<bool> startedAgain{false};
    auto confirmation = confirmingAStart(patience, pid_t(first.processId()), [&] {
        startedAgain = true;
        return ::getpid();
    });
    ASSERT_TRUE(pumpUntil([&] { return startedAgain.load(); }));
    QElapsedTimer slowStart;
    slowStart.start();
    pumpUntil([&] { return slowStart.elapsed() >= 1400; });

    ASSERT_EQ(listener.start(id), Started::listening);
    EXPECT_TRUE(tookItsLinks(confirmation)) << "the first start's time counted against the second";
}

} // namespace
