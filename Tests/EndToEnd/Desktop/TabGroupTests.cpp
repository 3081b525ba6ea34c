// The helper and a tab-group proxy app against real tab groups of a real Chromium on a private desktop. The
// groups are made by an unpacked extension loaded into Chromium (TabGroupExtension), which also reports
// Chromium's own view of the profile's windows, tabs and groups: every outcome is judged by that report, not
// by the accessibility tree the helper reads.
#include "CorvaneCore/Foundation/Paths.h"
#include "CorvaneHelper/WindowTracking/TabGroupLocator.h"
#include "CorvaneHost/Accessibility.h"
#include "CorvaneHost/Linux/Accessibility/AtspiAccessibility.h"
#include "CorvaneHost/Workspace.h"
#include "Support/BusRequests.h"
#include "Support/ChromiumSession.h"
#include "Support/Files.h"
#include "Support/HostToolRun.h"
#include "Support/ProgramEnd.h"
#include "Support/ProxyAppProcess.h"
#include "Support/SavedGroupPins.h"
#include "Support/TabGroupSession.h"
#include "Support/WindowDriver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QScopeGuard>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {

using test::ChromiumHelperSession;
using test::ChromiumReport;
using test::DesktopSession;
using test::HelperClient;
using test::TabGroupSession;

constexpr double generous = ChromiumHelperSession::generous;
const QString work = QStringLiteral("Work");

const TabGroupInfo* listed(const std::vector<TabGroupInfo>& groups, const QString& name) {
    for (const TabGroupInfo& group : groups)
        if (group.name == name)
            return &group;
    return nullptr;
}

QString describe(const std::vector<TabGroupInfo>& groups) {
    QStringList lines;
    for (const TabGroupInfo& group : groups)
        lines.append(QStringLiteral("\"%1\" open %2 saved %3 windows %4")
                         .arg(group.name)
                         .arg(group.isOpen)
                         .arg(group.isSaved)
                         .arg(group.windowCount));
    return QStringLiteral("the helper listed: ") + lines.join(QStringLiteral("; "));
}

class TabGroupTests : public testing::Test {
protected:
    static void SetUpTestSuite() {
        session = new test::TabGroupSession;
        session->start();
    }
    static void TearDownTestSuite() {
        delete session;
        session = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(session->failure().isEmpty()) << session->failure().toStdString();
        ASSERT_TRUE(driver.isReady()) << driver.failure().toStdString();
        // Each test starts from the session's own helper, whatever an earlier test did to it.
        ASSERT_TRUE(session->ensureHelper()) << "the session's helper did not start again";
    }
    void TearDown() override {
        if (!session->failure().isEmpty())
            return;
        if (HasFailure())
            ADD_FAILURE() << report().describe().toStdString() << "\nthe helper's log:\n"
                          << session->helper().log().toStdString();
        // A test ends the helpers it started: only the session's own may still run.
        for (const auto& running : host::workspace().runningApplications(Corvane::helperBundleID))
            EXPECT_EQ(pid_t(running.processIdentifier), session->helper().pid())
                << "a helper the test started still runs: " << running.bundlePath.toStdString();
        // The groups closed with their windows stay saved, which is why each test names its groups apart.
        EXPECT_TRUE(session->closeAllButTheAnchor()) << session->lastFailure().toStdString();
    }

    static ChromiumReport report() { return session->report(); }
    // The titles of the tabs of the groups named `title`, in order.
    static QStringList tabTitlesOf(const QString& title) {
        const ChromiumReport chromium = report();
        QStringList found;
        for (const auto& group : chromium.groupsTitled(title))
            for (const ChromiumReport::Tab& tab : chromium.tabsOf(group.id))
                found.append(tab.title);
        return found;
    }
    static qint64 openWindow(const QString& prefix) { return session->openWindow(prefix); }
    static bool groupInFront(const QString& title) { return session->groupInFront(title); }
    // A window with a group `title` in it; fails the test when Chromium did not make it.
    static TabGroupSession::Group makeGroupInNewWindow(const QString& title, bool collapsed = false) {
        const TabGroupSession::Group made = session->makeGroupInNewWindow(title, collapsed);
        EXPECT_NE(made.groupId, 0) << session->lastFailure().toStdString();
        return made;
    }

