#include "CorvaneCore/Foundation/Paths.h"
#include "CorvaneCore/Messaging/IPCProtocol.h"
#include "CorvaneHelper/WindowTracking/AXProfileSource.h"
#include "CorvaneHelper/WindowTracking/ChromeMenuDriver.h"
#include "Support/FakeChromeWorld.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>

using test::FakeChromeWorld;
using test::Node;

namespace {

// How long a run through Chrome's menus takes to fail: each of its attempts raises the window and awaits a
// menu.
constexpr double menuRunThatFails =
    ChromeMenuDriver::mostAttempts * (AXProfileSource::activationWait + ChromeMenuDriver::surfaceWait) + 1;

// Time enough for the workspace to tell of a launch or an exit.
constexpr double workspaceNotice = 1.0;

class RecordingDelegate final : public WindowProfileSourceDelegate {
public:
    void windowsDidChange(WindowProfileSource&) override { ++changes; }
    int changes = 0;
};

ChromeProfile profile(const QString& directory, const QString& name) {
    ChromeProfile made;
    made.directory = directory;
    made.name = name;
    return made;
}

WatchScope scope(const QString& profile, std::optional<QString> group = {}, bool incognito = false,
                 bool appWindows = false, bool ownWindow = false) {
    return WatchScope{profile, std::move(group), incognito, appWindows, ownWindow};
}

const QString work = QStringLiteral("Default");
const QString home = QStringLiteral("Profile 1");

class TrackerTest : public testing::Test {
protected:
    // A window whose group is watched has its tab strip rebuilt, and a group added to the new strip;
    // `goneStrip` is what the old strip is made to look like then. The next poll finds both groups.
    void expectARebuiltStripSearchedAgain(const std::function<void(const Node&)>& goneStrip);

    void SetUp() override { source->setDelegate(delegate); }
    void TearDown() override {
        if (HasFailure())
            for (const QString& line : log.messages())
                std::fprintf(stderr, "log: %s\n", qPrintable(line));
        if (source)
            source->stop();
    }

    // Chrome runs with the given windows' titles naming their profiles, and the tracker is attached.
    void startWithChrome() {
        world().launchChrome();
        start();
    }
    void start() {
        source->start();
        source->updateProfiles(
            {profile(work, QStringLiteral("Work")), profile(home, QStringLiteral("Home"))});
    }
    Node openWork(const QString& page = QStringLiteral("Inbox")) {
        return world().openWindow(page + QStringLiteral(" - Chromium - Work"), QStringLiteral("Work"));
    }
    Node openHome(const QString& page = QStringLiteral("News")) {
        return world().openWindow(page + QStringLiteral(" - Chromium - Home"), QStringLiteral("Home"));
    }
    // Runs the notifications and timers due within `seconds`.
    // Moves time on, and lets the turns that fell due finish: the steps of a tab-group operation take turns
    // of the main queue of their own, and an Escape's pause moves the clock on.
    void run(double seconds = 0) {
        host.time().advance(seconds);
        while (host.time().runUntilIdle() > 0) {
        }
    }
    // A pass of the tracker, once Chrome has answered.
    void pass(const QString& reason) {
        source->refresh(reason);
        run();
    }
    // Chrome stops answering, and a periodic pass keeps the map, the window server still listing `listed` of
    // its windows.
    void passWhileChromeDoesNotAnswer(int listed) {
        world().publishesTree = false;
        pass(QStringLiteral("periodic"));
        EXPECT_TRUE(
            log.contains(QStringLiteral("Accessibility reported no Chrome windows; the window server still "
                                        "lists %1 of them, so Chrome is not answering \u2014 keeping the "
                                        "window map we had")
                             .arg(listed)));
    }
    qint64 count(const WatchScope& watched) { return source->report(watched).count; }
    CountConfidence confidence(const WatchScope& watched) { return source->report(watched).confidence; }
    const TrackedWindow* tracked(const Node& window) {
        for (const TrackedWindow& entry : source->windows())
            if (entry.ref.element == FakeChromeWorld::element(window))
                return &entry;
        return nullptr;
    }

    // `action` on `element` opens a menu of `items` only while `window` is the active window, as Chromium's
    // menus do.
    void opensMenuWhenActive(const Node& window, const Node& element, const QString& action,
                             const QStringList& items) {
        std::weak_ptr<test::FakeNode> weakWindow = window;
        element->actions.insert(action, [this, weakWindow, items] {
            const Node target = weakWindow.lock();
            if (target && target->attributes.value(QStringLiteral("AXMain")) == host::AXValue(true))
                world().openMenu(items);
            return host::AXError::success;
        });
    }

    FakeChromeWorld& world() { return host.world(); }

