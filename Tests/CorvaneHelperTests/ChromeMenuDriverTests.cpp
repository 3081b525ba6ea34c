#include "CorvaneHelper/WindowTracking/ChromeMenuDriver.h"
#include "Support/FakeChromeWorld.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

using ChromeMenuDriver::Matcher;
using test::FakeChromeWorld;
using test::makeNode;
using test::Node;

namespace {

class MenuDriverTest : public testing::Test {
protected:
    void SetUp() override {
        world().launchChrome();
        window = world().openWindow("Inbox - Chromium - Work", QStringLiteral("Work"));
        anchor = FakeChromeWorld::appMenuButton(window);
    }

    void choose(const QList<Matcher>& matchers, const QString& action = QStringLiteral("AXPress")) {
        ChromeMenuDriver::choose(matchers, FakeChromeWorld::element(anchor), action,
                                 FakeChromeWorld::element(world().app()),
                                 [this](bool ok) { chosen.push_back(ok); });
    }
    void list(const QList<Matcher>& path) {
        ChromeMenuDriver::list(path, FakeChromeWorld::element(anchor), QStringLiteral("AXPress"),
                               FakeChromeWorld::element(world().app()),
                               [this](QStringList labels) { listed.push_back(labels); });
    }
    FakeChromeWorld& world() { return host.world(); }
    // Each step of a run takes a turn of the main queue of its own, and an Escape's pause moves the clock on:
    // the run's turns that fell due are let finish.
    void advance(double seconds) {
        host.time().advance(seconds);
        settle();
    }
    void settle() {
        while (host.time().runUntilIdle() > 0) {
        }
    }