    // Closes the group as a user does: "Close group" in its header's menu. Chromium keeps it saved.
    void closeGroupByItsMenu(const QString& title) {
        const test::AccessibleElement chromium = driver.application(session->desktop().chromiumPid());
        test::AccessibleElement header;
        ASSERT_TRUE(DesktopSession::waitUntil(
            [&] {
                for (const test::AccessibleElement& element :
                     driver.findAll(chromium, QStringLiteral("page tab list"), QString()))
                    if (TabGroupLocator::parseName(element.name()) == title)
                        header = element;
                return !header.isNull();
            },
            generous))
            << "no header of the group " << title.toStdString();
        // A right click that lands while Chromium is still laying out the new strip opens nothing: it is
        // tried again.
        test::AccessibleElement close;
        const auto findClose = [&] {
            for (const test::AccessibleElement& element :
                 driver.findAll(chromium, QStringLiteral("push button"), QString()))
                if (element.name().startsWith(QStringLiteral("Close group")))
                    close = element;
            return !close.isNull();
        };
        // The click lands in whichever window is in front there: the group's window is brought there first,
        // by Chromium itself.
        const auto groups = report().groupsTitled(title);
        ASSERT_EQ(groups.size(), 1u);
        const auto inFront = [&] {
            const ChromiumReport now = report();
            return now.focusedWindow() && now.focusedWindow()->id == groups[0].windowId;
        };
        for (int attempt = 0; attempt < 3 && close.isNull(); ++attempt) {
            session->run({{QStringLiteral("op"), QStringLiteral("focusWindow")},
                          {QStringLiteral("windowId"), groups[0].windowId}});
            ASSERT_TRUE(DesktopSession::waitUntil(inFront, generous)) << "the group's window stays behind";
            ASSERT_TRUE(driver.click(header, 3));
            if (!DesktopSession::waitUntil(findClose, 5))
                driver.press(test::WindowDriver::Key::Escape);
        }
        ASSERT_FALSE(close.isNull()) << "no \"Close group\" in the header's menu";
        ASSERT_TRUE(driver.click(close));
        ASSERT_TRUE(DesktopSession::waitUntil([&] { return report().groupsTitled(title).empty(); }, generous))
            << "the group stayed open";
    }

    // The helper's listing of Work's groups.
    static std::vector<TabGroupInfo> listTabGroups(bool deep) {
        auto client = HelperClient::connect(work, false);
        if (!client)
            return {};
        Request request(0, Request::Op::listTabGroups);
        request.profileDirectory = work;
        request.deep = deep;
        const std::optional<Response> answer = client->send(request, 30);
        return answer && answer->tabGroups ? *answer->tabGroups : std::vector<TabGroupInfo>{};
    }

    static std::unique_ptr<HelperClient> groupClient(const QString& title, bool ownWindow = false) {
        return HelperClient::connect(work, false, title, ownWindow);
    }

    static inline test::TabGroupSession* session = nullptr;
    test::WindowDriver driver;

    // Makes the group `name` and, newer, one whose name begins with it, and closes both (taken off the
    // saved-groups bar first where `offTheBar`); then has the helper reopen `name`: that group opens, and the
    // other stays closed.
    void reopensTheGroupOfItsWholeName(const QString& name, bool offTheBar) {
        const QString longer = name + QStringLiteral(" group - Spring");
        for (const QString& title : {name, longer}) {
            ASSERT_NE(makeGroupInNewWindow(title).groupId, 0);
            if (offTheBar) {
                ASSERT_TRUE(test::unpin(*session, title)) << "the group stayed on the saved-groups bar";
            }
        }
        for (const QString& title : {longer, name}) {
            closeGroupByItsMenu(title);
            if (HasFatalFailure())
                return;
        }

        auto client = groupClient(name);
        ASSERT_TRUE(client);
        ASSERT_TRUE(client->hears(0)) << client->describe().toStdString();
        const std::optional<Response> answer = client->send(Request(0, Request::Op::activate), 30);
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->ok);
        EXPECT_EQ(answer->action, Response::Action::openedGroup);
        EXPECT_TRUE(
            DesktopSession::waitUntil([&] { return report().groupsTitled(name).size() == 1; }, generous))
            << "the group was not reopened";
        EXPECT_TRUE(report().groupsTitled(longer).empty())
            << "the group whose name begins with it was opened";
    }

    // Makes a group and closes it, then has the helper reopen it in a window of its own (off the saved-groups
    // bar, through Chromium's menus alone): that window holds the group's tabs and nothing else, and every
    // other tab stays where it was.
    void reopensInAWindowOfItsOwn(const QString& title, bool offTheBar) {
        const TabGroupSession::Group made = makeGroupInNewWindow(title);
        ASSERT_NE(made.groupId, 0);
        if (offTheBar) {
            ASSERT_TRUE(test::unpin(*session, title)) << "the group stayed on the saved-groups bar";
        }
        closeGroupByItsMenu(title);
        if (HasFatalFailure())
            return;
        const QStringList before = report().tabTitles();

        auto client = groupClient(title, true);
        ASSERT_TRUE(client);
        ASSERT_TRUE(client->hears(0)) << client->describe().toStdString();
        const std::optional<Response> answer = client->send(Request(0, Request::Op::activate), 30);
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->ok);
        EXPECT_EQ(answer->action, Response::Action::openedGroup);
        const auto aloneInItsWindow = [&title] {
            const ChromiumReport now = report();
            const auto groups = now.groupsTitled(title);
            if (groups.size() != 1)
                return false;
            const ChromiumReport::Window* window = now.window(groups[0].windowId);
            return window && window->tabs.size() == now.tabsOf(groups[0].id).size();
        };
        EXPECT_TRUE(DesktopSession::waitUntil(aloneInItsWindow, generous)) << "not in a window of its own";
        QStringList after = report().tabTitles();
        for (const QString& tab : made.tabTitles)
            after.removeOne(tab);
        after.sort();
        QStringList expected = before;
        expected.sort();
        EXPECT_EQ(after, expected);
    }
};