    test::ChromeWorldScope host;
    test::LogCapture log;
    std::shared_ptr<AXProfileSource> source = std::make_shared<AXProfileSource>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

// MARK: Attaching

TEST_F(TrackerTest, ALaunchAfterStartAttachesAndSettlesForThreeSeconds) {
    start();
    EXPECT_FALSE(source->chromePID());
    EXPECT_EQ(source->report(scope(work)), (ProfileWindowReport{0, CountConfidence::certain, false}));

    world().launchChrome();
    run(workspaceNotice);
    EXPECT_EQ(source->chromePID(), FakeChromeWorld::defaultPID);
    EXPECT_TRUE(source->hasObserver());
    EXPECT_TRUE(log.contains(QStringLiteral("attached to Chrome pid 4242")));
    EXPECT_GE(delegate->changes, 1);
    EXPECT_EQ(world().messagingTimeouts.front(), AXProfileSource::messagingTimeout);
    // Within three seconds of the launch a zero is not to be trusted.
    EXPECT_EQ(confidence(scope(work)), CountConfidence::unclassified);
    run(AXProfileSource::settlingTime);
    EXPECT_EQ(confidence(scope(work)), CountConfidence::certain);
}

TEST_F(TrackerTest, ALaunchRetriesTheObserverFiveTimesThenGivesUp) {
    start();
    world().observerFailures = 3;
    world().launchChrome();
    run(workspaceNotice);
    EXPECT_FALSE(source->hasObserver());
    run(3 * AXProfileSource::retryDelay);
    EXPECT_TRUE(source->hasObserver());

    // A Chrome whose observer never comes: six attempts, one error, then polling only.
    world().quitChrome();
    run(workspaceNotice);
    EXPECT_FALSE(source->chromePID());
    world().observerFailures = 100;
    world().launchChrome(5000);
    run(workspaceNotice + 10);
    EXPECT_EQ(world().observerFailures, 100 - 6);
    EXPECT_EQ(log.count(QStringLiteral("AXObserverCreate failed: -25204")), 1);
    const Node window = openWork();
    run(AXProfileSource::reconcileInterval);
    EXPECT_NE(tracked(window), nullptr);
    EXPECT_EQ(world().observerFailures, 100 - 6);
}

TEST_F(TrackerTest, TrustGrantedWhileChromeRunsCreatesTheObserver) {
    world().trusted = false;
    world().launchChrome();
    const Node window = openWork();
    start();
    EXPECT_TRUE(log.contains(QStringLiteral("not trusted for Accessibility yet; deferring observer")));
    EXPECT_EQ(source->chromePID(), FakeChromeWorld::defaultPID);
    EXPECT_FALSE(source->hasObserver());
    EXPECT_EQ(confidence(scope(work)), CountConfidence::unclassified);

    world().trusted = true;
    pass(QStringLiteral("trust-granted"));
    EXPECT_TRUE(source->hasObserver());
    EXPECT_EQ(count(scope(work)), 1);
    // Notifications now arrive without waiting for a poll.
    const Node second = openWork(QStringLiteral("Calendar"));
    run();
    EXPECT_EQ(count(scope(work)), 2);
}

TEST_F(TrackerTest, ExitOfAnotherChromeProcessChangesNothing) {
    startWithChrome();
    openWork();
    run();
    const host::RunningApplication transient{777, Corvane::chromeBundleID, QStringLiteral("Chromium"),
                                             QString()};
    host.workspace().addRunning(transient);
    host.workspace().postLaunch(transient);
    run(workspaceNotice);
    host.workspace().removeRunning(777);
    host.workspace().postTermination(transient);
    run(workspaceNotice);
    EXPECT_TRUE(log.contains(QStringLiteral("ignoring exit of transient Chrome process 777")));
    EXPECT_EQ(count(scope(work)), 1);

    world().quitChrome();
    run(workspaceNotice);
    EXPECT_TRUE(log.contains(QStringLiteral("Chrome terminated")));
    EXPECT_TRUE(source->windows().empty());
    EXPECT_FALSE(source->chromePID());
}

// MARK: Observer notifications

TEST_F(TrackerTest, NotificationsKeepTheMapAndANotificationAfterTheTrackerIsGoneDoesNothing) {
    startWithChrome();
    const Node window = openWork();
    run();
    ASSERT_NE(tracked(window), nullptr);
    const int before = delegate->changes;
    world().closeWindow(window);
    run();
    EXPECT_EQ(tracked(window), nullptr);
    EXPECT_EQ(delegate->changes, before + 1);

    const Node other = openHome();
    run();
    world().setTitle(other, QStringLiteral("Elsewhere"));
    source.reset();
    EXPECT_NO_FATAL_FAILURE(run());
}

TEST_F(TrackerTest, AnUnclassifiedWindowIsClassifiedWhenItsTitleNamesAProfile) {
    startWithChrome();
    const Node window = world().openWindow(QStringLiteral("New Tab"));
    run();
    ASSERT_NE(tracked(window), nullptr);
    EXPECT_TRUE(tracked(window)->classification.isUnclassified());
    EXPECT_EQ(confidence(scope(home)), CountConfidence::unclassified);
    EXPECT_TRUE(source->hasFastTimer());

    const int before = delegate->changes;
    world().setTitle(window, QStringLiteral("New Tab - Chromium - Home"));
    run();
    EXPECT_EQ(delegate->changes, before + 1);
    EXPECT_EQ(tracked(window)->classification.source, ClassificationSource::title);
    EXPECT_EQ(count(scope(home)), 1);
    run(AXProfileSource::fastInterval);
    EXPECT_FALSE(source->hasFastTimer());
}

// MARK: Reconciliation

TEST_F(TrackerTest, ANonAnsweringChromeKeepsTheMapUntilTheWindowServerShowsNone) {
    startWithChrome();
    const Node first = openWork();
    const Node second = openWork(QStringLiteral("Calendar"));
    run();
    ASSERT_EQ(count(scope(work)), 2);

    world().publishesTree = false;
    const int before = delegate->changes;
    pass(QStringLiteral("periodic"));
    EXPECT_TRUE(log.contains(
        QStringLiteral("Accessibility reported no Chrome windows; the window server still lists 2 "
                       "of them, so Chrome is not answering \u2014 keeping the window map we had")));
    EXPECT_EQ(count(scope(work)), 2);
    EXPECT_EQ(delegate->changes, before);
    // A zero of another profile is not trusted while Chrome does not answer.
    run(AXProfileSource::answeringCacheTime);
    EXPECT_EQ(confidence(scope(home)), CountConfidence::unclassified);

    host.windowList().setPreflight(false);
    pass(QStringLiteral("periodic"));
    EXPECT_TRUE(log.contains(
        QStringLiteral("Accessibility reported no Chrome windows; this process cannot see other "
                       "applications' windows, so there is no evidence either way \u2014 keeping "
                       "the window map we had")));
    host.windowList().setPreflight(true);

    world().closeWindow(first, false);
    world().closeWindow(second, false);
    pass(QStringLiteral("periodic"));
    EXPECT_TRUE(source->windows().empty());
    EXPECT_EQ(delegate->changes, before + 1);
}

// A window is counted by its number while Chrome does not answer, and Chrome may stop answering within a
// second of opening it: a number the window server did not list yet when the window was found, or one that
// another window carries too, is sought again at the fast passes, for as long as those last.
TEST_F(TrackerTest, ANewWindowsNumberIsSoughtAtFastPassesUntilItHasItsOwn) {
    startWithChrome();
    const Node first = openWork();
    run();
    ASSERT_FALSE(source->hasFastTimer());
    const auto numberOf = [](const Node& window) {
        return quint32(std::get<double>(window->attributes.value(QStringLiteral("AXWindowNumber"))));
    };

    // Not listed yet when it is found.
    const Node second = openWork(QStringLiteral("Calendar"));
    const host::AXValue secondNumber = second->attributes.take(QStringLiteral("AXWindowNumber"));
    run();
    ASSERT_NE(tracked(second), nullptr);
    EXPECT_EQ(tracked(second)->windowNumber, std::nullopt);
    EXPECT_TRUE(source->hasFastTimer());
    second->attributes.insert(QStringLiteral("AXWindowNumber"), secondNumber);
    run(AXProfileSource::fastInterval);
    EXPECT_EQ(tracked(second)->windowNumber, numberOf(second));

    // Given the first window's number (its own not listed yet, the other at its place).
    const Node third = openWork(QStringLiteral("Mail"));
    const host::AXValue thirdNumber = third->attributes.value(QStringLiteral("AXWindowNumber"));
    third->attributes.insert(QStringLiteral("AXWindowNumber"), double(numberOf(first)));
    run();
    EXPECT_EQ(tracked(third)->windowNumber, numberOf(first));
    third->attributes.insert(QStringLiteral("AXWindowNumber"), thirdNumber);
    run(AXProfileSource::fastInterval);
    EXPECT_EQ(tracked(third)->windowNumber, numberOf(third));
    EXPECT_EQ(tracked(first)->windowNumber, numberOf(first));

    passWhileChromeDoesNotAnswer(3);
    EXPECT_EQ(count(scope(work)), 3);
    world().publishesTree = true;
    run(AXProfileSource::fastInterval);
    EXPECT_FALSE(source->hasFastTimer());

    // One that is never listed is sought for a while only, not at every pass from then on.
    const Node unlisted = openWork(QStringLiteral("Drive"));
    unlisted->attributes.remove(QStringLiteral("AXWindowNumber"));
    run();
    EXPECT_TRUE(source->hasFastTimer());
    run(AXProfileSource::fastDuration + AXProfileSource::fastInterval);
    run(AXProfileSource::reconcileInterval);
    EXPECT_FALSE(source->hasFastTimer());
    EXPECT_EQ(count(scope(work)), 4);
}

// The on-screen list leaves minimised windows out; the window server still has them, and knows each by its
// number.
TEST_F(TrackerTest, ANonAnsweringChromeKeepsAMinimisedWindowUntilTheWindowServerDropsIt) {
    startWithChrome();
    const Node window = openWork();
    const Node other = openHome();
    run();
    ASSERT_EQ(count(scope(work)), 1);
    world().minimize(window);
    world().minimize(other);

    passWhileChromeDoesNotAnswer(2);
    EXPECT_EQ(count(scope(work)), 1);
    // Nor is a zero trusted while Chrome does not answer.
    run(AXProfileSource::answeringCacheTime);
    EXPECT_EQ(confidence(scope(QStringLiteral("Profile 9"))), CountConfidence::unclassified);

    // Home's window goes: Work's minimised one is still there, and so is the map.
    world().closeWindow(other, false);
    pass(QStringLiteral("periodic"));
    EXPECT_EQ(count(scope(work)), 1);

    world().closeWindow(window, false);
    pass(QStringLiteral("periodic"));
    EXPECT_TRUE(source->windows().empty());
}

// A tracker that starts while Chrome has stopped knows none of its windows until its first pass, which waits
// out Chrome's time-out: a report asked meanwhile is what the clients hold until they are told of a change,
// and a zero that the pass then finds unsure must reach them, or a launcher quits on a certain zero while its
// profile's window is on screen.
TEST_F(TrackerTest, AReportAskedBeforeAStoppedChromesFirstPassIsToldWhenItTurnsUnsure) {
    world().launchChrome();
    openWork();
    world().publishesTree = false;
    world().answersAfter = AXProfileSource::messagingTimeout;
    start();
    const ProfileWindowReport heard = source->report(scope(work));
    const int told = delegate->changes;
    run(2 * AXProfileSource::answeringCacheTime);
    const ProfileWindowReport now = source->report(scope(work));
    EXPECT_EQ(now.confidence, CountConfidence::unclassified);
    if (delegate->changes == told) {
        EXPECT_EQ(toString(heard.confidence).toStdString(), toString(now.confidence).toStdString())
            << "the clients hold a report that has changed unheard: " << heard.count;
    }
}

TEST_F(TrackerTest, APassTellsTheDelegateOfNewWindowsButNotOfATitleChange) {
    startWithChrome();
    const Node window = openWork();
    run();
    int before = delegate->changes;
    world().setTitle(window, QStringLiteral("Drafts - Chromium - Work"), false);
    pass(QStringLiteral("periodic"));
    EXPECT_EQ(delegate->changes, before);
    EXPECT_EQ(tracked(window)->title, QStringLiteral("Drafts - Chromium - Work"));
    pass(QStringLiteral("attach"));
    EXPECT_EQ(delegate->changes, before + 1);
    world().openWindow(QStringLiteral("New Tab - Chromium - Home"), {}, FakeChromeWorld::Kind::browser,
                       false);
    pass(QStringLiteral("periodic"));
    EXPECT_EQ(delegate->changes, before + 2);
}

TEST_F(TrackerTest, ChromeIsAskedToPublishItsTreeAtMostEveryFifteenSeconds) {
    startWithChrome();
    openWork();
    world().publishesTree = false;
    log.clear();
    pass(QStringLiteral("periodic"));
    pass(QStringLiteral("periodic"));
    run(AXProfileSource::wakeInterval);
    pass(QStringLiteral("periodic"));
    EXPECT_EQ(log.count(QStringLiteral("asking Chrome to publish its accessibility tree")), 1);
}

TEST_F(TrackerTest, WindowsOnScreenThatAccessibilityNeverShowsAreReportedOnce) {
    world().launchChrome();
    world().publishesTree = false;
    openWork();
    start();
    run(60);
    const QString line =
        QStringLiteral("Chrome shows windows that its accessibility tree does not publish; quit and "
                       "reopen Chrome so that its windows can be seen");
    EXPECT_EQ(log.count(line), 1);

    // A Chrome that merely answers late is not reported.
    log.clear();
    world().quitChrome();
    run(workspaceNotice);
    world().launchChrome(5000);
    openWork();
    run(workspaceNotice + 2);
    world().publishesTree = true;
    run(60);
    EXPECT_EQ(log.count(line), 0);
}

TEST_F(TrackerTest, AnnouncedLaunchesClaimTheNextNewWindowsInOrder) {
    startWithChrome();
    const Node before =
        world().openWindow(QStringLiteral("New Tab"), {}, FakeChromeWorld::Kind::browser, false);
    source->noteLaunch(home);
    source->noteLaunch(work);
    // Chrome answers before the launched windows show: starting a browser to hand it a window takes far
    // longer.
    run();
    EXPECT_EQ(confidence(scope(QStringLiteral("Profile 9"))), CountConfidence::unclassified);
    const Node first =
        world().openWindow(QStringLiteral("New Tab"), {}, FakeChromeWorld::Kind::browser, false);
    const Node second =
        world().openWindow(QStringLiteral("New Tab"), {}, FakeChromeWorld::Kind::browser, false);
    pass(QStringLiteral("fast"));
    EXPECT_TRUE(tracked(before)->classification.isUnclassified());
    // New windows are met in Chrome's window order, front first.
    EXPECT_EQ(tracked(second)->classification.profileDirectory, home);
    EXPECT_EQ(tracked(second)->classification.source, ClassificationSource::attributed);
    EXPECT_EQ(tracked(first)->classification.profileDirectory, work);
    EXPECT_EQ(count(scope(home)), 1);
    EXPECT_EQ(count(scope(work)), 1);
}

TEST_F(TrackerTest, AnUnclaimedLaunchExpiresAfterTwentySeconds) {
    startWithChrome();
    run(AXProfileSource::settlingTime);
    source->noteLaunch(work);
    EXPECT_TRUE(source->hasFastTimer());
    EXPECT_EQ(confidence(scope(work)), CountConfidence::unclassified);
    const int before = delegate->changes;
    run(AXProfileSource::pendingLaunchLifetime + 1);
    EXPECT_FALSE(source->hasFastTimer());
    EXPECT_EQ(confidence(scope(work)), CountConfidence::certain);
    // The watchers hear the zero that is certain again.
    EXPECT_EQ(delegate->changes, before + 1);
}

TEST_F(TrackerTest, TheFastTimerStopsAfterThirtySecondsAndReturnsWithTheNextPeriodicPass) {
    startWithChrome();
    world().openWindow(QStringLiteral("New Tab"));
    run();
    ASSERT_TRUE(source->hasFastTimer());
    run(AXProfileSource::fastDuration + AXProfileSource::fastInterval);
    EXPECT_FALSE(source->hasFastTimer());
    run(AXProfileSource::reconcileInterval);
    EXPECT_TRUE(source->hasFastTimer());
}

TEST_F(TrackerTest, IncognitoWindowsInheritTheLastFocusedProfileAndCountOnlyWhenAskedFor) {
    startWithChrome();
    const Node window = openWork();
    world().focus(window);
    run();
    pass(QStringLiteral("periodic"));
    const Node incognito = world().openWindow(QStringLiteral("New Incognito Tab - Chromium (Incognito)"), {},
                                              FakeChromeWorld::Kind::incognito);
    run();
    EXPECT_EQ(tracked(incognito)->classification.source, ClassificationSource::inherited);
    EXPECT_EQ(count(scope(work)), 1);
    EXPECT_EQ(count(scope(work, {}, true)), 2);
    EXPECT_EQ(count(scope(work, QStringLiteral(""), true)), 1);
    EXPECT_EQ(count(scope(work, QStringLiteral("Research"), true)), 0);

    // An incognito window of unknown profile is not unclassified and keeps no fast timer alive.
    world().closeWindow(window);
    world().closeWindow(incognito);
    run();
    TearDown();
    source = std::make_shared<AXProfileSource>();
    source->start();
    world().openWindow(QStringLiteral("New Incognito Tab"), {}, FakeChromeWorld::Kind::incognito);
    run();
    EXPECT_FALSE(source->hasFastTimer());
}

TEST_F(TrackerTest, AppWindowsCountOnlyWithCountAppWindows) {
    startWithChrome();
    world().openWindow(QStringLiteral("Mail - Chromium - Work"), QStringLiteral("Work"),
                       FakeChromeWorld::Kind::app);
    run();
    EXPECT_EQ(count(scope(work)), 0);
    EXPECT_EQ(count(scope(work, {}, false, true)), 1);
    EXPECT_EQ(count(scope(work, QStringLiteral("Research"), false, true)), 0);
}

// MARK: Tab groups

TEST_F(TrackerTest, TheGroupPollFollowsWatchedGroupsAndStopsWhenNoneAreWatched) {
    startWithChrome();
    const Node window = openWork();
    world().addTab(window, QStringLiteral("Start"));
    run();
    const WatchScope research = scope(work, QStringLiteral("Research"));
    source->updateWatched({research, scope(home)});
    EXPECT_TRUE(source->hasGroupTimer());
    EXPECT_EQ(count(research), 0);
    EXPECT_EQ(confidence(research), CountConfidence::certain);

    const int before = delegate->changes;
    world().addGroup(window, QStringLiteral("Research"), 2);
    world().addGroup(window, QStringLiteral("Re\u0301sume\u0301"), 1);
    run(AXProfileSource::groupInterval);
    EXPECT_EQ(delegate->changes, before + 1);
    EXPECT_EQ(count(research), 1);
    // A name typed with composed accents finds the group Chrome spells with combining ones.
    EXPECT_EQ(count(scope(work, QStringLiteral("R\u00e9sum\u00e9"))), 1);

    source->updateWatched({scope(home)});
    EXPECT_FALSE(source->hasGroupTimer());
}

// While the group poll runs, the periodic pass over windows that are as they were reads no strip: the poll
// reads every one within its interval anyway.
TEST_F(TrackerTest, APeriodicPassLeavesTheGroupsOfUnchangedWindowsToTheGroupPoll) {
    startWithChrome();
    const Node window = openWork();
    world().addGroup(window, QStringLiteral("Research"), 1);
    run();
    source->updateWatched({scope(work, QStringLiteral("Research"))});
    run(AXProfileSource::groupInterval); // the first poll finds the strip
    const test::FakeNode* strip = FakeChromeWorld::tabStrip(window).get();
    int before = world().childrenReads[strip];
    run(AXProfileSource::groupInterval);
    const int readsAPoll = world().childrenReads[strip] - before;
    ASSERT_GT(readsAPoll, 0);

    before = world().childrenReads[strip];
    run(AXProfileSource::reconcileInterval);
    EXPECT_EQ(world().childrenReads[strip] - before,
              readsAPoll * int(AXProfileSource::reconcileInterval / AXProfileSource::groupInterval));

    // A group added shows at the next poll all the same.
    world().addGroup(window, QStringLiteral("Reading"), 1);
    run(AXProfileSource::groupInterval);
    EXPECT_EQ(tracked(window)->groups, (QStringList{QStringLiteral("Research"), QStringLiteral("Reading")}));
}

// A window whose group is watched has its tab strip rebuilt, and a group added to the new strip; `goneStrip`
// is what the old strip is made to look like then. The next poll finds both groups on the new strip.
void TrackerTest::expectARebuiltStripSearchedAgain(const std::function<void(const Node&)>& goneStrip) {
    startWithChrome();
    const Node window = openWork();
    world().addGroup(window, QStringLiteral("Research"), 1);
    run();
    const WatchScope research = scope(work, QStringLiteral("Research"));
    source->updateWatched({research});
    run(AXProfileSource::groupInterval);
    ASSERT_EQ(count(research), 1);

    const Node gone = FakeChromeWorld::tabStrip(window);
    world().rebuildTabStrip(window);
    goneStrip(gone);
    world().addGroup(window, QStringLiteral("Reading"), 1);
    run(AXProfileSource::groupInterval);
    EXPECT_EQ(count(research), 1);
    EXPECT_EQ(tracked(window)->groups, (QStringList{QStringLiteral("Research"), QStringLiteral("Reading")}));
}

TEST_F(TrackerTest, ARebuiltTabStripIsSearchedAgain) {
    expectARebuiltStripSearchedAgain([](const Node&) {});
}

// On the desktop a gone element's role is still answered, from what the accessibility library kept; only
// what is asked of Chrome itself, such as its children, fails.
TEST_F(TrackerTest, ARebuiltTabStripWhoseRoleIsStillAnsweredIsSearchedAgain) {
    expectARebuiltStripSearchedAgain([](const Node& gone) {
        gone->alive = true;
        gone->children.clear();
    });
}

TEST_F(TrackerTest, AGroupZeroIsUnsureWhileAStripCannotBeFound) {
    startWithChrome();
    const Node window = openWork();
    run(AXProfileSource::settlingTime);
    FakeChromeWorld::tabStrip(window)->unreadable = true;
    const WatchScope research = scope(work, QStringLiteral("Research"));
    source->updateWatched({research});
    run(AXProfileSource::groupInterval);
    EXPECT_EQ(source->report(research), (ProfileWindowReport{0, CountConfidence::unclassified, true}));
    EXPECT_EQ(confidence(scope(work)), CountConfidence::certain);
}

// Chromium with its interface in German names a header in a form the tracker does not know: its groups are
// neither counted with certainty nor listed, nor acted on, and the tracker says why once.
TEST_F(TrackerTest, HeadersInAnotherLanguageLeaveTheGroupsUnread) {
    startWithChrome();
    const Node window = openWork();
    run(AXProfileSource::settlingTime);
    const QString german = QStringLiteral(
        "\u201eResearch\u201c \u2013 2 Tabs, \u2022  research-one und \u2022  research-two \u2013 Erweitert");
    const Node header = FakeChromeWorld::tabStrip(window)->add(
        test::makeNode(QStringLiteral("AXTabGroup"), german, german, {QStringLiteral("TabGroupHeader")}));
    world().addTab(window, QStringLiteral("research-one - Teil der Gruppe Research"));
    world().addChromiumGroup(window, QStringLiteral("Shelf"), {QStringLiteral("shelf-one")});
    const WatchScope research = scope(work, QStringLiteral("Research"));
    source->updateWatched({research});
    run(AXProfileSource::groupInterval * 3);
    EXPECT_EQ(source->report(research), (ProfileWindowReport{0, CountConfidence::unclassified, true}));
    EXPECT_EQ(confidence(scope(work)), CountConfidence::certain);
    EXPECT_EQ(log.messages().filter(QStringLiteral("tab group headers of no known form")).size(), 1);

    std::vector<std::vector<TabGroupInfo>> answers;
    source->tabGroups(work, false, [&](std::vector<TabGroupInfo> groups) { answers.push_back(groups); });
    run();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], (std::vector<TabGroupInfo>{{QStringLiteral("Shelf"), true, false, 1}}));