    test::ChromeWorldScope host;
    test::LogCapture log;
    Node window;
    Node anchor;
    std::vector<bool> chosen;
    std::vector<QStringList> listed;
};

TEST_F(MenuDriverTest, AnEmptyPathOrARefusingAnchorFailsWithoutEscape) {
    choose({});
    list({});
    EXPECT_EQ(world().actionsOn(anchor, "AXPress"), 0);
    anchor->actions.insert("AXPress", [] { return host::AXError::cannotComplete; });
    choose({Matcher::loosely({"Tab groups"})});
    list({Matcher::loosely({"Tab groups"})});
    settle();
    EXPECT_EQ(chosen, (std::vector<bool>{false, false}));
    EXPECT_EQ(listed, (std::vector<QStringList>{{}, {}}));
    EXPECT_EQ(log.count("Chrome refused AXPress on the anchor"), 2);
    EXPECT_EQ(world().escapePresses, 0);
}

TEST_F(MenuDriverTest, AChosenPathPressesEachItemAndClosesItsMenus) {
    world().opensMenu(anchor, "AXPress", {"New tab", "Tab groups"});
    world().submenus.insert("Tab groups",
                            {"Create new tab group", "  Work - Home group - 2 tabs", "Work group - 1 tab"});
    choose({Matcher::loosely({"Tab Groups"}), Matcher::group("Work")});
    // The menus were on screen at once; Chromium is given its moment to close them before Escape does.
    EXPECT_TRUE(chosen.empty());
    advance(ChromeMenuDriver::menusClosingWait + 2 * ChromeMenuDriver::escapePause);
    EXPECT_EQ(chosen, std::vector<bool>{true});
    EXPECT_EQ(world().escapePresses, 2);
    bool pressedWork = false;
    for (const auto& entry : world().performed)
        if (entry.node->title == "Work group - 1 tab" && entry.action == "AXPress")
            pressedWork = true;
    EXPECT_TRUE(pressedWork);
}

// A step that applies only where the press before it opens a menu (Chromium's menu of each tab group).
TEST_F(MenuDriverTest, AStepForAMenuThatMayNotOpenIsSkippedOnlyWhenNoMenuOpens) {
    world().opensMenu(anchor, "AXPress", {"Tab groups"});
    world().submenus.insert("Tab groups", {" Work group - Closed", " Home group - Closed"});
    world().submenus.insert(" Home group - Closed", {"Open group in new window", "Delete group"});
    choose({Matcher::loosely({"Tab groups"}), Matcher::group("Work"),
            Matcher::looselyIfAMenuOpens({"Open group"})});
    EXPECT_TRUE(chosen.empty());
    advance(ChromeMenuDriver::surfaceWait + 2 * ChromeMenuDriver::escapePause);
    EXPECT_EQ(chosen, std::vector<bool>{true});
    EXPECT_EQ(world().escapePresses, 2);

    choose({Matcher::loosely({"Tab groups"}), Matcher::group("Home"),
            Matcher::looselyIfAMenuOpens({"Move group"})});
    advance(3 * ChromeMenuDriver::escapePause);
    EXPECT_EQ(chosen, (std::vector<bool>{true, false}));
    EXPECT_TRUE(
        log.contains("nothing matched Move group; surface offered: Open group in new window | Delete group"));
    EXPECT_EQ(world().escapePresses, 5);
}

// Where the entry pressed says a menu follows (Chromium's saved group), or could not be read, the step is no
// longer optional: its menu is awaited longer, and the path fails when it never opens.
TEST_F(MenuDriverTest, AMenuThatTheEntryAnnouncesIsAwaitedAndMustOpen) {
    world().opensMenu(anchor, "AXPress", {"Tab groups"});
    world().submenus.insert("Tab groups", {" Work group - Closed", " Home group - Closed"});
    world().submenus.insert(" Work group - Closed", {"Open group", "Delete group"});
    world().submenus.insert(" Home group - Closed", {"Open group", "Delete group"});
    world().submenuDelays.insert(" Work group - Closed", 2.5);
    world().submenuDelays.insert(" Home group - Closed", 60);
    int opened = 0;
    world().itemPresses.insert("Open group", [&] { ++opened; });
    world().menusCloseAfterPress = 0.05;

    choose({Matcher::loosely({"Tab groups"}), Matcher::group("Work"),
            Matcher::looselyIfAMenuOpens({"Open group"})});
    advance(ChromeMenuDriver::surfaceWait);
    EXPECT_TRUE(chosen.empty());
    advance(0.6);
    EXPECT_EQ(chosen, std::vector<bool>{true});
    EXPECT_EQ(opened, 1);

    choose({Matcher::loosely({"Tab groups"}), Matcher::group("Home"),
            Matcher::looselyIfAMenuOpens({"Open group"})});
    advance(ChromeMenuDriver::announcedMenuWait - 0.1);
    EXPECT_EQ(chosen.size(), 1u);
    advance(0.2 + ChromeMenuDriver::mostEscapes * ChromeMenuDriver::escapePause);
    EXPECT_EQ(chosen, (std::vector<bool>{true, false}));
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(log.contains("Chrome surface for Open group never appeared"));

    // Whether the entry announces a menu could not be read (Chromium answered too late): its menu is awaited
    // as an announced one, not taken for none.
    world().unansweredReads.insert("AXHasPopup");
    choose({Matcher::loosely({"Tab groups"}), Matcher::group("Work"),
            Matcher::looselyIfAMenuOpens({"Open group"})});
    advance(ChromeMenuDriver::surfaceWait);
    EXPECT_EQ(chosen.size(), 2u) << "a menu that may still come was taken for none";
    advance(0.6);
    EXPECT_EQ(chosen, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(opened, 2);
}

// Chromium closes its menus itself once it acts on the last press, but lists them a moment longer: an Escape
// sent then reaches the window and stops the page load of the tab the press opened.
TEST_F(MenuDriverTest, MenusThatChromiumClosesAfterTheLastPressGetNoEscape) {
    world().menusCloseAfterPress = 0.1;
    world().opensMenu(anchor, "AXPress", {"Tab groups"});
    world().submenus.insert("Tab groups", {" Work group - Closed"});
    world().submenus.insert(" Work group - Closed", {"Open group", "Delete group"});
    choose({Matcher::loosely({"Tab groups"}), Matcher::group("Work"),
            Matcher::looselyIfAMenuOpens({"Open group"})});
    EXPECT_TRUE(chosen.empty());
    advance(0.15);
    EXPECT_EQ(chosen, std::vector<bool>{true});
    EXPECT_EQ(world().escapePresses, 0);
    EXPECT_EQ(world().escapesIntoWindows, 0);

    // Menus still open once Chromium had its moment are closed with Escape, each into a menu.
    world().menusCloseAfterPress.reset();
    choose({Matcher::loosely({"Tab groups"}), Matcher::group("Work"),
            Matcher::looselyIfAMenuOpens({"Open group"})});
    advance(ChromeMenuDriver::menusClosingWait - 0.1);
    EXPECT_EQ(chosen.size(), 1u);
    advance(0.2 + 3 * ChromeMenuDriver::escapePause);
    EXPECT_EQ(chosen, (std::vector<bool>{true, true}));
    EXPECT_EQ(world().escapePresses, 3);
    EXPECT_EQ(world().escapesIntoWindows, 0);
}

// Each attempt gives the anchor's menu two seconds; a run whose menu never opens is made twice, then fails.
TEST_F(MenuDriverTest, AMenuLaterThanTwoSecondsFailsTheAttempt) {
    world().opensMenu(anchor, "AXPress", {"Tab groups"}, 60);
    choose({Matcher::loosely({"Tab groups"})});
    advance(2.0);
    EXPECT_TRUE(chosen.empty());
    EXPECT_EQ(world().actionsOn(anchor, "AXPress"), 2);
    advance(2.0);
    EXPECT_EQ(chosen, std::vector<bool>{false});
    EXPECT_EQ(log.count("Chrome surface for Tab groups never appeared"), 2);
    EXPECT_EQ(world().escapePresses, 0);
    advance(1);
    EXPECT_EQ(chosen.size(), 1u);
    EXPECT_EQ(world().actionsOn(anchor, "AXPress"), 2);
}

// Chromium takes a menu away when another window comes forward, as one that the window manager brings late
// does: the run is made once more from the anchor, its window brought forward again first. A press that got
// no answer may have been carried out, and is not made again.
TEST_F(MenuDriverTest, ARunWhoseMenuWentAwayIsMadeOnceMoreUnlessAPressMayHaveActed) {
    std::vector<host::AXError> answers; // what each menu's "Close group" answers, in order
    int closed = 0;
    anchor->actions.insert("AXShowMenu", [&] {
        const Node menu = world().openMenu({"Close group"});
        const host::AXError answer = answers.empty() ? host::AXError::success : answers.front();
        if (!answers.empty())
            answers.erase(answers.begin());
        menu->children.first()->actions.insert("AXPress", [&closed, answer] {
            closed += answer == host::AXError::success;
            return answer;
        });
        return host::AXError::success;
    });
    int broughtForward = 0;
    const auto closeGroup = [&] {
        ChromeMenuDriver::choose(
            {Matcher::loosely({"Close group"})}, FakeChromeWorld::element(anchor),
            QStringLiteral("AXShowMenu"), FakeChromeWorld::element(world().app()),
            [this](bool ok) { chosen.push_back(ok); },
            [&](std::function<void()> then) {
                ++broughtForward;
                host::mainQueue().async(then);
            });
        advance(ChromeMenuDriver::menusClosingWait + 2 * ChromeMenuDriver::escapePause);
    };

    answers = {host::AXError::invalidUIElement};
    closeGroup();
    EXPECT_EQ(chosen, std::vector<bool>{true});
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(broughtForward, 2);
    EXPECT_EQ(world().actionsOn(anchor, "AXShowMenu"), 2);
    EXPECT_TRUE(log.contains("Chrome's menu went away under the run: trying once more"));

    // Twice gone: the run fails.
    answers = {host::AXError::invalidUIElement, host::AXError::invalidUIElement};
    closeGroup();
    EXPECT_EQ(chosen, (std::vector<bool>{true, false}));
    EXPECT_EQ(world().actionsOn(anchor, "AXShowMenu"), 4);

    answers = {host::AXError::cannotComplete};
    closeGroup();
    EXPECT_EQ(chosen, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(world().actionsOn(anchor, "AXShowMenu"), 5);
    EXPECT_EQ(broughtForward, 5);
    EXPECT_EQ(closed, 1);
}

TEST_F(MenuDriverTest, WindowsWithoutItemsAndWindowsOpenBeforeAreNoSurface) {
    const Node before = world().openMenu({"Old entry"});
    anchor->actions.insert("AXPress", [&] {
        world().openPlainWindow("AXUnknown"); // a bubble without items
        host::mainQueue().schedule(0.5, [&] { world().openMenu({"Tab groups"}); });
        return host::AXError::success;
    });
    world().escapeClosesMenus = false;
    choose({Matcher::loosely({"Tab groups"})});
    EXPECT_TRUE(chosen.empty());
    advance(0.5 + ChromeMenuDriver::menusClosingWait +
            ChromeMenuDriver::mostEscapes * ChromeMenuDriver::escapePause);
    EXPECT_EQ(chosen, std::vector<bool>{true});
    // What the run opened does not close here: five Escapes at most.
    EXPECT_EQ(world().escapePresses, 5);
    EXPECT_EQ(world().actionsOn(before->children.first(), "AXPress"), 0);
}

TEST_F(MenuDriverTest, ABrowserWindowThatThePressOpenedIsNotEscapedInto) {
    world().opensMenu(anchor, "AXPress", {"New window"});
    world().itemPresses.insert("New window", [&] { world().openWindow("New Tab"); });
    choose({Matcher::loosely({"New window"})});
    advance(ChromeMenuDriver::menusClosingWait + ChromeMenuDriver::escapePause);
    EXPECT_EQ(chosen, std::vector<bool>{true});
    // One Escape closes the menu that stayed open; the new window is the user's and gets none.
    EXPECT_EQ(world().escapePresses, 1);
}

TEST_F(MenuDriverTest, NothingMatchingIsLoggedWithWhatTheMenuOffered) {
    world().opensMenu(anchor, "AXPress", {"New tab", "", "History"});
    choose({Matcher::loosely({"Tab groups"})});
    advance(ChromeMenuDriver::escapePause);
    EXPECT_EQ(chosen, std::vector<bool>{false});
    EXPECT_TRUE(log.contains("nothing matched Tab groups; surface offered: New tab | History"));
    EXPECT_EQ(world().escapePresses, 1);
}

TEST_F(MenuDriverTest, AListNamesTheAnchorWhenTheLastMenuNeverOpens) {
    world().opensMenu(anchor, "AXPress", {"Tab groups"});
    list({Matcher::loosely({"Tab groups"})});
    advance(2.1);
    EXPECT_TRUE(listed.empty()); // made once more
    advance(2.5);
    EXPECT_EQ(listed, std::vector<QStringList>{{}});
    EXPECT_EQ(world().actionsOn(anchor, "AXPress"), 2);
    EXPECT_TRUE(
        log.contains("Chrome opened nothing for the anchor \u2014 it is probably not frontmost, or the "
                     "window raised is not its key window"));
}

// The helper answers its links and clients on the thread that drives the menus: each step of a run, and each
// Escape, is one turn of the main queue, with other work between them.
TEST_F(MenuDriverTest, EachStepAndEachEscapeTakesATurnOfItsOwn) {
    world().opensMenu(anchor, "AXPress", {"New tab", "Tab groups"});
    world().submenus.insert("Tab groups", {"Create new tab group", "Work group - 1 tab"});
    // What the other work sees at each of its turns: the items pressed so far and the Escapes sent.
    std::vector<std::pair<int, int>> seen;
    int unchangedTurns = 0;
    const auto itemsPressed = [&] {
        int pressed = 0;
        for (const auto& entry : world().performed)
            pressed += entry.node != anchor && entry.action == "AXPress";
        return pressed;
    };
    std::function<void()> otherWork = [&] {
        const std::pair<int, int> now(itemsPressed(), world().escapePresses);
        unchangedTurns = !seen.empty() && seen.back() == now ? unchangedTurns + 1 : 0;
        seen.push_back(now);
        if (!listed.empty())
            return;
        // Where the run has long taken no step, it waits for the clock (an Escape's pause), and so does the
        // other work.
        if (unchangedTurns < 20)
            host::mainQueue().async(otherWork);
        else
            host::mainQueue().schedule(0.01, otherWork);
    };
    list({Matcher::loosely({"Tab groups"})});
    host::mainQueue().async(otherWork);
    for (int step = 0; step < 100 && listed.empty(); ++step)
        advance(0.05);
    ASSERT_EQ(listed, (std::vector<QStringList>{{"Create new tab group", "Work group - 1 tab"}}));
    EXPECT_EQ(world().escapePresses, 2);
    const auto sawBetween = [&](std::pair<int, int> state) {
        return std::find(seen.begin(), seen.end(), state) != seen.end();
    };
    EXPECT_TRUE(sawBetween({0, 0})); // the anchor pressed, its menu not yet read
    EXPECT_TRUE(sawBetween({1, 0})); // "Tab groups" pressed, its menu not yet read
    EXPECT_TRUE(sawBetween({1, 1})); // between the two Escapes
}

// The run waits longer for Chrome than the tracker's reads do, for as long as its menus are open: the
// time-out Chrome's process had before is set again once the run is over, before its caller hears of it,
// whether the run succeeded, failed after its attempts, or listed.
TEST_F(MenuDriverTest, TheRunsMessagingTimeoutHoldsOnlyUntilTheRunIsOver) {
    const double trackers = 0.5;
    world().setMessagingTimeout(FakeChromeWorld::element(world().app()), trackers);
    std::vector<double> heardWith;
    const auto hear = [&] { heardWith.push_back(world().messagingTimeout({})); };
    world().opensMenu(anchor, "AXPress", {"Tab groups"});
    world().submenus.insert("Tab groups", {"Work group - 1 tab"});
    const auto anchorElement = FakeChromeWorld::element(anchor);
    const auto app = FakeChromeWorld::element(world().app());
    ChromeMenuDriver::choose({Matcher::loosely({"Tab groups"}), Matcher::group("Work")}, anchorElement,
                             QStringLiteral("AXPress"), app, [&](bool) { hear(); });
    settle();
    EXPECT_EQ(world().messagingTimeout({}), ChromeMenuDriver::messagingTimeout);
    ChromeMenuDriver::list({Matcher::loosely({"Tab groups"})}, anchorElement, QStringLiteral("AXPress"), app,
                           [&](QStringList) { hear(); });
    ChromeMenuDriver::choose({Matcher::loosely({"Tab groups"}), Matcher::group("Home")}, anchorElement,
                             QStringLiteral("AXPress"), app, [&](bool) { hear(); });
    advance(5);
    EXPECT_EQ(heardWith, (std::vector<double>{trackers, trackers, trackers}));
    EXPECT_EQ(world().messagingTimeout({}), trackers);

    // A run made once more, whose menu never opened, gives back what Chrome had before the run.
    world().opensMenu(anchor, "AXPress", {"Tab groups"}, 60);
    ChromeMenuDriver::choose({Matcher::loosely({"Tab groups"})}, anchorElement, QStringLiteral("AXPress"),
                             app, [&](bool) { hear(); });
    advance(2 * ChromeMenuDriver::surfaceWait + 1);
    EXPECT_EQ(heardWith, (std::vector<double>{trackers, trackers, trackers, trackers}));
    EXPECT_EQ(world().messagingTimeout({}), trackers);
}

TEST_F(MenuDriverTest, RunsTakeTurns) {
    world().opensMenu(anchor, "AXPress", {"Tab groups"}, 0.2);
    choose({Matcher::loosely({"Tab groups"})});
    list({Matcher::loosely({"Tab groups"})});
    settle();
    // The second run's anchor is pressed only once the first has finished.
    EXPECT_EQ(world().actionsOn(anchor, "AXPress"), 1);
    advance(0.25 + ChromeMenuDriver::menusClosingWait);
    // The first run closes its menu with Escape and gives it its pause before it finishes and the next
    // begins.
    EXPECT_TRUE(chosen.empty());
    EXPECT_EQ(world().escapePresses, 1);
    advance(ChromeMenuDriver::escapePause);
    EXPECT_EQ(chosen, std::vector<bool>{true});
    EXPECT_EQ(world().actionsOn(anchor, "AXPress"), 2);
    advance(6);
    EXPECT_EQ(listed.size(), 1u);
}

TEST(MenuMatchers, GroupAndLooseMatching) {
    test::ChromeWorldScope host;
    host.world().launchChrome();
    const Node menu = host.world().openMenu(
        {"Work - Home group - 2 tabs", "   Work group - 1 tab", "work", "Workshop", "Close group"});
    const host::AXElement surface = FakeChromeWorld::element(menu);
    const auto titleOf = [](const std::optional<host::AXElement>& element) {
        return element ? FakeChromeWorld::nodeOf(*element)->title.value_or(QString())
                       : QStringLiteral("none");
    };
    EXPECT_EQ(titleOf(ChromeMenuDriver::control(Matcher::group("Work"), surface)), "   Work group - 1 tab");
    EXPECT_EQ(titleOf(ChromeMenuDriver::control(Matcher::group("Workshop"), surface)), "Workshop");
    EXPECT_EQ(titleOf(ChromeMenuDriver::control(Matcher::group("Wor"), surface)), "none");
    EXPECT_EQ(titleOf(ChromeMenuDriver::control(Matcher::group(""), surface)), "none");
    EXPECT_EQ(titleOf(ChromeMenuDriver::control(Matcher::group("WORK"), surface)), "none");
    // An earlier title wins even when a later one's item comes first.
    EXPECT_EQ(titleOf(ChromeMenuDriver::control(Matcher::loosely({"close GROUP", "work"}), surface)),
              "Close group");
    // A control without a title is matched by its description.
    menu->add(makeNode("AXButton", QStringLiteral(""), QStringLiteral("Move group to new window")));
    EXPECT_EQ(FakeChromeWorld::nodeOf(*ChromeMenuDriver::control(Matcher::loosely({"move group"}), surface))
                  ->description,
              QStringLiteral("Move group to new window"));
}

} // namespace