// The helper reads the groups of every window of Chromium once a second while a tab-group app is connected:
// a strip's children are read together, in a few round trips however many tabs and groups it shows, rather
// than one round trip per tab.
TEST_F(TabGroupTests, AStripsGroupsAreReadInAFewRoundTrips) {
    const TabGroupSession::Group first = makeGroupInNewWindow(QStringLiteral("Reads"));
    ASSERT_NE(first.groupId, 0);
    ASSERT_NE(session->makeGroup(first.windowId, QStringLiteral("Trips")).groupId, 0);
    ASSERT_NE(session->makeGroup(first.windowId, QStringLiteral("Folded"), true).groupId, 0);
    const QStringList made{QStringLiteral("Folded"), QStringLiteral("Reads"), QStringLiteral("Trips")};
    const auto sorted = [](QStringList names) {
        names.sort();
        return names;
    };
    std::optional<host::AXElement> strip;
    ASSERT_TRUE(DesktopSession::waitUntil(
        [&] {
            for (const host::AXElement& window : session->chromium().windows(work))
                if (const auto found = TabGroupLocator::tabStrip(window);
                    found && sorted(TabGroupLocator::groupNames(*found)) == made)
                    strip = found;
            return strip.has_value();
        },
        generous))
        << "no window shows the groups made";

    host::AtspiAccessibility::setReadsAhead(true); // a poll starts from nothing read ahead
    QStringList names;
    const int trips = test::roundTripsWhile([&] { names = TabGroupLocator::groupNames(*strip); });
    EXPECT_EQ(sorted(names), made);
    // The strip, its children's states and classes, and the headers' texts; a little more where Chromium
    // announces a change of a tab meanwhile (what was read of it is then asked again).
    EXPECT_LE(trips, 6);

    // Chromium hides a collapsed group's tabs once the group's animation has ended.
    ASSERT_TRUE(DesktopSession::waitUntil(
        [&] {
            host::AtspiAccessibility::setReadsAhead(true);
            const auto folded = TabGroupLocator::group(QStringLiteral("Folded"), *strip);
            return folded && folded->isCollapsed;
        },
        generous));

    // The next poll asks again only what can change: the strip and its children, and the state and text of
    // each header; not each tab (nor the strip's other views) its class and whether it is shown.
    host::AtspiAccessibility::setReadsAhead(true);
    const int requests = test::requestsWhile([&] { names = TabGroupLocator::groupNames(*strip); });
    EXPECT_EQ(sorted(names), made);
    EXPECT_LE(requests, 3 + 2 * int(made.size()));
    // What acts on a group in the same pass reads the tabs as shown or not all the same.
    const auto folded = TabGroupLocator::group(QStringLiteral("Folded"), *strip);
    ASSERT_TRUE(folded);
    EXPECT_TRUE(folded->isCollapsed);
    EXPECT_EQ(folded->tabCount, 0);
    const auto reads = TabGroupLocator::group(QStringLiteral("Reads"), *strip);
    ASSERT_TRUE(reads);
    EXPECT_FALSE(reads->isCollapsed);
    EXPECT_EQ(reads->tabCount, 2);
}

// A header's name, which the group poll reads every second, is kept from one poll to the next until
// Chromium announces a new one: a rename or a collapse is read at the next poll all the same.
TEST_F(TabGroupTests, AHeadersNameIsKeptBetweenPollsUntilChromiumAnnouncesANewOne) {
    const TabGroupSession::Group made = makeGroupInNewWindow(QStringLiteral("Kept"));
    ASSERT_NE(made.groupId, 0);
    std::optional<host::AXElement> strip;
    ASSERT_TRUE(DesktopSession::waitUntil(
        [&] {
            for (const host::AXElement& window : session->chromium().windows(work))
                if (const auto found = TabGroupLocator::tabStrip(window);
                    found && TabGroupLocator::groupNames(*found) == QStringList{QStringLiteral("Kept")})
                    strip = found;
            return strip.has_value();
        },
        generous))
        << "no window shows the group made";
    const auto poll = [&] {
        host::AtspiAccessibility::setReadsAhead(true); // a poll starts from nothing read ahead
        return TabGroupLocator::groupNames(*strip);
    };
    // Once the page's title has settled, a poll asks for the strip, its children and each header's state,
    // and no header's name.
    ASSERT_TRUE(DesktopSession::waitUntil(
        [&] {
            QStringList names;
            const int requests = test::requestsWhile([&] { names = poll(); });
            return names == QStringList{QStringLiteral("Kept")} && requests <= 3;
        },
        generous))
        << "every poll asks for the header's name again";

    ASSERT_TRUE(session->run({{QStringLiteral("op"), QStringLiteral("rename")},
                              {QStringLiteral("groupId"), made.groupId},
                              {QStringLiteral("title"), QStringLiteral("Renamed")}}));
    // Well within the time a kept name serves unasked.
    EXPECT_TRUE(
        DesktopSession::waitUntil([&] { return poll() == QStringList{QStringLiteral("Renamed")}; }, 3))
        << "the strip still reads " << poll().join(QStringLiteral(", ")).toStdString();

    ASSERT_TRUE(session->run({{QStringLiteral("op"), QStringLiteral("collapse")},
                              {QStringLiteral("groupId"), made.groupId},
                              {QStringLiteral("collapsed"), true}}));
    EXPECT_TRUE(DesktopSession::waitUntil(
        [&] {
            poll();
            const auto group = TabGroupLocator::group(QStringLiteral("Renamed"), *strip);
            return group && group->isCollapsed;
        },
        3))
        << "the group is not read collapsed";
}