    // Activating it goes the way of a group whose strip cannot be read: nothing in the strip is pressed.
    std::vector<RaiseOutcome> outcomes;
    source->raise(research, [&](RaiseOutcome outcome) { outcomes.push_back(outcome); });
    run(menuRunThatFails);
    EXPECT_EQ(outcomes, std::vector<RaiseOutcome>{RaiseOutcome::groupNotFound});
    EXPECT_EQ(world().actionsOn(header, QStringLiteral("AXPress")), 0);
}

TEST_F(TrackerTest, ListingTabGroupsAssemblesOpenAndSavedGroupsInNameOrder) {
    startWithChrome();
    const Node first = openWork();
    const Node second = openWork(QStringLiteral("Calendar"));
    world().addGroup(first, QStringLiteral("Group 10"), 1);
    world().addGroup(first, QStringLiteral("Group 2"), 1);
    world().addGroup(second, QStringLiteral("Group 2"), 2);
    world().addSavedChip(first, QStringLiteral("Group 2 group - 3 tabs"));
    world().addSavedChip(first, QStringLiteral("Archive group - 1 tab"));
    openHome();
    run();

    std::vector<std::vector<TabGroupInfo>> answers;
    source->tabGroups(work, false, [&](std::vector<TabGroupInfo> groups) { answers.push_back(groups); });
    run();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], (std::vector<TabGroupInfo>{{QStringLiteral("Archive"), false, true, 0},
                                                     {QStringLiteral("Group 2"), true, true, 2},
                                                     {QStringLiteral("Group 10"), true, false, 1}}));
}

TEST_F(TrackerTest, ADeepListingReadsTheSavedGroupsFromTheMenu) {
    startWithChrome();
    const Node window = openWork();
    world().addGroup(window, QStringLiteral("Research"), 1);
    world().opensMenu(FakeChromeWorld::appMenuButton(window), QStringLiteral("AXPress"),
                      {QStringLiteral("New tab"), QStringLiteral("Tab groups")});
    world().submenus.insert(QStringLiteral("Tab groups"),
                            {QStringLiteral("Create new tab group"), QStringLiteral("Research group - 1 tab"),
                             QStringLiteral("Travel group - 4 tabs")});
    run();

    std::vector<std::vector<TabGroupInfo>> answers;
    source->tabGroups(work, true, [&](std::vector<TabGroupInfo> groups) { answers.push_back(groups); });
    // Its steps (the raise, each menu, each Escape) take turns of the main queue of their own.
    EXPECT_TRUE(answers.empty());
    run(2 * ChromeMenuDriver::escapePause);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], (std::vector<TabGroupInfo>{{QStringLiteral("Research"), true, true, 1},
                                                     {QStringLiteral("Travel"), false, true, 0}}));
    EXPECT_TRUE(log.contains(QStringLiteral("deep scan of Default found: Research, Travel")));
    EXPECT_EQ(world().escapePresses, 2);
    EXPECT_EQ(world().windowServerEntries()->size(), 1);
}

