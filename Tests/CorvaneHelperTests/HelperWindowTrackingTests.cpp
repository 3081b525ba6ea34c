// The helper with its own window tracker, on the fake Chrome world, seen by a proxy app on the helper's
// socket.
#include "CorvaneCore/Foundation/Paths.h"
#include "CorvaneCore/Messaging/IPCProtocol.h"
#include "CorvaneCore/Messaging/LineSocket.h"
#include "CorvaneCore/Messaging/SocketServer.h"
#include "CorvaneCore/ProxyApps/ChromeProfiles.h"
#include "CorvaneHelper/Shell/HelperAppDelegate.h"
#include "CorvaneHelper/WindowTracking/AXProfileSource.h"
#include "Support/FakeChromeWorld.h"
#include "Support/LogCapture.h"
#include "Support/SocketPeer.h"
#include "Support/TemporaryHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using test::FakeChromeWorld;
using test::Node;

namespace {

// Writes the browser's local-state JSON at ChromeProfiles::localStateURL(), creating its folder
// first. It maps the profile directory "Default" to the name "Work" and "Profile 1" to "Home", so
// a client that says hello with "Default" follows the windows opened under "Work". "Profile 2" is
// absent, so a client for it matches no window. The ASSERT_TRUE only returns from this helper, so
// a failed open leaves the file unwritten while SetUp carries on.
void writeLocalState() {
    const QString path = ChromeProfiles::localStateURL();
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"profile": {"info_cache": {"Default": {"name": "Work"}, "Profile 1": {"name": "Home"}},
                               "profiles_order": ["Default", "Profile 1"]}})");
}

// Runs the real HelperAppDelegate against FakeChromeWorld. SetUp writes the local state and
// launches the browser before the delegate exists, so the delegate's first look already finds
// both.
class HelperTrackingTest : public testing::Test {
protected:
    void SetUp() override {
        writeLocalState();
        world().launchChrome();
        delegate = std::make_shared<HelperAppDelegate>();
        // The checks below depend on the delegate's source being the accessibility-based
        // AXProfileSource, not some other ProfileSource.
        ASSERT_NE(dynamic_cast<AXProfileSource*>(&delegate->source()), nullptr);
        helperHost.application().setDelegate(delegate);
        helperHost.application().run();
    }
    void TearDown() override {
        // The client sockets are closed first. applicationWillTerminate is called only while the
        // delegate still serves.
        clients.clear();
        if (delegate->isServing())
            delegate->applicationWillTerminate();
    }

    FakeChromeWorld& world() { return chrome.world(); }

    // Connects to Corvane::socketPath() and sends hello with the profile directory and a bundle
    // identifier built from it, e.g. "Default" gives "app.corvane.stub.Default". Each peer lives
    // behind a unique_ptr, so a reference returned by an earlier call stays valid when the vector
    // grows.
    test::SocketPeer& helloClient(const QString& profile) {
        clients.push_back(std::make_unique<test::SocketPeer>(UnixSocket::connect(Corvane::socketPath())));
        Request hello(0, Request::Op::hello);
        hello.profileDirectory = profile;
        hello.bundleID = QStringLiteral("app.corvane.stub.") + profile;
        send(*clients.back(), hello);
        return *clients.back();
    }
    void send(test::SocketPeer& peer, const Request& request) {
        // Each request is one encoded line ended by '\n'.
        ASSERT_TRUE(peer.write(*request.encode() + '\n'));
    }
    // Runs the fake clock until one line can be read or timeoutMs passes. It returns nullopt on a
    // time-out. A line that is not a JSON object parses to an empty object.
    std::optional<QJsonObject> next(test::SocketPeer& peer, int timeoutMs = 3000) {
        std::optional<QByteArray> line;
        chrome.time().runUntil(
            [&] {
                line = peer.readLine(2);
                return line.has_value();
            },
            timeoutMs);
        if (!line)
            return std::nullopt;
        return QJsonDocument::fromJson(*line).object();
    }
    // The next message of `kind` (an event name, or "response"), skipping others.
    std::optional<QJsonObject> nextOf(test::SocketPeer& peer, const QString& kind) {
        // Stops at the first message of `kind` or at the first 3000 ms time-out. Messages skipped
        // on the way are lost to later calls.
        while (auto message = next(peer)) {
            const QString name = message->contains("event") ? message->value("event").toString() : "response";
            if (name == kind)
                return message;
        }
        return std::nullopt;
    }
    // The count of the latest windows event, after the tracker's notifications have run.
    std::optional<int> latestCount(test::SocketPeer& peer) {
        // advance(0) runs whatever is due now, without moving the clock, before draining.
        chrome.time().advance(0);
        std::optional<int> count;
        // Drains until 200 ms pass in silence and keeps only the last windows count. It returns
        // nullopt when no windows event came, which makes EXPECT_EQ against a number fail.
        while (auto message = next(peer, 200))
            if (message->value("event").toString() == QStringLiteral("windows")) {
                count = message->value("count").toInt();
                EXPECT_EQ(message->value("confidence").toString(), QStringLiteral("certain"));
            }
        return count;
    }