TEST_F(TabGroupTests, OpenAndCollapsedGroupsAreListedByTheirNamesAndTheirHellosHearTheirWindow) {
    const qint64 window = openWindow(QStringLiteral("listing"));
    ASSERT_NE(window, 0);
    session->makeGroup(window, QStringLiteral("Research"));
    session->makeGroup(window, QStringLiteral("Recipes"), true);
    const ChromiumReport chromium = report();
    ASSERT_EQ(chromium.groupsTitled(QStringLiteral("Research")).size(), 1u)
        << chromium.describe().toStdString();
    ASSERT_EQ(chromium.groupsTitled(QStringLiteral("Recipes")).size(), 1u);
    ASSERT_TRUE(chromium.groupsTitled(QStringLiteral("Recipes"))[0].collapsed);

    auto research = groupClient(QStringLiteral("Research"));
    auto recipes = groupClient(QStringLiteral("Recipes"));
    auto nowhere = groupClient(QStringLiteral("Nowhere"));
    ASSERT_TRUE(research && recipes && nowhere);
    EXPECT_TRUE(research->hears(1)) << research->describe().toStdString();
    EXPECT_TRUE(recipes->hears(1)) << recipes->describe().toStdString();
    EXPECT_TRUE(nowhere->hears(0)) << nowhere->describe().toStdString();

    // Listed once the helper has seen them.
    const std::vector<TabGroupInfo> groups = listTabGroups(false);
    for (const QString& name : {QStringLiteral("Research"), QStringLiteral("Recipes")}) {
        const TabGroupInfo* group = listed(groups, name);
        ASSERT_TRUE(group) << name.toStdString() << " is missing; " << describe(groups).toStdString();
        EXPECT_TRUE(group->isOpen) << name.toStdString();
        // This Chromium keeps every group saved, also an open one.
        EXPECT_TRUE(group->isSaved) << name.toStdString();
        EXPECT_EQ(group->windowCount, 1) << name.toStdString();
    }
    // The open groups listed are Chromium's, by their titles (groups closed by other tests may be listed
    // too).
    QStringList listedOpen;
    for (const TabGroupInfo& group : groups)
        if (group.isOpen)
            listedOpen.append(group.name);
    QStringList chromiumOpen;
    for (const ChromiumReport::Group& group : chromium.groups)
        chromiumOpen.append(group.title);
    listedOpen.sort();
    chromiumOpen.sort();
    EXPECT_EQ(listedOpen, chromiumOpen) << describe(groups).toStdString();
}

TEST_F(TabGroupTests, AGroupClosedByItsMenuIsListedClosedAndSavedAndItsHelloHearsNoWindow) {
    const TabGroupSession::Group travel = makeGroupInNewWindow(QStringLiteral("Travel"));
    ASSERT_NE(travel.groupId, 0);
    auto client = groupClient(QStringLiteral("Travel"));
    ASSERT_TRUE(client);
    EXPECT_TRUE(client->hears(1)) << client->describe().toStdString();
    closeGroupByItsMenu(QStringLiteral("Travel"));
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(client->hears(0)) << client->describe().toStdString();

    const std::vector<TabGroupInfo> groups = listTabGroups(true);
    const TabGroupInfo* group = listed(groups, QStringLiteral("Travel"));
    ASSERT_TRUE(group) << describe(groups).toStdString();
    EXPECT_FALSE(group->isOpen);
    EXPECT_TRUE(group->isSaved);
    EXPECT_EQ(group->windowCount, 0);
    // Chromium's menus are closed again.
    bool menuShowing = false;
    for (const test::AccessibleElement& item : driver.findAll(
             driver.application(session->desktop().chromiumPid()), QStringLiteral("menu item"), QString()))
        menuShowing = menuShowing || item.hasState(QStringLiteral("showing"));
    EXPECT_FALSE(menuShowing);
}

TEST_F(TabGroupTests, ActivateBringsAnOpenGroupsWindowToTheFrontWithOneOfItsTabsActive) {
    makeGroupInNewWindow(QStringLiteral("Projects"));
    ASSERT_NE(openWindow(QStringLiteral("later")), 0);
    ASSERT_FALSE(groupInFront(QStringLiteral("Projects"))) << report().describe().toStdString();

    auto client = groupClient(QStringLiteral("Projects"));
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->hears(1)) << client->describe().toStdString();
    const std::optional<Response> answer = client->send(Request(0, Request::Op::activate), 30);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(answer->action, Response::Action::raised);
    EXPECT_TRUE(DesktopSession::waitUntil([] { return groupInFront(QStringLiteral("Projects")); }, generous));
}