// MARK: Raising and closing

TEST_F(TrackerTest, RaisingPrefersAWindowThatIsNotMinimised) {
    startWithChrome();
    const Node first = openWork();
    const Node second = openWork(QStringLiteral("Calendar"));
    world().minimize(second);
    run();
    std::vector<RaiseOutcome> outcomes;
    source->raise(scope(work), [&](RaiseOutcome outcome) { outcomes.push_back(outcome); });
    run();
    EXPECT_EQ(outcomes, std::vector<RaiseOutcome>{RaiseOutcome::raised});
    EXPECT_EQ(world().actionsOn(first, QStringLiteral("AXRaise")), 1);

    // Only minimised windows: the first of the map (Chrome's front window when it was met) is un-minimised.
    world().minimize(first);
    source->raise(scope(work), [&](RaiseOutcome outcome) { outcomes.push_back(outcome); });
    run();
    EXPECT_EQ(outcomes.back(), RaiseOutcome::raised);
    EXPECT_EQ(second->attributes.value(QStringLiteral("AXMinimized")), host::AXValue(false));
    EXPECT_EQ(world().actionsOn(second, QStringLiteral("AXRaise")), 1);

    source->raise(scope(home), [&](RaiseOutcome outcome) { outcomes.push_back(outcome); });
    run();
    EXPECT_EQ(outcomes.back(), RaiseOutcome::noWindows);
    world().trusted = false;
    source->raise(scope(work), [&](RaiseOutcome outcome) { outcomes.push_back(outcome); });
    EXPECT_EQ(outcomes.back(), RaiseOutcome::noWindows);
}

// What waits for Chrome's answer is answered even when the tracker goes first, as the tab-group operations
// are: a caller waits on each.
TEST_F(TrackerTest, WhatWaitsForChromesAnswerIsAnsweredWhenTheTrackerGoesFirst) {
    startWithChrome();
    openWork();
    run();
    std::vector<RaiseOutcome> raises;
    std::vector<CloseResult> closes;
    std::vector<std::vector<TabGroupInfo>> shallow;
    std::vector<std::vector<TabGroupInfo>> deep;
    source->raise(scope(work), [&](RaiseOutcome outcome) { raises.push_back(outcome); });
    source->close(scope(work), std::nullopt, 6.0, [&](CloseResult result) { closes.push_back(result); });
    source->tabGroups(work, false, [&](std::vector<TabGroupInfo> groups) { shallow.push_back(groups); });
    source->tabGroups(work, true, [&](std::vector<TabGroupInfo> groups) { deep.push_back(groups); });
    source->stop();
    source.reset();
    run();
    EXPECT_EQ(deep.size(), 1u);
    EXPECT_EQ(raises.size(), 1u) << "a raise is never answered";
    EXPECT_EQ(closes.size(), 1u) << "a close is never answered";
    EXPECT_EQ(shallow.size(), 1u) << "a listing is never answered";
}

// Chrome runs, with a window, before the workspace has told of its launch: the refresh that the helper asks
// for ahead of a raise or a close attaches to it and finds the window, which the raise or close then acts on
// (a proxy app told there is nothing to raise opens a second window; one told nothing was left to close
// quits with its window still open).
TEST_F(TrackerTest, ARaiseOrACloseActsOnWhatTheRefreshAskedBeforeItFinds) {
    start();
    world().launchChrome();
    const Node first = openWork();
    std::vector<RaiseOutcome> raises;
    source->refresh(QStringLiteral("activate"));
    source->raise(scope(work), [&](RaiseOutcome outcome) { raises.push_back(outcome); });
    run();
    EXPECT_EQ(raises, std::vector<RaiseOutcome>{RaiseOutcome::raised});
    EXPECT_EQ(world().actionsOn(first, QStringLiteral("AXRaise")), 1);

    world().quitChrome();
    run(workspaceNotice);
    world().launchChrome();
    const Node second = openWork();
    std::vector<CloseResult> closes;
    source->refresh(QStringLiteral("close"));
    source->close(scope(work), std::nullopt, 6.0, [&](CloseResult result) { closes.push_back(result); });
    run();
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0], (CloseResult{1, 0, false}));
    EXPECT_FALSE(second->alive);
}

TEST_F(TrackerTest, RaisingAnOpenGroupPressesItsFirstTab) {
    startWithChrome();
    const Node window = openWork();
    world().addGroup(window, QStringLiteral("Research"), 2);
    const WatchScope research = scope(work, QStringLiteral("Research"));
    source->updateWatched({research});
    run(AXProfileSource::groupInterval);
    std::vector<RaiseOutcome> outcomes;
    source->raise(research, [&](RaiseOutcome outcome) { outcomes.push_back(outcome); });
    run();
    EXPECT_EQ(outcomes, std::vector<RaiseOutcome>{RaiseOutcome::raised});
    const Node firstTab = FakeChromeWorld::tabStrip(window)->children.at(1);
    EXPECT_EQ(world().actionsOn(firstTab, QStringLiteral("AXPress")), 1);
}

TEST_F(TrackerTest, RaisingASavedGroupOpensItAndMovesItToItsOwnWindow) {
    startWithChrome();
    const Node window = openWork();
    world().addTab(window, QStringLiteral("Start"));
    const Node chip = world().addSavedChip(window, QStringLiteral("Research group - 2 tabs"));
    const WatchScope research = scope(work, QStringLiteral("Research"), false, false, true);
    Node header;
    chip->actions.insert(QStringLiteral("AXPress"), [&] {
        header = world().addGroup(window, QStringLiteral("Research"), 2);
        world().opensMenu(header, QStringLiteral("AXShowMenu"),
                          {QStringLiteral("Ungroup"), QStringLiteral("Move group to new window")});
        return host::AXError::success;
    });
    run();
    source->updateWatched({research});
    std::vector<RaiseOutcome> outcomes;
    source->raise(research, [&](RaiseOutcome outcome) { outcomes.push_back(outcome); });
    run();
    EXPECT_EQ(outcomes, std::vector<RaiseOutcome>{RaiseOutcome::openedGroup});

    // The group shares its window with another tab, so it is moved through its header's menu.
    run(1);
    EXPECT_EQ(world().actionsOn(header, QStringLiteral("AXShowMenu")), 1);
    EXPECT_EQ(world().escapePresses, 1);
    EXPECT_FALSE(log.contains(QStringLiteral("could not move the group to its own window")));
}

// Chromium's app menu: "Tab groups", then the group's entry, then a menu of its own that opens it.
TEST_F(TrackerTest, AClosedGroupIsReopenedThroughTheThirdMenuOnceItsWindowIsActive) {
    startWithChrome();
    const Node window = openWork();
    world().addTab(window, QStringLiteral("Start"));
    world().activationDelay = 0.3;
    // The app menu opens only in the active window.
    const Node button = FakeChromeWorld::appMenuButton(window);
    button->actions.insert(QStringLiteral("AXPress"), [&] {
        if (window->attributes.value(QStringLiteral("AXMain")) == host::AXValue(true))
            world().openMenu({QStringLiteral("New tab"), QStringLiteral("Tab groups")});
        return host::AXError::success;
    });
    world().submenus.insert(QStringLiteral("Tab groups"), {QStringLiteral("Create new tab group Alt+Shift+P"),
                                                           QStringLiteral(" Research group - Closed")});
    world().submenus.insert(QStringLiteral(" Research group - Closed"),
                            {QStringLiteral("Open group"), QStringLiteral("Open group in new window"),
                             QStringLiteral("Delete group")});
    QStringList pressed;
    for (const QString& item : {QStringLiteral("Open group"), QStringLiteral("Open group in new window")})
        world().itemPresses.insert(item, [&pressed, item] { pressed.append(item); });
    world().menusCloseAfterPress = 0.05;
    run();

    std::vector<RaiseOutcome> outcomes;
    source->raise(scope(work, QStringLiteral("Research")),
                  [&](RaiseOutcome outcome) { outcomes.push_back(outcome); });
    run(1);
    EXPECT_EQ(outcomes, std::vector<RaiseOutcome>{RaiseOutcome::openedGroup});
    EXPECT_EQ(pressed, QStringList{QStringLiteral("Open group")});
    // Chromium closed its menus itself: an Escape would have reached the reopened group's tab.
    EXPECT_EQ(world().escapePresses, 0);

    // A proxy app with a window of its own opens the group in a new window (once the first opening is over).
    run(AXProfileSource::groupOpeningTime);
    window->attributes.remove(QStringLiteral("AXMain"));
    source->raise(scope(work, QStringLiteral("Research"), false, false, true),
                  [&](RaiseOutcome outcome) { outcomes.push_back(outcome); });
    run(1);
    EXPECT_EQ(outcomes, (std::vector<RaiseOutcome>{RaiseOutcome::openedGroup, RaiseOutcome::openedGroup}));
    EXPECT_EQ(pressed,
              (QStringList{QStringLiteral("Open group"), QStringLiteral("Open group in new window")}));
    run(3 * ChromeMenuDriver::surfaceWait); // every run has answered before what it answers to goes
}