    // Members are destroyed in reverse order: clients, delegate, log, the world, the host, then
    // the temporary home, which outlives everything that uses its files.
    test::TemporaryHome home;
    test::HelperHostScope helperHost;
    test::ChromeWorldScope chrome;
    test::LogCapture log;
    std::shared_ptr<HelperAppDelegate> delegate;
    std::vector<std::unique_ptr<test::SocketPeer>> clients;
};

TEST_F(HelperTrackingTest, AClientFollowsItsProfilesWindows) {
    auto& work = helloClient(QStringLiteral("Default"));
    const auto first = nextOf(work, "windows");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->value("count").toInt(), 0);
    EXPECT_EQ(first->value("confidence").toString(), QStringLiteral("certain"));

    // The "Home" window opened below is never counted for the "Default" client. After both Work
    // windows close, the latest count is 0.
    const Node one = world().openWindow("Inbox - Chromium - Work", QStringLiteral("Work"));
    EXPECT_EQ(latestCount(work), 1);
    const Node two = world().openWindow("Calendar - Chromium - Work", QStringLiteral("Work"));
    EXPECT_EQ(latestCount(work), 2);
    world().openWindow("News - Chromium - Home", QStringLiteral("Home"));
    world().closeWindow(one);
    world().closeWindow(two);
    EXPECT_EQ(latestCount(work), 0);
}

TEST_F(HelperTrackingTest, ActivateRaisesAndCloseWindowsClosesOnlyTheProfilesWindows) {
    const Node workWindow = world().openWindow("Inbox - Chromium - Work", QStringLiteral("Work"));
    const Node homeWindow = world().openWindow("News - Chromium - Home", QStringLiteral("Home"));
    auto& work = helloClient(QStringLiteral("Default"));
    // "Profile 2" is not in the local state, so this client owns no windows. Both clients wait for
    // axPermission before sending any request.
    auto& nobody = helloClient(QStringLiteral("Profile 2"));
    ASSERT_TRUE(nextOf(work, "axPermission"));
    ASSERT_TRUE(nextOf(nobody, "axPermission"));

    send(work, Request(1, Request::Op::activate));
    const auto raised = nextOf(work, "response");
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->value("action").toString(), QStringLiteral("raised"));
    EXPECT_EQ(AX::element(FakeChromeWorld::element(world().app()), "AXFocusedWindow"),
              FakeChromeWorld::element(workWindow));
    send(nobody, Request(2, Request::Op::activate));
    EXPECT_EQ(nextOf(nobody, "response")->value("action").toString(), QStringLiteral("nothingToRaise"));

    send(work, Request(3, Request::Op::closeWindows));
    const auto closed = nextOf(work, "response");
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->value("closed").toInt(), 1);
    EXPECT_EQ(closed->value("remaining").toInt(), 0);
    // closeWindows closes only the windows of the client's profile: the Home window stays alive.
    EXPECT_FALSE(workWindow->alive);
    EXPECT_TRUE(homeWindow->alive);
}

// The helper starts while Chrome has stopped (as after the helper was updated or ended): its first pass waits
// out Chrome's time-out.
class HelperStartingBesideAStoppedChromeTest : public HelperTrackingTest {
protected:
    void SetUp() override {
        // Set before the base SetUp, so the launch and the helper's first pass already see a
        // browser that answers only after the messaging time-out.
        world().answersAfter = AXProfileSource::messagingTimeout;
        HelperTrackingTest::SetUp();
    }
};

// A launcher that says hello before that first pass holds the count it heard until it is told of another: a
// certain zero then, never corrected, makes it quit while its profile's window is on screen.
TEST_F(HelperStartingBesideAStoppedChromeTest, ALauncherThatSaidHelloFirstHearsTheZeroTurnUnsure) {
    world().openWindow("Inbox - Chromium - Work", QStringLiteral("Work"), FakeChromeWorld::Kind::browser,
                       false);
    world().publishesTree = false;
    auto& work = helloClient(QStringLiteral("Default"));
    auto heard = nextOf(work, "windows");
    ASSERT_TRUE(heard);
    // After the clock moves on, the drain keeps the last windows event heard. The status reply
    // must then agree with it and report "unclassified" as its confidence.
    chrome.time().advance(3);
    while (auto message = next(work, 200))
        if (message->value("event").toString() == QStringLiteral("windows"))
            heard = message;
    send(work, Request(1, Request::Op::status));
    const auto status = nextOf(work, "response");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->value("confidence").toString().toStdString(), "unclassified");
    EXPECT_EQ(heard->value("confidence").toString().toStdString(),
              status->value("confidence").toString().toStdString())
        << "the launcher last heard a count of " << heard->value("count").toInt();
}

} // namespace