TEST_F(TabGroupTests, ActivateBringsACollapsedGroupsWindowToTheFrontWithOneOfItsTabsActive) {
    makeGroupInNewWindow(QStringLiteral("Reading"), true);
    ASSERT_NE(openWindow(QStringLiteral("later")), 0);

    auto client = groupClient(QStringLiteral("Reading"));
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->hears(1)) << client->describe().toStdString();
    const std::optional<Response> answer = client->send(Request(0, Request::Op::activate), 30);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(answer->action, Response::Action::raised);
    EXPECT_TRUE(DesktopSession::waitUntil([] { return groupInFront(QStringLiteral("Reading")); }, generous));
}

TEST_F(TabGroupTests, ActivateReopensAClosedGroupWithItsTabs) {
    const TabGroupSession::Group made = makeGroupInNewWindow(QStringLiteral("Errands"));
    ASSERT_NE(made.groupId, 0);
    closeGroupByItsMenu(QStringLiteral("Errands"));
    if (HasFatalFailure())
        return;

    auto client = groupClient(QStringLiteral("Errands"), false);
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->hears(0)) << client->describe().toStdString();
    const std::optional<Response> answer = client->send(Request(0, Request::Op::activate), 30);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(answer->action, Response::Action::openedGroup);
    ASSERT_TRUE(DesktopSession::waitUntil(
        [] { return report().groupsTitled(QStringLiteral("Errands")).size() == 1; }, generous))
        << "the group was not reopened";
    // Its tabs load again: on a loaded machine a moment after the group shows.
    EXPECT_TRUE(DesktopSession::waitUntil(
        [&] { return tabTitlesOf(QStringLiteral("Errands")) == made.tabTitles; }, generous))
        << tabTitlesOf(QStringLiteral("Errands")).join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(client->hears(1)) << client->describe().toStdString();
}

TEST_F(TabGroupTests, ActivateWithItsOwnWindowReopensAClosedGroupInAWindowOfItsOwn) {
    reopensInAWindowOfItsOwn(QStringLiteral("Garden"), false);
}

// A group off the saved-groups bar has no button to press: the helper reaches it through Chromium's app menu
// ("Tab groups", the group's entry, then its own menu) and its header.
TEST_F(TabGroupTests, ActivateReopensAClosedGroupOffTheBarThroughChromiumsMenus) {
    const TabGroupSession::Group made = makeGroupInNewWindow(QStringLiteral("Lantern"));
    ASSERT_NE(made.groupId, 0);
    ASSERT_TRUE(test::unpin(*session, QStringLiteral("Lantern")))
        << "the group stayed on the saved-groups bar";
    closeGroupByItsMenu(QStringLiteral("Lantern"));
    if (HasFatalFailure())
        return;

    auto client = groupClient(QStringLiteral("Lantern"));
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->hears(0)) << client->describe().toStdString();
    const std::optional<Response> answer = client->send(Request(0, Request::Op::activate), 30);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(answer->action, Response::Action::openedGroup);
    ASSERT_TRUE(DesktopSession::waitUntil(
        [] { return report().groupsTitled(QStringLiteral("Lantern")).size() == 1; }, generous))
        << "the group was not reopened";
    // Its tabs come back loaded: an Escape into the window while they load would stop a page and leave its
    // tab without a title for good.
    EXPECT_TRUE(DesktopSession::waitUntil(
        [&] { return tabTitlesOf(QStringLiteral("Lantern")) == made.tabTitles; }, generous))
        << tabTitlesOf(QStringLiteral("Lantern")).join(QStringLiteral(" | ")).toStdString() << "\n"
        << report().describe().toStdString();
    ASSERT_TRUE(client->hears(1)) << client->describe().toStdString();

    // Closed again at once, it is closed for certain (well before a reopen's bound of eight seconds), and the
    // next activate opens it again.
    const std::optional<Response> closed = client->send(Request(0, Request::Op::closeWindows), 30);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->closed, 1);
    EXPECT_TRUE(client->hears(0, 5)) << client->describe().toStdString();
    const std::optional<Response> again = client->send(Request(0, Request::Op::activate), 30);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->action, Response::Action::openedGroup);
    EXPECT_TRUE(DesktopSession::waitUntil(
        [] { return report().groupsTitled(QStringLiteral("Lantern")).size() == 1; }, generous))
        << "the group was not reopened a second time";
}

// A group's name may begin with another's: Chromium labels the button and the app menu's entry of "Study
// group - Spring" "Study group - Spring group - Closed", which begins as those of "Study" do.
TEST_F(TabGroupTests, ActivateReopensTheGroupOfItsWholeNameNotOneWhoseNameBeginsWithIt) {
    reopensTheGroupOfItsWholeName(QStringLiteral("Study"), false);
}

TEST_F(TabGroupTests, ActivateReopensTheGroupOfItsWholeNameOffTheBarNotOneWhoseNameBeginsWithIt) {
    reopensTheGroupOfItsWholeName(QStringLiteral("Quarry"), true);
}