// Chromium's entry of a saved group says that a menu of its own follows: a late one is awaited, and one that
// never opens means the group was not opened.
TEST_F(TrackerTest, AGroupWhoseAnnouncedMenuIsLateIsOpenedAndOneWhoseMenuNeverOpensIsNotFound) {
    startWithChrome();
    const Node window = openWork();
    world().addTab(window, QStringLiteral("Start"));
    world().opensMenu(FakeChromeWorld::appMenuButton(window), QStringLiteral("AXPress"),
                      {QStringLiteral("Tab groups")});
    world().submenus.insert(QStringLiteral("Tab groups"), {QStringLiteral(" Research group - Closed"),
                                                           QStringLiteral(" Travel group - Closed")});
    for (const QString& entry :
         {QStringLiteral(" Research group - Closed"), QStringLiteral(" Travel group - Closed")})
        world().submenus.insert(entry, {QStringLiteral("Open group"), QStringLiteral("Delete group")});
    world().submenuDelays.insert(QStringLiteral(" Research group - Closed"), 2.5);
    world().submenuDelays.insert(QStringLiteral(" Travel group - Closed"), 60);
    int opened = 0;
    world().itemPresses.insert(QStringLiteral("Open group"), [&] { ++opened; });
    world().menusCloseAfterPress = 0.05;
    run(AXProfileSource::settlingTime);

    std::vector<RaiseOutcome> outcomes;
    source->raise(scope(work, QStringLiteral("Research")),
                  [&](RaiseOutcome outcome) { outcomes.push_back(outcome); });
    run(ChromeMenuDriver::surfaceWait);
    EXPECT_TRUE(outcomes.empty()) << "a menu still on its way was taken for none";
    run(1);
    EXPECT_EQ(outcomes, std::vector<RaiseOutcome>{RaiseOutcome::openedGroup});
    EXPECT_EQ(opened, 1);

    source->raise(scope(work, QStringLiteral("Travel")),
                  [&](RaiseOutcome outcome) { outcomes.push_back(outcome); });
    run(ChromeMenuDriver::announcedMenuWait + 1);
    EXPECT_EQ(outcomes, (std::vector<RaiseOutcome>{RaiseOutcome::openedGroup, RaiseOutcome::groupNotFound}));
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("could not reopen tab group Travel")));
    // Nothing is being opened: a zero of the group is certain.
    EXPECT_EQ(confidence(scope(work, QStringLiteral("Travel"))), CountConfidence::certain);
}

// Chromium opens a group at the press of its entry, and the run through its menus is over only once they
// have closed: the group shows before it is marked as being opened. Once shown, it is not being opened any
// more: closed again, it counts a certain zero, and a raise opens it again rather than waiting for it.
TEST_F(TrackerTest, AGroupThatShowedBeforeItsReopenWasOverIsNoLongerBeingOpened) {
    startWithChrome();
    const Node window = openWork();
    world().addTab(window, QStringLiteral("Start"));
    world().opensMenu(FakeChromeWorld::appMenuButton(window), QStringLiteral("AXPress"),
                      {QStringLiteral("Tab groups")});
    world().submenus.insert(QStringLiteral("Tab groups"), {QStringLiteral(" Research group - Closed")});
    world().submenus.insert(QStringLiteral(" Research group - Closed"),
                            {QStringLiteral("Open group"), QStringLiteral("Delete group")});
    int opened = 0;
    world().itemPresses.insert(QStringLiteral("Open group"), [&] {
        ++opened;
        world().addGroup(window, QStringLiteral("Research"), 2);
    });
    const WatchScope research = scope(work, QStringLiteral("Research"));
    source->updateWatched({research});
    run(AXProfileSource::settlingTime);

    std::vector<RaiseOutcome> outcomes;
    const auto record = [&](RaiseOutcome outcome) { outcomes.push_back(outcome); };
    source->raise(research, record);
    run(ChromeMenuDriver::menusClosingWait + 1);
    ASSERT_EQ(outcomes, std::vector<RaiseOutcome>{RaiseOutcome::openedGroup});
    EXPECT_EQ(source->report(research).count, 1);

    // The user closes it at once.
    auto& items = FakeChromeWorld::tabStrip(window)->children;
    items.erase(items.begin() + 1, items.end());
    run(2 * AXProfileSource::groupInterval);
    EXPECT_EQ(source->report(research), (ProfileWindowReport{0, CountConfidence::certain, true}));
    source->raise(research, record);
    run(ChromeMenuDriver::menusClosingWait + 1);
    EXPECT_EQ(outcomes, (std::vector<RaiseOutcome>{RaiseOutcome::openedGroup, RaiseOutcome::openedGroup}));
    EXPECT_EQ(opened, 2);
    EXPECT_FALSE(log.contains(QStringLiteral("tab group Research is being opened already")));
}

// Chromium closes its menus when another window is raised: an operation's raise waits until the operation
// before it has answered, a group being opened is not opened again, and a profile's raise waits for nothing.
TEST_F(TrackerTest, TabGroupOperationsTakeTurnsFromTheirRaiseOn) {
    startWithChrome();
    const Node window = openWork();
    const Node other = openHome();
    world().addTab(window, QStringLiteral("Start"));
    world().activationDelay = 0.3;
    opensMenuWhenActive(window, FakeChromeWorld::appMenuButton(window), QStringLiteral("AXPress"),
                        {QStringLiteral("New tab"), QStringLiteral("Tab groups")});
    world().submenus.insert(QStringLiteral("Tab groups"), {QStringLiteral("Create new tab group"),
                                                           QStringLiteral(" Research group - Closed")});
    world().submenus.insert(QStringLiteral(" Research group - Closed"),
                            {QStringLiteral("Open group"), QStringLiteral("Open group in new window")});
    std::vector<int> raisesWhenOpened;
    world().itemPresses.insert(QStringLiteral("Open group"), [&] {
        raisesWhenOpened.push_back(world().actionsOn(window, QStringLiteral("AXRaise")));
    });
    run(AXProfileSource::settlingTime);

    std::vector<RaiseOutcome> outcomes;
    std::vector<std::vector<TabGroupInfo>> answers;
    const auto record = [&](RaiseOutcome outcome) { outcomes.push_back(outcome); };
    source->raise(scope(work, QStringLiteral("Research")), record);
    source->raise(scope(work, QStringLiteral("Research")), record);
    source->tabGroups(work, true, [&](std::vector<TabGroupInfo> groups) { answers.push_back(groups); });
    source->raise(scope(home), record);
    run();
    EXPECT_EQ(outcomes, std::vector<RaiseOutcome>{RaiseOutcome::raised});
    EXPECT_EQ(world().actionsOn(other, QStringLiteral("AXRaise")), 1);

    run(5);
    EXPECT_EQ(outcomes, (std::vector<RaiseOutcome>{RaiseOutcome::raised, RaiseOutcome::openedGroup,
                                                   RaiseOutcome::openedGroup}));
    // One reopen, while only its own raise had happened.
    EXPECT_EQ(raisesWhenOpened, std::vector<int>{1});
    EXPECT_TRUE(log.contains(QStringLiteral("tab group Research is being opened already")));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], (std::vector<TabGroupInfo>{{QStringLiteral("Research"), false, true, 0}}));
    EXPECT_EQ(world().actionsOn(window, QStringLiteral("AXRaise")), 2);
}

// A launcher waits 12 s for its group's activation and then opens a window of its profile itself, and the app
// as long for a deep listing: an operation whose turn comes after its caller stopped waiting (here behind
// listings whose menu never opens) is answered as not done, and nothing is raised or opened for it.
TEST_F(TrackerTest, AnOperationWhoseCallerStoppedWaitingIsAnsweredWithoutRunning) {
    startWithChrome();
    const Node window = openWork();
    world().addTab(window, QStringLiteral("Start"));
    world().opensMenu(FakeChromeWorld::appMenuButton(window), QStringLiteral("AXPress"),
                      {QStringLiteral("Tab groups")}, 60);
    run(AXProfileSource::settlingTime);

    std::vector<RaiseOutcome> outcomes;
    std::vector<std::vector<TabGroupInfo>> answers;
    const auto listDeeply = [&] {
        source->tabGroups(work, true, [&](std::vector<TabGroupInfo> groups) { answers.push_back(groups); });
    };
    listDeeply();
    listDeeply();
    listDeeply();
    source->raise(scope(work, QStringLiteral("Research")),
                  [&](RaiseOutcome outcome) { outcomes.push_back(outcome); });
    listDeeply();
    const int raisesBefore = world().actionsOn(window, QStringLiteral("AXRaise"));
    run(IPC::activateGroupTimeout - 0.5);
    EXPECT_TRUE(outcomes.empty());
    run(10);
    EXPECT_EQ(outcomes, std::vector<RaiseOutcome>{RaiseOutcome::noWindows});
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[3], std::vector<TabGroupInfo>{}); // what the windows show, without the menus
    // Each listing that ran pressed the menu button twice, once for each attempt; the late ones none.
    EXPECT_EQ(world().actionsOn(FakeChromeWorld::appMenuButton(window), QStringLiteral("AXPress")), 6);
    EXPECT_EQ(world().actionsOn(window, QStringLiteral("AXRaise")) - raisesBefore, 6);
    EXPECT_EQ(log.count(QStringLiteral("a tab-group operation waited its turn past its caller's patience of "
                                       "12 s; answered as not done")),
              2);
}

// An activation whose turn comes before its caller stops waiting may reach its last press after: the group's
// menu comes late (here behind two listings of Home's whose menu never opens). Past the caller's patience the
// group is not reopened, and the activation is answered as not done.
TEST_F(TrackerTest, AnActivationPastItsCallersPatienceReopensNothing) {
    startWithChrome();
    const Node window = openWork();
    const Node homeWindow = openHome();
    world().addTab(window, QStringLiteral("Start"));
    world().opensMenu(FakeChromeWorld::appMenuButton(homeWindow), QStringLiteral("AXPress"),
                      {QStringLiteral("Tab groups")}, 60);
    world().opensMenu(FakeChromeWorld::appMenuButton(window), QStringLiteral("AXPress"),
                      {QStringLiteral("Tab groups")});
    const QString label = QStringLiteral(" Research group - Closed");
    world().submenus.insert(QStringLiteral("Tab groups"), {label});
    world().submenus.insert(label,
                            {QStringLiteral("Open group"), QStringLiteral("Open group in new window")});
    world().submenuDelays.insert(label, ChromeMenuDriver::announcedMenuWait - 0.5);
    int reopened = 0;
    world().itemPresses.insert(QStringLiteral("Open group"), [&] { ++reopened; });
    run(AXProfileSource::settlingTime);

    for (int i = 0; i < 2; ++i)
        source->tabGroups(home, true, [](std::vector<TabGroupInfo>) {});
    std::vector<RaiseOutcome> outcomes;
    source->raise(scope(work, QStringLiteral("Research")),
                  [&](RaiseOutcome outcome) { outcomes.push_back(outcome); });
    run(IPC::activateGroupTimeout + ChromeMenuDriver::announcedMenuWait);
    EXPECT_EQ(outcomes, std::vector<RaiseOutcome>{RaiseOutcome::noWindows});
    EXPECT_EQ(reopened, 0);
    EXPECT_TRUE(log.contains(QStringLiteral(
        "the caller stopped waiting before tab group Research was reopened; answered as not done")));
}

// A group's name may begin with another's and its label ("Study group - Spring group - Closed") then begins
// as the other's does: a group is pressed by its whole name, on the saved-groups bar and in the app menu.
TEST_F(TrackerTest, AGroupIsChosenByItsWholeNameNotByAnotherThatBeginsWithIt) {
    startWithChrome();
    const Node window = openWork();
    world().addTab(window, QStringLiteral("Start"));
    // Chromium lists the newest group first.
    const QStringList labels{QStringLiteral(" Study group - Spring group - Closed"),
                             QStringLiteral(" Study group - Closed")};
    world().opensMenu(FakeChromeWorld::appMenuButton(window), QStringLiteral("AXPress"),
                      {QStringLiteral("Tab groups")});
    world().submenus.insert(QStringLiteral("Tab groups"), labels);
    for (const QString& label : labels)
        world().submenus.insert(label, {QStringLiteral("Open group"), QStringLiteral("Delete group")});
    world().menusCloseAfterPress = 0.05;
    run(AXProfileSource::settlingTime);
    const auto entryPresses = [&](const QString& label) {
        return std::count_if(world().performed.begin(), world().performed.end(), [&](const auto& entry) {
            return entry.node->title == label && entry.action == QStringLiteral("AXPress");
        });
    };
    std::vector<RaiseOutcome> outcomes;
    const auto record = [&](RaiseOutcome outcome) { outcomes.push_back(outcome); };

    source->raise(scope(work, QStringLiteral("Study")), record);
    run(ChromeMenuDriver::menusClosingWait + 1);
    EXPECT_EQ(outcomes, std::vector<RaiseOutcome>{RaiseOutcome::openedGroup});
    EXPECT_EQ(entryPresses(labels.at(0)), 0);
    EXPECT_EQ(entryPresses(labels.at(1)), 1);

    const Node longer = world().addSavedChip(window, labels.at(0));
    const Node exact = world().addSavedChip(window, labels.at(1));
    run(AXProfileSource::groupOpeningTime);
    source->raise(scope(work, QStringLiteral("Study")), record);
    run();
    EXPECT_EQ(outcomes, (std::vector<RaiseOutcome>{RaiseOutcome::openedGroup, RaiseOutcome::openedGroup}));
    EXPECT_EQ(world().actionsOn(longer, QStringLiteral("AXPress")), 0);
    EXPECT_EQ(world().actionsOn(exact, QStringLiteral("AXPress")), 1);
}

// A group named as another group's label reads ("Study group - Closed", the label of "Study"): asked for it,
// the app menu's entry of "Study", listed first, must not be pressed.
TEST_F(TrackerTest, AGroupNamedLikeAnothersLabelIsNotReopenedInItsPlace) {
    startWithChrome();
    const Node window = openWork();
    world().addTab(window, QStringLiteral("Start"));
    const QStringList labels{QStringLiteral(" Study group - Closed"),
                             QStringLiteral(" Study group - Closed group - Closed")};
    world().opensMenu(FakeChromeWorld::appMenuButton(window), QStringLiteral("AXPress"),
                      {QStringLiteral("Tab groups")});
    world().submenus.insert(QStringLiteral("Tab groups"), labels);
    for (const QString& label : labels)
        world().submenus.insert(label, {QStringLiteral("Open group"), QStringLiteral("Delete group")});
    world().menusCloseAfterPress = 0.05;
    run(AXProfileSource::settlingTime);
    const auto entryPresses = [&](const QString& label) {
        return std::count_if(world().performed.begin(), world().performed.end(), [&](const auto& entry) {
            return entry.node->title == label && entry.action == QStringLiteral("AXPress");
        });
    };
    std::vector<RaiseOutcome> outcomes;
    source->raise(scope(work, QStringLiteral("Study group - Closed")),
                  [&](RaiseOutcome outcome) { outcomes.push_back(outcome); });
    run(ChromeMenuDriver::menusClosingWait + 1);
    EXPECT_EQ(entryPresses(labels.at(0)), 0) << "Study was reopened for \"Study group - Closed\"";
    EXPECT_EQ(entryPresses(labels.at(1)), 1);
}

// Two profiles may each have a group of one name: each is opened, and being opened, on its own.
TEST_F(TrackerTest, GroupsOfOneNameInTwoProfilesAreOpenedEachOnItsOwn) {
    startWithChrome();
    const Node workWindow = openWork();
    const Node homeWindow = openHome();
    for (const Node& window : {workWindow, homeWindow}) {
        world().addTab(window, QStringLiteral("Start"));
        world().opensMenu(FakeChromeWorld::appMenuButton(window), QStringLiteral("AXPress"),
                          {QStringLiteral("Tab groups")});
    }
    world().submenus.insert(QStringLiteral("Tab groups"), {QStringLiteral(" Research group - Closed")});
    world().submenus.insert(QStringLiteral(" Research group - Closed"),
                            {QStringLiteral("Open group"), QStringLiteral("Delete group")});
    int opened = 0;
    world().itemPresses.insert(QStringLiteral("Open group"), [&] { ++opened; });
    world().menusCloseAfterPress = 0.05;
    run(AXProfileSource::settlingTime);
    std::vector<RaiseOutcome> outcomes;
    const auto record = [&](RaiseOutcome outcome) { outcomes.push_back(outcome); };

    source->raise(scope(work, QStringLiteral("Research")), record);
    source->raise(scope(home, QStringLiteral("Research")), record);
    run(2 * (ChromeMenuDriver::menusClosingWait + 1));
    EXPECT_EQ(outcomes, (std::vector<RaiseOutcome>{RaiseOutcome::openedGroup, RaiseOutcome::openedGroup}));
    EXPECT_EQ(opened, 2);
    EXPECT_FALSE(log.contains(QStringLiteral("tab group Research is being opened already")));

    // Home's group shows; Work's is still on its way, and is not opened a second time.
    world().addGroup(homeWindow, QStringLiteral("Research"), 1);
    run(2 * AXProfileSource::groupInterval);
    EXPECT_EQ(confidence(scope(work, QStringLiteral("Research"))), CountConfidence::unclassified);
    source->raise(scope(work, QStringLiteral("Research")), record);
    run(ChromeMenuDriver::menusClosingWait + 1);
    EXPECT_EQ(outcomes.back(), RaiseOutcome::openedGroup);
    EXPECT_EQ(opened, 2);
    EXPECT_TRUE(log.contains(QStringLiteral("tab group Research is being opened already")));
}

// The deep listing, a group's close and a group's move to its own window all open Chrome's menus only once
// the raised window is active, however long the window manager takes within its bound.
TEST_F(TrackerTest, EveryMenuRoadWaitsForItsWindowToBeActive) {
    startWithChrome();
    const Node window = openWork();
    world().addTab(window, QStringLiteral("Start"));
    const Node header = world().addChromiumGroup(window, QStringLiteral("Research"), {QStringLiteral("one")});
    world().activationDelay = 0.5;
    opensMenuWhenActive(window, FakeChromeWorld::appMenuButton(window), QStringLiteral("AXPress"),
                        {QStringLiteral("Tab groups")});
    world().submenus.insert(QStringLiteral("Tab groups"), {QStringLiteral(" Research group - Opened"),
                                                           QStringLiteral(" Travel group - Closed")});
    const QStringList headerMenu{QStringLiteral("Move group to new window"), QStringLiteral("Close group")};
    opensMenuWhenActive(window, header, QStringLiteral("AXShowMenu"), headerMenu);
    QStringList pressed;
    world().itemPresses.insert(QStringLiteral("Move group to new window"),
                               [&] { pressed.append(QStringLiteral("move")); });
    world().itemPresses.insert(QStringLiteral("Close group"), [&] {
        pressed.append(QStringLiteral("close"));
        auto& items = FakeChromeWorld::tabStrip(window)->children;
        items.erase(items.begin() + 1, items.end());
    });
    const Node chip = world().addSavedChip(window, QStringLiteral(" Archive group - Closed"));
    chip->actions.insert(QStringLiteral("AXPress"), [&] {
        const Node archive =
            world().addChromiumGroup(window, QStringLiteral("Archive"), {QStringLiteral("a")});
        opensMenuWhenActive(window, archive, QStringLiteral("AXShowMenu"), headerMenu);
        return host::AXError::success;
    });
    const WatchScope research = scope(work, QStringLiteral("Research"));
    source->updateWatched({research});
    run(AXProfileSource::settlingTime);

    std::vector<std::vector<TabGroupInfo>> answers;
    source->tabGroups(work, true, [&](std::vector<TabGroupInfo> groups) { answers.push_back(groups); });
    run(AXProfileSource::activationWait + ChromeMenuDriver::surfaceWait);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(std::any_of(answers[0].begin(), answers[0].end(), [](const TabGroupInfo& group) {
        return group.name == QStringLiteral("Travel");
    })) << "the menus were opened before the window was active";

    window->attributes.remove(QStringLiteral("AXMain"));
    std::vector<CloseResult> results;
    source->close(research, {}, 6.0, [&](CloseResult result) { results.push_back(result); });
    run(AXProfileSource::activationWait + AXProfileSource::closeGroupBudget);
    EXPECT_EQ(results, std::vector<CloseResult>{(CloseResult{1, 0, false})});

    window->attributes.remove(QStringLiteral("AXMain"));
    source->raise(scope(work, QStringLiteral("Archive"), false, false, true), [](RaiseOutcome) {});
    run(AXProfileSource::moveBudget);
    EXPECT_EQ(pressed, (QStringList{QStringLiteral("close"), QStringLiteral("move")}));
}