TEST_F(TabGroupTests, ActivateWithItsOwnWindowReopensAClosedGroupOffTheBarInAWindowOfItsOwn) {
    reopensInAWindowOfItsOwn(QStringLiteral("Orchard"), true);
}

// Without a button, a collapsed group is expanded through its header and one of its tabs made active.
TEST_F(TabGroupTests, ActivateBringsACollapsedGroupOffTheBarToTheFrontThroughItsHeader) {
    ASSERT_NE(makeGroupInNewWindow(QStringLiteral("Shingle"), true).groupId, 0);
    ASSERT_TRUE(test::unpin(*session, QStringLiteral("Shingle")))
        << "the group stayed on the saved-groups bar";
    ASSERT_NE(openWindow(QStringLiteral("later")), 0);
    auto client = groupClient(QStringLiteral("Shingle"));
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->hears(1)) << client->describe().toStdString();
    const std::optional<Response> answer = client->send(Request(0, Request::Op::activate), 30);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(answer->action, Response::Action::raised);
    EXPECT_TRUE(DesktopSession::waitUntil([] { return groupInFront(QStringLiteral("Shingle")); }, generous));
}

TEST_F(TabGroupTests, AGroupOffTheBarIsClosedThroughItsHeadersMenu) {
    const TabGroupSession::Group made = makeGroupInNewWindow(QStringLiteral("Pebble"));
    ASSERT_NE(made.groupId, 0);
    ASSERT_TRUE(test::unpin(*session, QStringLiteral("Pebble")))
        << "the group stayed on the saved-groups bar";
    ASSERT_NE(openWindow(QStringLiteral("later")), 0);

    auto client = groupClient(QStringLiteral("Pebble"));
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->hears(1)) << client->describe().toStdString();
    const std::optional<Response> closed = client->send(Request(0, Request::Op::closeWindows), 30);
    ASSERT_TRUE(closed);
    EXPECT_TRUE(closed->ok);
    EXPECT_EQ(closed->closed, 1);
    EXPECT_EQ(closed->remaining, 0);
    EXPECT_TRUE(DesktopSession::waitUntil(
        [] { return report().groupsTitled(QStringLiteral("Pebble")).empty(); }, generous))
        << "the group is still open";
    EXPECT_TRUE(client->hears(0)) << client->describe().toStdString();
}

// The deep listing reads Chromium's menu of tab groups, which holds every saved group, on the bar or not.
TEST_F(TabGroupTests, TheDeepListingGivesEverySavedGroupPinnedOrNot) {
    ASSERT_NE(makeGroupInNewWindow(QStringLiteral("Compass")).groupId, 0);
    ASSERT_NE(makeGroupInNewWindow(QStringLiteral("Meadow")).groupId, 0);
    ASSERT_TRUE(test::unpin(*session, QStringLiteral("Meadow")))
        << "the group stayed on the saved-groups bar";
    ASSERT_TRUE(test::hasSavedButton(*session, QStringLiteral("Compass")));
    closeGroupByItsMenu(QStringLiteral("Compass"));
    closeGroupByItsMenu(QStringLiteral("Meadow"));
    if (HasFatalFailure())
        return;

    const std::vector<TabGroupInfo> groups = listTabGroups(true);
    for (const QString& name : {QStringLiteral("Compass"), QStringLiteral("Meadow")}) {
        const TabGroupInfo* group = listed(groups, name);
        ASSERT_TRUE(group) << name.toStdString() << " missing; " << describe(groups).toStdString();
        EXPECT_FALSE(group->isOpen) << name.toStdString();
        EXPECT_TRUE(group->isSaved) << name.toStdString();
    }
    // The shallow listing reads the bar only: the unpinned group is not on it.
    const std::vector<TabGroupInfo> shallow = listTabGroups(false);
    EXPECT_TRUE(listed(shallow, QStringLiteral("Compass"))) << describe(shallow).toStdString();
    EXPECT_FALSE(listed(shallow, QStringLiteral("Meadow"))) << describe(shallow).toStdString();
}