// A helper that ends while a tab-group operation waits (for a group's tabs to show, for its window to become
// active, for a group to go) leaves nothing of the operation behind, the client's completion included.
TEST(TabGroupWaits, AWaitLeftUnrunAsTheHelperEndsTakesTheOperationWithIt) {
    enum class Wait { forTabs, forActivation, forTheGroupToGo };
    for (const Wait wait : {Wait::forTabs, Wait::forActivation, Wait::forTheGroupToGo}) {
        std::weak_ptr<int> token;
        std::weak_ptr<AXProfileSource> tracker;
        {
            test::ChromeWorldScope host;
            FakeChromeWorld& world = host.world();
            world.launchChrome();
            const Node window =
                world.openWindow(QStringLiteral("Inbox - Chromium - Work"), QStringLiteral("Work"));
            world.addTab(window, QStringLiteral("Start"));
            const Node header = world.addChromiumGroup(window, QStringLiteral("Research"),
                                                       {QStringLiteral("one")}, wait == Wait::forTabs);
            auto source = std::make_shared<AXProfileSource>();
            tracker = source;
            source->start();
            source->updateProfiles({profile(work, QStringLiteral("Work"))});
            const WatchScope research = scope(work, QStringLiteral("Research"));
            source->updateWatched({research});
            host.time().advance(AXProfileSource::settlingTime);
            auto held = std::make_shared<int>(0);
            token = held;
            switch (wait) {
            case Wait::forTabs:
                header->actions.insert(QStringLiteral("AXPress"), [] { return host::AXError::success; });
                source->raise(research, [held](RaiseOutcome) {});
                break;
            case Wait::forActivation:
                world.activationDelay = 60;
                source->raise(scope(work, QStringLiteral("Travel")), [held](RaiseOutcome) {});
                break;
            case Wait::forTheGroupToGo:
                world.opensMenu(header, QStringLiteral("AXShowMenu"), {QStringLiteral("Close group")});
                source->close(research, {}, 6.0, [held](CloseResult) {});
                break;
            }
            held.reset();
            host.time().advance(0.3);
            ASSERT_FALSE(token.expired()) << "the operation answered at once";
            source->stop();
        }
        EXPECT_TRUE(tracker.expired()) << "wait " << int(wait);
        EXPECT_TRUE(token.expired()) << "wait " << int(wait);
    }
}

// A group as Chromium shows it: its header lists its tabs and state after the name, a collapsed group's tabs
// are not shown, and its saved-group button opens it at its first tab.
TEST_F(TrackerTest, ChromiumGroupsAreCountedRaisedAndClosedByTheirNames) {
    startWithChrome();
    const Node window = openWork();
    world().addTab(window, QStringLiteral("work-start"));
    const Node research = world().addChromiumGroup(
        window, QStringLiteral("Research"), {QStringLiteral("research-one"), QStringLiteral("research-two")});
    world().addChromiumGroup(window, QStringLiteral("Shelf"), {QStringLiteral("shelf-one")}, true);
    world().addChromiumGroup(window, QString(), {QStringLiteral("nameless")});
    world().addChromiumGroup(window, QStringLiteral("Dup"), {QStringLiteral("dup-a")});
    world().addChromiumGroup(window, QStringLiteral("Dup"), {QStringLiteral("dup-b")});
    const Node chip = world().addSavedChip(window, QStringLiteral(" Shelf group - Opened"));
    world().addSavedChip(window, QStringLiteral(" Research group - Opened"));
    world().addSavedChip(window, QStringLiteral(" unnamed group - Opened"));
    const WatchScope researchScope = scope(work, QStringLiteral("Research"));
    const WatchScope shelfScope = scope(work, QStringLiteral("Shelf"));
    source->updateWatched({researchScope, shelfScope});
    run(AXProfileSource::settlingTime);

    EXPECT_EQ(count(researchScope), 1);
    EXPECT_EQ(count(shelfScope), 1);
    std::vector<std::vector<TabGroupInfo>> answers;
    source->tabGroups(work, false, [&](std::vector<TabGroupInfo> groups) { answers.push_back(groups); });
    run();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], (std::vector<TabGroupInfo>{{QStringLiteral("Dup"), true, false, 1},
                                                     {QStringLiteral("Research"), true, true, 1},
                                                     {QStringLiteral("Shelf"), true, true, 1}}));

    std::vector<RaiseOutcome> outcomes;
    source->raise(researchScope, [&](RaiseOutcome outcome) { outcomes.push_back(outcome); });
    run();
    EXPECT_EQ(world().actionsOn(FakeChromeWorld::tabStrip(window)->children.at(2), QStringLiteral("AXPress")),
              1);
    source->raise(shelfScope, [&](RaiseOutcome outcome) { outcomes.push_back(outcome); });
    run();
    EXPECT_EQ(world().actionsOn(chip, QStringLiteral("AXPress")), 1);
    EXPECT_EQ(outcomes, (std::vector<RaiseOutcome>{RaiseOutcome::raised, RaiseOutcome::raised}));

    // Closing: the header's menu, then the group's header and tabs are gone.
    world().opensMenu(
        research, QStringLiteral("AXShowMenu"),
        {QStringLiteral("Move group to new window"), QStringLiteral("Close group Alt+Shift+W")});
    world().itemPresses.insert(QStringLiteral("Close group Alt+Shift+W"), [&] {
        auto& items = FakeChromeWorld::tabStrip(window)->children;
        items.erase(items.begin() + 1, items.begin() + 4);
    });
    std::vector<CloseResult> results;
    source->close(researchScope, {}, 6.0, [&](CloseResult result) { results.push_back(result); });
    run(1 + ChromeMenuDriver::escapePause);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], (CloseResult{1, 0, false}));
    EXPECT_EQ(count(researchScope), 0);
    EXPECT_EQ(count(shelfScope), 1);
}

// Without a saved-group button, a collapsed group is expanded through its header and its first tab pressed.
TEST_F(TrackerTest, RaisingACollapsedGroupWithoutAButtonExpandsItThroughItsHeader) {
    startWithChrome();
    const Node window = openWork();
    const Node header =
        world().addChromiumGroup(window, QStringLiteral("Shelf"), {QStringLiteral("shelf-one")}, true);
    const WatchScope shelf = scope(work, QStringLiteral("Shelf"));
    source->updateWatched({shelf});
    run(AXProfileSource::groupInterval);
    std::vector<RaiseOutcome> outcomes;
    source->raise(shelf, [&](RaiseOutcome outcome) { outcomes.push_back(outcome); });
    run(AXProfileSource::groupPollInterval);
    EXPECT_EQ(outcomes, std::vector<RaiseOutcome>{RaiseOutcome::raised});
    EXPECT_EQ(world().actionsOn(header, QStringLiteral("AXPress")), 1);
    const Node tab = FakeChromeWorld::tabStrip(window)->children.value(1);
    EXPECT_EQ(world().actionsOn(tab, QStringLiteral("AXPress")), 1);
}

// The raise is answered by what the group shows after its header was pressed: a group whose header still
// reads as expanded (its text is kept between reads, and the collapse not yet heard of) while none of its
// tabs shows is expanded all the same, and a group that stays collapsed has raised nothing for the caller.
TEST_F(TrackerTest, ACollapsedGroupIsAnsweredByWhatItShowsAfterItsHeaderWasPressed) {
    startWithChrome();
    const Node window = openWork();
    const Node header =
        world().addChromiumGroup(window, QStringLiteral("Shelf"), {QStringLiteral("shelf-one")}, false);
    const Node strip = FakeChromeWorld::tabStrip(window);
    const Node tab = strip->children.value(1);
    const WatchScope shelf = scope(work, QStringLiteral("Shelf"));
    source->updateWatched({shelf});
    run(AXProfileSource::groupInterval);
    std::vector<RaiseOutcome> outcomes;

    // Collapsed: its tab is no longer shown, though its header reads as before.
    strip->children.removeAll(tab);
    // The strip, which holds the header, is held weakly by the header's action.
    header->actions.insert(QStringLiteral("AXPress"), [weakStrip = std::weak_ptr(strip), tab] {
        if (const Node strip = weakStrip.lock())
            strip->children.append(tab);
        return host::AXError::success;
    });
    source->raise(shelf, [&](RaiseOutcome outcome) { outcomes.push_back(outcome); });
    run(AXProfileSource::expandBudget + AXProfileSource::groupPollInterval);
    EXPECT_EQ(outcomes, std::vector<RaiseOutcome>{RaiseOutcome::raised});
    EXPECT_EQ(world().actionsOn(header, QStringLiteral("AXPress")), 1);
    EXPECT_EQ(world().actionsOn(tab, QStringLiteral("AXPress")), 1);

    // A collapsed group whose header, pressed, leaves it collapsed.
    const Node attic =
        world().addChromiumGroup(window, QStringLiteral("Attic"), {QStringLiteral("attic-one")}, true);
    attic->actions.insert(QStringLiteral("AXPress"), [] { return host::AXError::success; });
    source->updateWatched({shelf, scope(work, QStringLiteral("Attic"))});
    run(AXProfileSource::groupInterval);
    source->raise(scope(work, QStringLiteral("Attic")),
                  [&](RaiseOutcome outcome) { outcomes.push_back(outcome); });
    run(AXProfileSource::expandBudget + AXProfileSource::groupPollInterval);
    EXPECT_EQ(outcomes, (std::vector<RaiseOutcome>{RaiseOutcome::raised, RaiseOutcome::noWindows}));
    EXPECT_EQ(world().actionsOn(attic, QStringLiteral("AXPress")), 1);
    EXPECT_EQ(world().actionsOn(tab, QStringLiteral("AXPress")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("tab group Attic did not expand when its header was pressed")));
}

// "Notes - 2 tabs, misc" collapsed reads as "Notes" or as its whole name: where the deep scan read the app
// menu's entry of the group, that entry decides, as a saved-group button does.
TEST_F(TrackerTest, AnAmbiguousCollapsedGroupIsNamedByTheAppMenusEntryTheDeepScanRead) {
    startWithChrome();
    const Node window = openWork();
    const QString notes = QStringLiteral("Notes - 2 tabs, misc");
    const Node header =
        world().addChromiumGroup(window, notes, {QStringLiteral("a"), QStringLiteral("b")}, true);
    world().opensMenu(FakeChromeWorld::appMenuButton(window), QStringLiteral("AXPress"),
                      {QStringLiteral("Tab groups")});
    world().submenus.insert(QStringLiteral("Tab groups"),
                            {QStringLiteral(" ") + notes + QStringLiteral(" group - Opened")});
    const WatchScope scoped = scope(work, notes);
    source->updateWatched({scoped});
    run(AXProfileSource::settlingTime);
    // Without a button or a menu entry naming it, the first reading stands.
    EXPECT_EQ(count(scoped), 0);

    std::vector<std::vector<TabGroupInfo>> answers;
    source->tabGroups(work, true, [&](std::vector<TabGroupInfo> groups) { answers.push_back(groups); });
    run(AXProfileSource::activationWait + ChromeMenuDriver::surfaceWait + AXProfileSource::groupInterval);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(count(scoped), 1);

    std::vector<RaiseOutcome> outcomes;
    source->raise(scoped, [&](RaiseOutcome outcome) { outcomes.push_back(outcome); });
    run(AXProfileSource::groupPollInterval);
    EXPECT_EQ(outcomes, std::vector<RaiseOutcome>{RaiseOutcome::raised});
    EXPECT_EQ(world().actionsOn(header, QStringLiteral("AXPress")), 1);
}