// Chromium that stops answering in the middle of a deep listing, at one point of it or another: the listing
// ends, whatever it found, and once Chromium goes on, the next listing finds the saved group again (no menu
// of the stopped run is left open in its way). Meanwhile the helper goes on answering another client: a turn
// that meets Chromium stopping waits for a messaging time-out (the run's is 2 s), and from then on Chromium
// is taken as not answering until it answers again, instead of every read of every later turn waiting as
// long.
TEST_F(TabGroupTests, AListingThatChromiumStopsAnsweringInEndsAndTheNextOneFindsTheGroup) {
    ASSERT_NE(makeGroupInNewWindow(QStringLiteral("Beacon")).groupId, 0);
    closeGroupByItsMenu(QStringLiteral("Beacon"));
    if (HasFatalFailure())
        return;
    const qint32 chromium = qint32(session->desktop().chromiumPid());
    auto other = HelperClient::connect(work, false);
    ASSERT_TRUE(other);
    for (const int stopAfterMs : {150, 400, 800}) {
        std::thread listing([] { listTabGroups(true); });
        QThread::msleep(stopAfterMs);
        ::kill(chromium, SIGSTOP);
        qint64 longest = 0;
        QElapsedTimer stopped;
        stopped.start();
        while (stopped.elapsed() < 2500 && longest < 15000) {
            QElapsedTimer roundTrip;
            roundTrip.start();
            const bool answered = other->send(Request(0, Request::Op::status), 15).has_value();
            longest = std::max(longest, answered ? roundTrip.elapsed() : 15000);
            QThread::msleep(20);
        }
        ::kill(chromium, SIGCONT);
        listing.join();
        EXPECT_LT(longest, 10000) << "the helper did not answer for " << longest << " ms while Chromium was "
                                  << "stopped " << stopAfterMs << " ms into the listing";

        const std::vector<TabGroupInfo> groups = listTabGroups(true);
        const TabGroupInfo* group = listed(groups, QStringLiteral("Beacon"));
        ASSERT_TRUE(group) << "stopped " << stopAfterMs << " ms in; " << describe(groups).toStdString();
        EXPECT_FALSE(group->isOpen);
        EXPECT_TRUE(group->isSaved);
    }
}

TEST_F(TabGroupTests, CloseWindowsClosesTheGroupsTabsAndLeavesEveryOtherTabAndWindow) {
    const TabGroupSession::Group made = makeGroupInNewWindow(QStringLiteral("Archive"));
    ASSERT_NE(made.groupId, 0);
    ASSERT_NE(openWindow(QStringLiteral("beside")), 0);
    const ChromiumReport before = report();
    auto client = groupClient(QStringLiteral("Archive"));
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->hears(1)) << client->describe().toStdString();

    const std::optional<Response> answer = client->send(Request(0, Request::Op::closeWindows), 30);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(answer->closed, 1);
    EXPECT_EQ(answer->remaining, 0);
    EXPECT_EQ(answer->blocked, false);
    EXPECT_TRUE(DesktopSession::waitUntil(
        [] { return report().groupsTitled(QStringLiteral("Archive")).empty(); }, generous))
        << "the group is still open";
    const ChromiumReport after = report();
    QStringList expected = before.tabTitles();
    for (const QString& title : made.tabTitles)
        expected.removeOne(title);
    EXPECT_EQ(after.tabTitles(), expected);
    EXPECT_EQ(after.windows.size(), before.windows.size());
    EXPECT_TRUE(client->hears(0)) << client->describe().toStdString();
}

TEST_F(TabGroupTests, AGroupsProxyAppOpensItsLinksInTheGroupsWindowAndClosesTheGroupOnQuit) {
    const TabGroupSession::Group made = makeGroupInNewWindow(QStringLiteral("Studio"));
    ASSERT_NE(made.groupId, 0);
    ASSERT_NE(openWindow(QStringLiteral("beside")), 0);
    QString appPath;
    try {
        appPath = test::buildProxyApp(QDir::homePath() + QStringLiteral("/Applications"),
                                      QStringLiteral("Studio"), QStringLiteral("app.corvane.e2e0studio"),
                                      work, true, QStringLiteral("Studio"));
    } catch (const host::Error& error) {
        FAIL() << error.description().toStdString();
    }
    // Started once the helper has seen the group, as a user would start it.
    auto watcher = groupClient(QStringLiteral("Studio"));
    ASSERT_TRUE(watcher);
    ASSERT_TRUE(watcher->hears(1)) << watcher->describe().toStdString();
    const QString log = QDir::homePath() + QStringLiteral("/studio.log");
    test::LauncherProcess launcher(appPath, log);
    QProcessEnvironment environment = session->desktop().programEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    ASSERT_TRUE(launcher.start(environment));
    // Started, the proxy app brings its group forward and stays while the group is open.
    EXPECT_TRUE(DesktopSession::waitUntil([] { return groupInFront(QStringLiteral("Studio")); }, generous))
        << "the group did not come to the front";
    EXPECT_FALSE(launcher.waitForEnd(3)) << launcher.log().toStdString();

    const QString marker = QStringLiteral("studio-link");
    const test::ToolRun open =
        test::runLoggingTo(QStringLiteral(CORVANE_HOST_TOOLS_DIR "/open"),
                           {QStringLiteral("-a"), appPath, session->extension().pageURL(marker)}, log);
    ASSERT_EQ(open.status, 0);
    const auto windowOf = [](const QString& title) -> qint64 {
        for (const ChromiumReport::Window& window : report().windows)
            for (const ChromiumReport::Tab& tab : window.tabs)
                if (tab.title == title)
                    return window.id;
        return 0;
    };
    ASSERT_TRUE(DesktopSession::waitUntil([&] { return windowOf(marker) != 0; }, generous))
        << "the link did not open in Work";
    EXPECT_EQ(windowOf(marker), made.windowId) << "the link opened outside the group's window";

    const ChromiumReport before = report();
    launcher.terminate();
    ASSERT_TRUE(launcher.waitForEnd(generous)) << "the launcher still runs";
    EXPECT_TRUE(launcher.endedNormally());
    EXPECT_TRUE(DesktopSession::waitUntil(
        [] { return report().groupsTitled(QStringLiteral("Studio")).empty(); }, generous))
        << "quitting left the group open; the launcher's log:\n"
        << launcher.log().toStdString();
    QStringList expected = before.tabTitles();
    for (const QString& title : made.tabTitles)
        expected.removeOne(title);
    EXPECT_EQ(report().tabTitles(), expected);
}

// A menu entry of the editor's "Tab Group to Open" for a group.
QString entryFor(const QString& name, bool open) {
    return name + (open ? QStringLiteral("  —  open now") : QStringLiteral("  —  closed"));
}

TEST_F(TabGroupTests, TheCreatorAppsEditorOffersTheProfilesOpenGroupsAndFindsItsClosedOnes) {
    ASSERT_NE(makeGroupInNewWindow(QStringLiteral("Atelier")).groupId, 0);
    ASSERT_NE(makeGroupInNewWindow(QStringLiteral("Harbor")).groupId, 0);
    closeGroupByItsMenu(QStringLiteral("Harbor"));
    if (HasFatalFailure())
        return;

    // Installing the creator app puts its own copy of the helper in place and ends any other that runs,
    // asking first and forcing it 0.4 s later: the session's helper is ended here, so that how it ends is
    // judged in full.
    session->helper().stop();
    // The built creator app, installed as a user installs it, on the session's display and accessibility bus.
    const QString log = QDir::homePath() + QStringLiteral("/creator.log");
    const test::ToolRun install =
        test::runLoggingTo(QStringLiteral(CORVANE_HOST_TOOLS_DIR "/corvane-dev-install"),
                           {QStringLiteral(CORVANE_BUILD_DIR "/Corvane.app")}, log);
    ASSERT_EQ(install.status, 0) << install.output.toStdString();
    QProcessEnvironment environment = session->desktop().programEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    environment.insert(QStringLiteral("HOME"), QDir::homePath());
    QProcess creator;
    creator.setProcessEnvironment(environment);
    creator.setProcessChannelMode(QProcess::MergedChannels);
    creator.setStandardOutputFile(log, QIODevice::Append);
    creator.start(QDir::homePath() + QStringLiteral("/Applications/Corvane.app/Contents/MacOS/Corvane"), {});
    ASSERT_TRUE(creator.waitForStarted(10000));
    const auto ended = qScopeGuard([&] {
        if (HasFailure())
            ADD_FAILURE() << "the creator app's log:\n" << test::readText(log).toStdString();
        ::kill(pid_t(creator.processId()), SIGTERM);
        EXPECT_TRUE(creator.waitForFinished(10000)) << "the creator app did not end when asked";
        EXPECT_EQ(test::uncleanEnd(creator), QString());
        // The creator app started the installed helper, which stays resident after it: ended here, so that
        // the next test meets the session's own helper only.
        test::endProgramsOf(Corvane::helperBundleID, QDir::homePath());
    });
    const test::AccessibleElement app = driver.application(pid_t(creator.processId()), 30);
    ASSERT_FALSE(app.isNull()) << "the creator app did not join the accessibility bus";
    const auto tree = [&] { return app.dump(16).toStdString(); };
    const auto showing = [&](const QString& role, const QString& name, double seconds) {
        test::AccessibleElement found;
        DesktopSession::waitUntil(
            [&] {
                for (const test::AccessibleElement& element : driver.findAll(app, role, name))
                    if (element.hasState(QStringLiteral("showing")))
                        found = element;
                return !found.isNull();
            },
            seconds);
        return found;
    };

    // A new draft starts on the first profile, Work; its menu of groups offers Work's open groups.
    const test::AccessibleElement newApp =
        showing(QStringLiteral("push button"), QStringLiteral("New Proxy App"), 60);
    ASSERT_FALSE(newApp.isNull()) << tree();
    ASSERT_TRUE(driver.click(newApp));
    const auto offered = [&](const QString& entry) {
        return DesktopSession::waitUntil(
            [&] { return !driver.findAll(app, QStringLiteral("list item"), entry).empty(); }, generous);
    };
    EXPECT_TRUE(offered(entryFor(QStringLiteral("Atelier"), true))) << tree();

    // Looking for closed groups adds the one closed by its menu.
    test::AccessibleElement scan;
    ASSERT_TRUE(DesktopSession::waitUntil(
        [&] {
            for (const test::AccessibleElement& button :
                 driver.findAll(app, QStringLiteral("push button"), {}))
                if (button.description().startsWith(
                        QStringLiteral("Look for this profile's closed tab groups")) &&
                    button.hasState(QStringLiteral("showing")))
                    scan = button;
            return !scan.isNull();
        },
        generous))
        << tree();
    ASSERT_TRUE(driver.click(scan));
    EXPECT_TRUE(offered(entryFor(QStringLiteral("Harbor"), false))) << tree();
    EXPECT_TRUE(offered(entryFor(QStringLiteral("Atelier"), true))) << tree();
}

} // namespace