TEST_F(TrackerTest, AGroupBeingOpenedCountsAsUnsureForEightSeconds) {
    startWithChrome();
    const Node window = openWork();
    world().addSavedChip(window, QStringLiteral("Research group - 2 tabs"));
    run(AXProfileSource::settlingTime);
    const WatchScope research = scope(work, QStringLiteral("Research"));
    source->raise(research, [](RaiseOutcome) {});
    run();
    EXPECT_EQ(confidence(research), CountConfidence::unclassified);
    EXPECT_TRUE(source->hasGroupTimer());
    run(AXProfileSource::groupOpeningTime + 0.5);
    EXPECT_EQ(confidence(research), CountConfidence::certain);
}

// Profile and group names that differ only in how their accents are spelt (composed or decomposed) are one
// name in every question the tracker answers.
TEST_F(TrackerTest, NamesCompareAsCanonicalTextInEveryQuestion) {
    const QString composed = QStringLiteral("Caf\u00e9");
    const QString decomposed = QStringLiteral("Cafe\u0301");
    startWithChrome();
    source->updateProfiles({profile(composed, composed)});
    const Node window = world().openWindow(QStringLiteral("Inbox - Chromium - ") + composed, composed);
    world().addGroup(window, QStringLiteral("Research"), 1);
    world().addSavedChip(window, QStringLiteral("R\u00e9sum\u00e9 group - 2 tabs"));
    run(AXProfileSource::settlingTime);

    std::vector<std::vector<TabGroupInfo>> answers;
    source->tabGroups(decomposed, false,
                      [&](std::vector<TabGroupInfo> groups) { answers.push_back(groups); });
    run();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], (std::vector<TabGroupInfo>{{QStringLiteral("Research"), true, false, 1},
                                                     {QStringLiteral("R\u00e9sum\u00e9"), false, true, 0}}));

    // A group asked to open under one spelling is being opened under the other.
    source->raise(scope(composed, QStringLiteral("R\u00e9sum\u00e9")), [](RaiseOutcome) {});
    run();
    EXPECT_EQ(confidence(scope(decomposed, QStringLiteral("Re\u0301sume\u0301"))),
              CountConfidence::unclassified);
    run(AXProfileSource::groupOpeningTime + 0.5);
    EXPECT_EQ(confidence(scope(decomposed, QStringLiteral("Travel"))), CountConfidence::certain);

    // The strip is rebuilt and the new one cannot be read: a zero of the profile's groups is unsure.
    world().rebuildTabStrip(window)->unreadable = true;
    source->updateWatched({scope(decomposed, QStringLiteral("Travel"))});
    run(AXProfileSource::groupInterval);
    EXPECT_EQ(confidence(scope(decomposed, QStringLiteral("Travel"))), CountConfidence::unclassified);
}

TEST_F(TrackerTest, AGroupThatIsNowhereIsNotFound) {
    startWithChrome();
    const Node window = openWork();
    run();
    std::vector<RaiseOutcome> outcomes;
    source->raise(scope(work, QStringLiteral("Research")),
                  [&](RaiseOutcome outcome) { outcomes.push_back(outcome); });
    run();
    EXPECT_TRUE(outcomes.empty());
    run(menuRunThatFails);
    EXPECT_EQ(outcomes, std::vector<RaiseOutcome>{RaiseOutcome::groupNotFound});
    EXPECT_TRUE(log.contains(QStringLiteral("could not reopen tab group Research")));

    source->raise(scope(home, QStringLiteral("Research")),
                  [&](RaiseOutcome outcome) { outcomes.push_back(outcome); });
    run();
    EXPECT_EQ(outcomes.back(), RaiseOutcome::noWindows);
}

TEST_F(TrackerTest, ClosingHonoursTheLimitAndANegativeLimitClosesNothing) {
    startWithChrome();
    const Node first = openWork();
    const Node second = openWork(QStringLiteral("Calendar"));
    const Node third = openWork(QStringLiteral("Docs"));
    run();
    std::vector<CloseResult> results;
    source->close(scope(work), -1, 6.0, [&](CloseResult result) { results.push_back(result); });
    run();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], (CloseResult{0, 0, false}));
    EXPECT_EQ(world().windowServerEntries()->size(), 3);

    source->close(scope(work), 2, 6.0, [&](CloseResult result) { results.push_back(result); });
    run(1);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1], (CloseResult{2, 0, false}));
    EXPECT_EQ(world().windowServerEntries()->size(), 1);
}

TEST_F(TrackerTest, ClosingTheLastWindowCountsItOnceChromeListsNothingAndTheScreenShowsNothing) {
    startWithChrome();
    world().goneElementsAnswer = true;
    openWork();
    run();
    std::vector<CloseResult> results;
    source->close(scope(work), {}, 6.0, [&](CloseResult result) { results.push_back(result); });
    run(AXProfileSource::perWindowCloseTimeout / 2);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], (CloseResult{1, 0, false}));

    // A Chrome that lists nothing while its window is still on screen has not closed it: the close waits for
    // the window's time-out.
    openWork(QStringLiteral("Calendar"));
    run();
    world().closeButtonsWork = false;
    world().publishesTree = false;
    source->close(scope(work), {}, 6.0, [&](CloseResult result) { results.push_back(result); });
    run(AXProfileSource::perWindowCloseTimeout / 2);
    EXPECT_EQ(results.size(), 1u);
    run(AXProfileSource::perWindowCloseTimeout);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1], (CloseResult{0, 0, false}));
}

TEST_F(TrackerTest, AMinimisedWindowThatChromeNoLongerListsIsClosedOnlyOnceTheWindowServerDropsIt) {
    startWithChrome();
    const Node window = openWork();
    run();
    world().minimize(window);
    world().closeButtonsWork = false;
    world().publishesTree = false;
    std::vector<CloseResult> results;
    source->close(scope(work), {}, 6.0, [&](CloseResult result) { results.push_back(result); });
    run(AXProfileSource::perWindowCloseTimeout / 2);
    EXPECT_TRUE(results.empty()) << "counted closed while the window manager still has it";
    run(AXProfileSource::perWindowCloseTimeout);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].closed, 0);

    world().closeButtonsWork = true;
    source->close(scope(work), {}, 6.0, [&](CloseResult result) { results.push_back(result); });
    run(AXProfileSource::perWindowCloseTimeout / 2);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1], (CloseResult{1, 0, false}));
}

TEST_F(TrackerTest, ClosingAGroupUsesItsHeaderMenuAndCountsOneGroup) {
    startWithChrome();
    const Node window = openWork();
    const Node header = world().addGroup(window, QStringLiteral("Research"), 2);
    const WatchScope research = scope(work, QStringLiteral("Research"));
    source->updateWatched({research});
    run(AXProfileSource::groupInterval);
    world().opensMenu(header, QStringLiteral("AXShowMenu"), {QStringLiteral("Close group")});
    std::vector<CloseResult> results;
    source->close(research, 5, 0, [&](CloseResult result) { results.push_back(result); });
    run(ChromeMenuDriver::menusClosingWait);
    // The menu entry was pressed; Chrome takes the group away.
    EXPECT_EQ(world().escapePresses, 1);
    auto& items = FakeChromeWorld::tabStrip(window)->children;
    items.clear();
    run(AXProfileSource::closeGroupBudget);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], (CloseResult{1, 0, false}));
}

TEST_F(TrackerTest, ClosingOneOfTwoGroupsOfOneNameCountsTheOneThatClosed) {
    startWithChrome();
    const Node window = openWork();
    const Node first = world().addChromiumGroup(window, QStringLiteral("Research"), {QStringLiteral("one")});
    world().addChromiumGroup(window, QStringLiteral("Research"), {QStringLiteral("two")});
    const WatchScope research = scope(work, QStringLiteral("Research"));
    source->updateWatched({research});
    run(AXProfileSource::groupInterval);
    world().opensMenu(first, QStringLiteral("AXShowMenu"), {QStringLiteral("Close group")});
    world().itemPresses.insert(QStringLiteral("Close group"), [&] {
        auto& items = FakeChromeWorld::tabStrip(window)->children;
        items.erase(items.begin(), items.begin() + 2);
    });
    world().menusCloseAfterPress = 0.05;
    std::vector<CloseResult> results;
    source->close(research, {}, 6.0, [&](CloseResult result) { results.push_back(result); });
    run(0.5); // well within the close's budget: the close is counted as soon as it shows
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], (CloseResult{1, 1, false}));
    EXPECT_EQ(count(research), 1);
}

TEST_F(TrackerTest, ClosingAGroupWhoseMenuFailsLeavesItOpen) {
    startWithChrome();
    const Node window = openWork();
    world().addGroup(window, QStringLiteral("Research"), 2);
    const WatchScope research = scope(work, QStringLiteral("Research"));
    source->updateWatched({research});
    run(AXProfileSource::groupInterval);
    std::vector<CloseResult> results;
    source->close(research, {}, 6.0, [&](CloseResult result) { results.push_back(result); });
    run(menuRunThatFails);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], (CloseResult{0, 1, false}));
    source->close(scope(home, QStringLiteral("Research")), {}, 6.0,
                  [&](CloseResult result) { results.push_back(result); });
    run();
    EXPECT_EQ(results.back(), (CloseResult{0, 0, false}));
}

// MARK: The helper's choice of tracker

TEST(WindowProfileSourceChoice, TheTrackerStandsInOnlyWhereAccessibilityIsMissing) {
    test::ChromeWorldScope host;
    EXPECT_NE(std::dynamic_pointer_cast<AXProfileSource>(makeWindowProfileSource()), nullptr);
    host.world().available = false;
    const auto standIn = makeWindowProfileSource();
    EXPECT_NE(std::dynamic_pointer_cast<NullProfileSource>(standIn), nullptr);
    EXPECT_EQ(standIn->report(scope(work)), (ProfileWindowReport{0, CountConfidence::certain, false}));
    host.world().launchChrome();
    EXPECT_EQ(standIn->report(scope(work)), (ProfileWindowReport{0, CountConfidence::unclassified, true}));
}

TEST(WatchScopeIdentity, NamesCompareAsCanonicalText) {
    const WatchScope composed = scope(QStringLiteral("Caf\u00e9"), QStringLiteral("R\u00e9sum\u00e9"));
    const WatchScope decomposed = scope(QStringLiteral("Cafe\u0301"), QStringLiteral("Re\u0301sume\u0301"));
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(qHash(composed), qHash(decomposed));
    EXPECT_NE(scope(work), scope(work, QStringLiteral("")));
    WatchScope own = scope(work);
    own.ownWindow = true;
    EXPECT_NE(own, scope(work));
}

} // namespace
