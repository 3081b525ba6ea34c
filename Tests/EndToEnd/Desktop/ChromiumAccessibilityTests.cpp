// Chromium's windows through the host's accessibility service, window list and keys, on a private desktop.
#include "CorvaneCore/ProxyApps/ChromeProfiles.h"
#include "CorvaneHelper/WindowTracking/AX.h"
#include "CorvaneHelper/WindowTracking/ProfileClassifier.h"
#include "CorvaneHelper/WindowTracking/WindowActions.h"
#include "CorvaneHost/Accessibility.h"
#include "CorvaneHost/Linux/Accessibility/AtspiAccessibility.h"
#include "CorvaneHost/Linux/Accessibility/AtspiReadAhead.h"
#include "CorvaneHost/Linux/X11/X11Activation.h"
#include "CorvaneHost/Services.h"
#include "CorvaneHost/WindowList.h"
#include "CorvaneHost/Workspace.h"
#include "Support/BusRequests.h"
#include "Support/ChromiumSession.h"
#include "Support/DesktopSession.h"
#include "Support/Eventually.h"
#include "Support/LogCapture.h"
#include "Support/WindowDriver.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <atspi/atspi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <deque>
#include <functional>
#include <optional>
#include <thread>

namespace {

using host::AXElement;
using host::AXError;
using host::AXValue;

// An observer polls a program's windows every 6 s where the window server tells of their changes: what it
// must not report is looked for that long and a little more.
constexpr double observerPoll = 7;

std::optional<QString> string(const AXElement& element, const QString& attribute) {
    AXValue value;
    if (host::accessibility().copyAttributeValue(element, attribute, value) != AXError::success)
        return std::nullopt;
    if (const auto* text = std::get_if<QString>(&value))
        return *text;
    return std::nullopt;
}

std::optional<bool> boolean(const AXElement& element, const QString& attribute) {
    AXValue value;
    if (host::accessibility().copyAttributeValue(element, attribute, value) != AXError::success)
        return std::nullopt;
    if (const auto* flag = std::get_if<bool>(&value))
        return *flag;
    return std::nullopt;
}

QList<AXElement> elements(const AXElement& element, const QString& attribute) {
    AXValue value;
    if (host::accessibility().copyAttributeValue(element, attribute, value) != AXError::success)
        return {};
    if (const auto* list = std::get_if<QList<AXElement>>(&value))
        return *list;
    return {};
}

QStringList classes(const AXElement& element) {
    AXValue value;
    if (host::accessibility().copyAttributeValue(element, QStringLiteral("AXDOMClassList"), value) !=
        AXError::success)
        return {};
    if (const auto* list = std::get_if<QStringList>(&value))
        return *list;
    return {};
}

// The first descendant within `maxDepth` that passes `test`, breadth first.
template <typename Test> AXElement find(const AXElement& root, int maxDepth, Test test) {
    std::deque<std::pair<AXElement, int>> queue{{root, 0}};
    while (!queue.empty()) {
        auto [element, depth] = queue.front();
        queue.pop_front();
        if (test(element))
            return element;
        if (depth < maxDepth)
            for (const AXElement& child : elements(element, QStringLiteral("AXChildren")))
                queue.emplace_back(child, depth + 1);
    }
    return {};
}

QList<AXElement> standardWindows(const AXElement& application) {
    QList<AXElement> result;
    for (const AXElement& window : elements(application, QStringLiteral("AXWindows")))
        if (string(window, QStringLiteral("AXSubrole")) == QStringLiteral("AXStandardWindow"))
            result.append(window);
    return result;
}

AXElement windowOfProfile(const AXElement& application, const QString& profile) {
    for (const AXElement& window : standardWindows(application))
        if (string(window, QStringLiteral("AXTitle"))
                .value_or(QString())
                .endsWith(QStringLiteral(" - Chromium - ") + profile))
            return window;
    return {};
}

// Records the notifications an observer delivers.
struct Received {
    std::vector<std::pair<AXElement, QString>> notifications;
    bool contains(const QString& name, const AXElement& element = {}) const {
        for (const auto& [subject, notification] : notifications)
            if (notification == name && (element.isNull() || subject == element))
                return true;
        return false;
    }
};

class ChromiumAccessibilityTests : public testing::Test {
protected:
    static void SetUpTestSuite() {
        session = new test::DesktopSession;
        if (!session->start())
            return;
        // The services must see the session's buses and display, so they are made after it started.
        host::replaceService(host::services().accessibility, {});
        host::replaceService(host::services().windowList, {});
        session->openWindow(QStringLiteral("Work"));
        application = host::accessibility().createApplication(session->chromiumPid());
        host::accessibility().setMessagingTimeout(application, 2.0);
        // Ready once the window shows its page (its title is "Untitled" before), so that the first test,
        // whichever it is, does not read the window while the page loads.
        test::DesktopSession::waitUntil(
            [] {
                return string(windowOfProfile(application, QStringLiteral("Work")), QStringLiteral("AXTitle"))
                    .value_or(QString())
                    .startsWith(QStringLiteral("about:blank"));
            },
            30);
    }
    static void TearDownTestSuite() {
        application = {};
        host::replaceService(host::services().accessibility, {});
        delete session;
        session = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(session->failure().isEmpty()) << session->failure().toStdString();
        ASSERT_FALSE(windowOfProfile(application, QStringLiteral("Work")).isNull())
            << "Chromium published no window of the profile Work";
    }
    // Back to the one window of Work that the suite started with, for the next test.
    void TearDown() override {
        const AXElement kept = windowOfProfile(application, QStringLiteral("Work"));
        for (const AXElement& window : standardWindows(application))
            if (window != kept)
                test::pressCloseButton(window);
        EXPECT_TRUE(
            test::DesktopSession::waitUntil([] { return standardWindows(application).size() == 1; }, 20))
            << standardWindows(application).size() << " windows stay open";
    }

    // Starts one of the test programs built beside this one as a Qt program of the session's desktop, on its
    // accessibility bus.
    static void startQtProgram(QProcess& program, const QString& name, const QStringList& arguments) {
        QProcessEnvironment environment = session->programEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(CORVANE_BUILD_DIR "/Tests/") + name, arguments);
    }

    // A test program started by startQtProgram, ended (by its own pid) with the test.
    struct QtProgram {
        QProcess process;
        QtProgram(const QString& name, const QStringList& arguments) {
            startQtProgram(process, name, arguments);
        }
        ~QtProgram() {
            process.kill();
            process.waitForFinished(5000);
        }
    };

    // The window titled `title` of a program started by startQtProgram; null where none shows on the bus.
    static AXElement qtProgramWindow(const QProcess& program, const QString& title) {
        const AXElement application = host::accessibility().createApplication(qint32(program.processId()));
        AXElement window;
        test::DesktopSession::waitUntil(
            [&] {
                for (const AXElement& shown : elements(application, QStringLiteral("AXWindows")))
                    if (string(shown, QStringLiteral("AXTitle")) == title)
                        window = shown;
                return !window.isNull();
            },
            20);
        return window;
    }

    // A window of `profile`, opened when there is none.
    static AXElement ensureWindow(const QString& profile) {
        if (AXElement window = windowOfProfile(application, profile); !window.isNull())
            return window;
        session->openWindow(profile);
        AXElement window;
        test::DesktopSession::waitUntil(
            [&] { return !(window = windowOfProfile(application, profile)).isNull(); }, 20);
        return window;
    }
    // Closes the profile's window, if it has one, by its close button; false when it stays.
    static bool closeWindow(const QString& profile) {
        const AXElement window = windowOfProfile(application, profile);
        if (window.isNull())
            return true;
        AXValue button;
        if (host::accessibility().copyAttributeValue(window, QStringLiteral("AXCloseButton"), button) !=
                AXError::success ||
            !std::holds_alternative<AXElement>(button) ||
            host::accessibility().performAction(std::get<AXElement>(button), QStringLiteral("AXPress")) !=
                AXError::success)
            return false;
        return test::DesktopSession::waitUntil([&] { return windowOfProfile(application, profile).isNull(); },
                                               20);
    }
    static std::optional<AXElement> focusedWindow() {
        AXValue value;
        if (host::accessibility().copyAttributeValue(application, QStringLiteral("AXFocusedWindow"), value) !=
            AXError::success)
            return std::nullopt;
        if (const auto* window = std::get_if<AXElement>(&value))
            return *window;
        return std::nullopt;
    }

    // Work's window behind Home's, and the window manager that brings them forward.
    struct HomeInFront {
        AXElement work;
        AXElement home;
        quint32 homeWindow = 0; // its X window
        pid_t windowManager = 0;
    };
    // Fails the test when either window or the window manager is missing, or Home's window is not in front.
    static void bringHomeInFront(HomeInFront& windows) {
        windows.work = ensureWindow(QStringLiteral("Work"));
        windows.home = ensureWindow(QStringLiteral("Home"));
        ASSERT_FALSE(windows.home.isNull());
        // Chromium may say Home has the focus before the window manager names it the active window: both
        // must. Home's X window is read once its page has loaded: while it loads, it may be taken for Work's.
        ASSERT_TRUE(test::DesktopSession::waitUntil(
            [&] {
                AXValue number;
                if (!string(windows.home, QStringLiteral("AXTitle"))
                         .value_or(QString())
                         .startsWith(QStringLiteral("about:blank")) ||
                    host::accessibility().copyAttributeValue(windows.home, QStringLiteral("AXWindowNumber"),
                                                             number) != AXError::success ||
                    !std::holds_alternative<double>(number))
                    return false;
                windows.homeWindow = quint32(std::get<double>(number));
                const auto active = host::activeClientWindow();
                return focusedWindow() == windows.home && active && active->id == windows.homeWindow;
            },
            10));
        windows.windowManager = session->windowManagerPid();
        ASSERT_GT(windows.windowManager, 0);
    }

    static inline test::DesktopSession* session = nullptr;
    static inline AXElement application;
};

TEST_F(ChromiumAccessibilityTests, ApplicationElementListsItsBrowserWindows) {
    EXPECT_EQ(string(application, QStringLiteral("AXRole")), QStringLiteral("AXApplication"));
    const AXElement window = windowOfProfile(application, QStringLiteral("Work"));
    EXPECT_EQ(string(window, QStringLiteral("AXRole")), QStringLiteral("AXWindow"));
    qint32 owner = 0;
    EXPECT_EQ(host::accessibility().pid(window, owner), AXError::success);
    EXPECT_EQ(owner, session->chromiumPid());
    // Two reads of the same window give equal elements with equal hashes.
    const AXElement again = windowOfProfile(application, QStringLiteral("Work"));
    EXPECT_EQ(window, again);
    EXPECT_EQ(window.hash(), again.hash());
    EXPECT_EQ(host::accessibility().createApplication(session->chromiumPid()), application);
}

// A program's root on the bus is looked up once; a program that joins the bus again under the same pid (here
// by replacing itself) is still found.
TEST_F(ChromiumAccessibilityTests, AProgramThatJoinsTheBusAgainUnderItsPidIsFoundAgain) {
    const QTemporaryDir folder;
    const QString trigger = folder.filePath(QStringLiteral("replace"));
    QProcess program;
    startQtProgram(program, QStringLiteral("ReplacingWindow"),
                   {QStringLiteral("Before"), trigger, QStringLiteral("After")});
    ASSERT_TRUE(program.waitForStarted(5000)) << program.errorString().toStdString();
    const AXElement replacing = host::accessibility().createApplication(qint32(program.processId()));
    const auto titles = [&] {
        QStringList shown;
        for (const AXElement& window : elements(replacing, QStringLiteral("AXWindows")))
            shown.append(string(window, QStringLiteral("AXTitle")).value_or(QString()));
        return shown;
    };
    const bool before =
        test::DesktopSession::waitUntil([&] { return titles().contains(QStringLiteral("Before")); }, 20);
    QFile(trigger).open(QIODevice::WriteOnly);
    const bool after = before && test::DesktopSession::waitUntil(
                                     [&] { return titles().contains(QStringLiteral("After")); }, 20);
    const QStringList last = titles();
    program.kill();
    program.waitForFinished(5000);
    EXPECT_TRUE(before) << "the program's window never showed on the bus";
    EXPECT_TRUE(after) << "after joining again: " << last.join(QStringLiteral(", ")).toStdString();
}

TEST_F(ChromiumAccessibilityTests, ClassifierInputsOfAWindow) {
    const AXElement window = windowOfProfile(application, QStringLiteral("Work"));
    const AXElement toolbar = find(window, 10, [](const AXElement& element) {
        return string(element, QStringLiteral("AXRole")) == QStringLiteral("AXToolbar");
    });
    ASSERT_FALSE(toolbar.isNull());
    const AXElement avatar = find(toolbar, 3, [](const AXElement& element) {
        const auto role = string(element, QStringLiteral("AXRole"));
        return (role == QStringLiteral("AXButton") || role == QStringLiteral("AXPopUpButton")) &&
               string(element, QStringLiteral("AXDescription")) == QStringLiteral("Work");
    });
    ASSERT_FALSE(avatar.isNull());
    EXPECT_TRUE(classes(avatar).contains(QStringLiteral("AvatarToolbarButton")));

    const AXElement tabStrip = find(window, 10, [](const AXElement& element) {
        return string(element, QStringLiteral("AXRole")) == QStringLiteral("AXTabGroup") &&
               classes(element).contains(QStringLiteral("TabContainerImpl"));
    });
    ASSERT_FALSE(tabStrip.isNull());
    int tabs = 0;
    for (const AXElement& child : elements(tabStrip, QStringLiteral("AXChildren")))
        tabs += classes(child).contains(QStringLiteral("Tab"));
    EXPECT_EQ(tabs, 1);
}

// The helper classifies every window it sees. Once a window showed the ways down to its toolbar and tab
// strip, the next is read along both at once, a level a round trip, with the states of each level's children
// and the element the way takes next asked together.
TEST_F(ChromiumAccessibilityTests, AWindowIsClassifiedInAFewRoundTripsOnceAnotherShowedTheWay) {
    const AXElement work = ensureWindow(QStringLiteral("Work"));
    const AXElement home = ensureWindow(QStringLiteral("Home"));
    ASSERT_FALSE(work.isNull());
    ASSERT_FALSE(home.isNull());
    const std::vector<ChromeProfile> profiles = ChromeProfiles::load();
    const auto directoryOf = [&profiles](const QString& name) {
        for (const ChromeProfile& profile : profiles)
            if (profile.name == name)
                return std::optional<QString>(profile.directory);
        return std::optional<QString>();
    };
    const ProfileClassifier classifier{profiles};
    EXPECT_EQ(classifier.classify(work, std::nullopt, std::nullopt).profileDirectory,
              directoryOf(QStringLiteral("Work")));

    QCoreApplication::processEvents(); // the next pass starts from Chromium
    Classification classified;
    const int trips =
        test::roundTripsWhile([&] { classified = classifier.classify(home, std::nullopt, std::nullopt); });
    EXPECT_EQ(classified.profileDirectory, directoryOf(QStringLiteral("Home")));
    EXPECT_EQ(classified.kind, WindowKind::browser);
    EXPECT_LE(trips, 14); // 22 when each search read its own way, level by level
}

// A window just shown lists every view anew, and Chromium, busy building it, answers each request late: the
// walk down the ways another window showed asks each level's parent at once which of its children are shown,
// not each child.
TEST_F(ChromiumAccessibilityTests, AWindowJustShownIsAskedWhichChildrenAreShownAParentAtOnce) {
    const AXElement work = ensureWindow(QStringLiteral("Work"));
    ASSERT_FALSE(work.isNull());
    ASSERT_TRUE(closeWindow(QStringLiteral("Home")));
    const std::vector<ChromeProfile> profiles = ChromeProfiles::load();
    const ProfileClassifier classifier{profiles};
    ASSERT_TRUE(classifier.classify(work, std::nullopt, std::nullopt).profileDirectory.has_value());

    ASSERT_TRUE(session->openWindow(QStringLiteral("Home")));
    AXElement home;
    ASSERT_TRUE(test::DesktopSession::waitUntil(
        [&] { return !(home = windowOfProfile(application, QStringLiteral("Home"))).isNull(); }, 20));
    QCoreApplication::processEvents();
    Classification classified;
    const int states = test::requestsWhile(
        "GetState", [&] { classified = classifier.classify(home, std::nullopt, std::nullopt); });
    EXPECT_TRUE(classified.profileDirectory.has_value());
    EXPECT_EQ(classified.kind, WindowKind::browser);
    EXPECT_LE(states, 8); // 46 when each child was asked
    EXPECT_TRUE(closeWindow(QStringLiteral("Home")));
}

// The helper classifies a window again while it could not tell it yet (Chromium still building it). Once the
// window's ways down were walked, they lead to the same views as long as it lives, so those are asked for at
// once with its root, not a level a round trip; what Chromium answers from the root down still decides.
TEST_F(ChromiumAccessibilityTests, AWindowClassifiedBeforeIsReadDownItsWaysAtOnce) {
    const AXElement work = ensureWindow(QStringLiteral("Work"));
    ASSERT_FALSE(work.isNull());
    const ProfileClassifier classifier{ChromeProfiles::load()};
    const Classification first = classifier.classify(work, std::nullopt, std::nullopt); // searched
    ASSERT_TRUE(first.profileDirectory.has_value());
    QCoreApplication::processEvents();
    classifier.classify(work, std::nullopt, std::nullopt); // walked down the ways the search found

    for (int pass = 0; pass < 3; ++pass) {
        QCoreApplication::processEvents(); // the next pass starts from Chromium
        Classification again;
        const int trips =
            test::roundTripsWhile([&] { again = classifier.classify(work, std::nullopt, std::nullopt); });
        EXPECT_EQ(again.profileDirectory, first.profileDirectory);
        EXPECT_EQ(again.kind, WindowKind::browser);
        EXPECT_LE(trips, 3) << "pass " << pass; // 8 when the ways were read a level a round trip
    }
}

// Where a window's tree changed since its ways down were walked, what the program answers now decides, not
// what those ways led to before: here the tab bar a way led to is taken away from the window, and the window
// is classified as having none.
TEST_F(ChromiumAccessibilityTests, AWayDownThatNoLongerLeadsWhereItDidIsNotTakenAsBefore) {
    const QTemporaryDir folder;
    const QString trigger = folder.filePath(QStringLiteral("rebuild"));
    QtProgram program(QStringLiteral("RebuildingWindow"), {QStringLiteral("Rebuilding"), trigger});
    ASSERT_TRUE(program.process.waitForStarted(5000)) << program.process.errorString().toStdString();
    const AXElement window = qtProgramWindow(program.process, QStringLiteral("Rebuilding"));
    ASSERT_FALSE(window.isNull()) << "the program's window never showed on the bus";
    const ProfileClassifier classifier{std::vector<ChromeProfile>{}};
    const auto kind = [&] {
        QCoreApplication::processEvents(); // each pass starts from the program
        return classifier.classify(window, std::nullopt, std::nullopt).kind;
    };
    // Searched, then walked down the ways the search found, then read down them at once.
    for (int pass = 0; pass < 3; ++pass)
        ASSERT_EQ(kind(), WindowKind::browser) << "pass " << pass;

    QFile(trigger).open(QIODevice::WriteOnly);
    EXPECT_TRUE(test::DesktopSession::waitUntil([&] { return kind() == WindowKind::app; }, 10))
        << "the tab bar taken away was still found";
    EXPECT_EQ(kind(), WindowKind::app);
}

// A view's class never changes: once a window has been classified, the next pass asks for object attributes
// only where it needs more than the class (whether a button opens a menu), not of every view it passes.
TEST_F(ChromiumAccessibilityTests, AWindowClassifiedBeforeIsNotAskedForTheClassesOfItsViewsAgain) {
    const AXElement work = ensureWindow(QStringLiteral("Work"));
    ASSERT_FALSE(work.isNull());
    const ProfileClassifier classifier{ChromeProfiles::load()};
    const std::optional<QString> first =
        classifier.classify(work, std::nullopt, std::nullopt).profileDirectory;
    ASSERT_TRUE(first.has_value());

    QCoreApplication::processEvents(); // the next pass starts from Chromium
    std::optional<QString> again;
    const int attributeRequests = test::requestsWhile("GetAttributes", [&] {
        again = classifier.classify(work, std::nullopt, std::nullopt).profileDirectory;
    });
    EXPECT_EQ(again, first);
    EXPECT_LE(attributeRequests, 7); // 14 when every view on the way was asked again
}

// Whether a button opens a menu is read every pass, but a button that opens nothing of its own says so in the
// states a search asks anyway: a search of the toolbar asks only the buttons that open something for their
// attributes, and still tells both kinds apart.
TEST_F(ChromiumAccessibilityTests, ASearchAsksOnlyButtonsThatOpenSomethingWhetherTheyOpenAMenu) {
    const AXElement window = ensureWindow(QStringLiteral("Work"));
    ASSERT_FALSE(window.isNull());
    const auto isToolbar = [](const AXElement&, const QString& role) { return role == "AXToolbar"; };
    const auto buttonRoles = [&] {
        QMap<QString, QString> roles; // by view class
        const auto toolbar = AX::findDescendant(window, 10, 2000, AX::skipRoles(), isToolbar);
        if (toolbar)
            for (const AXElement& item : AX::children(*toolbar))
                if (const QStringList itemClasses = classes(item); !itemClasses.isEmpty())
                    roles.insert(itemClasses.first(), string(item, QStringLiteral("AXRole")).value_or(""));
        return roles;
    };
    const QMap<QString, QString> first = buttonRoles(); // every view's class is known from here on

    QCoreApplication::processEvents(); // the next pass starts from Chromium
    QMap<QString, QString> again;
    const int attributeRequests = test::requestsWhile("GetAttributes", [&] { again = buttonRoles(); });
    EXPECT_EQ(again, first);
    EXPECT_EQ(again.value(QStringLiteral("ReloadButton")), QStringLiteral("AXButton"));
    EXPECT_EQ(again.value(QStringLiteral("AvatarToolbarButton")), QStringLiteral("AXPopUpButton"));
    EXPECT_EQ(again.value(QStringLiteral("BrowserAppMenuButton")), QStringLiteral("AXPopUpButton"));
    // 13 when every button was asked; 8 when every view on the way to the saved-groups bar was, each pass.
    EXPECT_LE(attributeRequests, 7) << "asked " << attributeRequests;
}

// Chromium hides its bookmarks bar on ordinary pages, and with it the bar of the saved tab groups: that bar
// is listed all the same, the bookmarks bar's other hidden buttons are not.
TEST_F(ChromiumAccessibilityTests, TheHiddenSavedGroupsBarIsListedButNoOtherHiddenElement) {
    const AXElement window = windowOfProfile(application, QStringLiteral("Work"));
    const AXElement bookmarks = find(window, 10, [](const AXElement& element) {
        return classes(element).contains(QStringLiteral("BookmarkBarView"));
    });
    ASSERT_FALSE(bookmarks.isNull());
    QStringList listed;
    for (const AXElement& child : elements(bookmarks, QStringLiteral("AXChildren")))
        listed.append(classes(child));
    EXPECT_EQ(listed, QStringList{QStringLiteral("SavedTabGroupBar")});
}

// Reading a list of children must not ask each hidden child for its class (a round trip each): the browser
// view's hidden panels are looked past by the view's own class, read once.
TEST_F(ChromiumAccessibilityTests, ListingChildrenAsksNoHiddenChildForItsClass) {
    const AXElement window = windowOfProfile(application, QStringLiteral("Work"));
    const AXElement view = find(window, 10, [](const AXElement& element) {
        return classes(element).contains(QStringLiteral("BrowserView"));
    });
    ASSERT_FALSE(view.isNull());
    host::AtspiAccessibility::setReadsAhead(false);
    QList<AXElement> listed;
    const int asked =
        test::requestsWhile("GetAttributes", [&] { listed = elements(view, QStringLiteral("AXChildren")); });
    host::AtspiAccessibility::setReadsAhead(true);
    EXPECT_GT(listed.size(), 2);
    EXPECT_LE(asked, 1);
}

// The requests that ask whether elements are shown while `work` runs: of an element (its states), or of a
// parent (which of its children have a state).
int stateRequestsWhile(const std::function<void()>& work) {
    return test::requestsWhile({"GetState", "GetMatches"}, work);
}

// A search tests every element of a level before it reads the children of any: where it ends at a level, as
// the search before it did, no element of the next is asked whether it is shown. The children of a parent are
// asked of the parent at once: one request, or two where buttons among them are asked whether they open a
// menu, not one a child.
TEST_F(ChromiumAccessibilityTests, ASearchThatEndsAtALevelAsksNothingOfTheNextLevel) {
    const AXElement window = ensureWindow(QStringLiteral("Work"));
    ASSERT_FALSE(window.isNull());
    const auto searchForTheToolbar = [&] {
        return AX::findDescendant(window, 10, 2000, AX::skipRoles(),
                                  [](const AXElement&, const QString& role) { return role == "AXToolbar"; });
    };
    QCoreApplication::processEvents();
    searchForTheToolbar();             // the way down ends at the toolbar from here on
    QCoreApplication::processEvents(); // the search starts from Chromium
    std::optional<AXElement> toolbar;
    const int askedBySearch = stateRequestsWhile([&] { toolbar = searchForTheToolbar(); });
    ASSERT_TRUE(toolbar.has_value());
    EXPECT_GT(askedBySearch, 0);
    // Its buttons, below the level where the search ended, are asked only by a read that lists them.
    const int askedAfter = stateRequestsWhile([&] { host::accessibility().prefetch({*toolbar}); });
    EXPECT_GE(askedAfter, 1);
    EXPECT_LE(askedAfter, 2);
    EXPECT_GE(AX::children(*toolbar).size(), 4);

    // Where a read asks only a few of many children (the group poll asks a strip's headers, not its tabs),
    // each of them is asked: the parent would work out every child's states, and name every one shown.
    const QStringList fewClasses{QStringLiteral("AvatarToolbarButton"), QStringLiteral("ReloadButton"),
                                 QStringLiteral("BrowserAppMenuButton")};
    const auto askedOfFew = [&](const char* member) {
        QCoreApplication::processEvents(); // a pass of its own
        return test::requestsWhile(
            member, [&] { host::accessibility().prefetchWithChildren({*toolbar}, fewClasses); });
    };
    askedOfFew("GetAttributes"); // the children's classes, learnt once
    EXPECT_EQ(askedOfFew("GetMatches"), 0);
    EXPECT_EQ(askedOfFew("GetState"), 3);
}

// A search that knows a window's views from an earlier pass asks each element it goes below which of its
// children are shown, and takes those as its children: no element is asked for all its children, hidden ones
// included, nor each child whether it is shown, but on the way to the saved-groups bar (which lists a hidden
// child) and where an element listed none before (a leaf's empty list costs less).
TEST_F(ChromiumAccessibilityTests, ASearchListsWhatItGoesBelowByTheChildrenShown) {
    const AXElement window = ensureWindow(QStringLiteral("Work"));
    ASSERT_FALSE(window.isNull());
    const auto searchForTheStrip = [&] {
        return AX::findDescendant(window, 10, 2000, AX::skipRoles(),
                                  [](const AXElement& element, const QString& role) {
                                      return role == QLatin1String("AXTabGroup") &&
                                             classes(element).contains(QStringLiteral("TabContainerImpl"));
                                  });
    };
    ASSERT_TRUE(searchForTheStrip().has_value()); // the views' classes are known from here on
    QCoreApplication::processEvents();            // the next pass starts from Chromium
    std::optional<AXElement> strip;
    const int wholeLists =
        test::requestsWhile({"GetChildren", "GetState"}, [&] { strip = searchForTheStrip(); });
    EXPECT_TRUE(strip.has_value());
    EXPECT_LE(wholeLists, 20); // 43 when every element of a level was asked for all its children
    QCoreApplication::processEvents();
    const int requests = test::requestsWhile([&] { strip = searchForTheStrip(); });
    EXPECT_TRUE(strip.has_value());
    EXPECT_LE(requests, 45); // 67 when every element of a level was asked for all its children

    // The way it went is the way the next search goes: what it listed below each element is asked with that
    // element's own children, every level of it in the same round trip.
    QCoreApplication::processEvents();
    const int trips = test::roundTripsWhile([&] { strip = searchForTheStrip(); });
    EXPECT_TRUE(strip.has_value());
    EXPECT_LE(trips, 7); // 14 when each level took a round trip of its own
}

// A search that ends at an element leaves its children for later: listing them asks which are shown as the
// search's next step would, all at once, not child by child.
TEST_F(ChromiumAccessibilityTests, ListingTheChildrenOfWhatASearchFoundAsksThemAtOnce) {
    const AXElement window = ensureWindow(QStringLiteral("Work"));
    ASSERT_FALSE(window.isNull());
    QCoreApplication::processEvents(); // the search starts from Chromium
    const auto toolbar =
        AX::findDescendant(window, 10, 2000, AX::skipRoles(),
                           [](const AXElement&, const QString& role) { return role == "AXToolbar"; });
    ASSERT_TRUE(toolbar.has_value());
    QList<AXElement> items;
    const int trips = test::roundTripsWhile([&] { items = AX::children(*toolbar); });
    EXPECT_GE(items.size(), 4);
    EXPECT_LE(trips, 1); // 15 when each child was asked on its own whether it is shown
}

// A list of the children shown leaves the hidden ones out, and an event that comes in may tell of one that
// shows now: it names that child, which no list holds. Such lists are asked again after any event of the
// pass.
TEST_F(ChromiumAccessibilityTests, AListOfTheChildrenShownIsAskedAgainAfterAnEvent) {
    const AXElement window = ensureWindow(QStringLiteral("Work"));
    ASSERT_FALSE(window.isNull());
    const auto toolbar =
        AX::findDescendant(window, 10, 2000, AX::skipRoles(),
                           [](const AXElement&, const QString& role) { return role == "AXToolbar"; });
    ASSERT_TRUE(toolbar.has_value());
    QCoreApplication::processEvents(); // a pass of its own, where the toolbar's class is known
    QList<AXElement> listed;
    const auto listRequests = [&] {
        return test::requestsWhile({"GetChildren", "GetMatches"}, [&] {
            host::accessibility().prefetchOwn({*toolbar}, false);
            host::accessibility().prefetch({*toolbar});
            listed = AX::children(*toolbar);
        });
    };
    EXPECT_GE(listRequests(), 1);
    const QList<AXElement> first = listed;
    EXPECT_GE(first.size(), 4);
    EXPECT_EQ(listRequests(), 0); // kept for the rest of the pass

    // An event of the pass, as the service hands it on: whichever element it names.
    AtspiAccessible* desktop = atspi_get_desktop(0);
    host::AtspiReadAhead::shared().invalidate(desktop);
    g_object_unref(desktop);
    EXPECT_GE(listRequests(), 1);
    EXPECT_EQ(listed, first);
}

// The accessibility requests that pass through the accessibility bus's daemon while `work` runs, as a monitor
// of the bus sees them.
int requestsThroughTheBus(const std::function<void()>& work) {
    const QDBusMessage address = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    QProcess monitor;
    monitor.start(QStringLiteral("dbus-monitor"),
                  {QStringLiteral("--address"), address.arguments().value(0).toString(),
                   QStringLiteral("type='method_call',interface='org.a11y.atspi.Accessible'")});
    // The monitor is in place once it tells of losing its own name (which it does on becoming a monitor).
    QByteArray seen;
    EXPECT_TRUE(test::DesktopSession::waitUntil(
        [&] {
            monitor.waitForReadyRead(50);
            seen += monitor.readAllStandardOutput();
            return seen.contains("NameLost");
        },
        10));
    seen.clear();
    work();
    test::DesktopSession::waitUntil([] { return false; }, 0.3); // what was sent reaches the monitor
    seen += monitor.readAllStandardOutput();
    monitor.kill();
    monitor.waitForFinished(2000);
    return int(seen.count("interface=org.a11y.atspi.Accessible"));
}

// Chromium offers a connection of its own, which libatspi uses: the host's own requests (a whole list of
// children, a level read ahead) take it too rather than two hops through the bus's daemon.
TEST_F(ChromiumAccessibilityTests, ReadsGoToChromiumOnItsOwnConnection) {
    const AXElement window = windowOfProfile(application, QStringLiteral("Work"));
    QList<AXElement> listed;
    const int throughTheBus = requestsThroughTheBus([&] {
        host::accessibility().prefetch({window});
        listed = elements(window, QStringLiteral("AXChildren"));
        host::AtspiAccessibility::setReadsAhead(false);
        listed += elements(window, QStringLiteral("AXChildren"));
        host::AtspiAccessibility::setReadsAhead(true);
    });
    EXPECT_FALSE(listed.isEmpty());
    EXPECT_EQ(throughTheBus, 0);
}

// How each level is read ahead: at once, or as a search reads it (what it tests of each element first, then
// what listing their children needs).
enum class Ahead { wholeLevels, asASearch };

// What a search reads of the window's top levels, element by element, in breadth-first order.
QStringList describeLevels(const AXElement& window, int depth, Ahead ahead = Ahead::wholeLevels) {
    QStringList lines;
    QList<AXElement> level{window};
    for (int d = 0; d <= depth && !level.isEmpty(); ++d) {
        if (ahead == Ahead::asASearch)
            host::accessibility().prefetchOwn(level, false);
        host::accessibility().prefetch(level);
        QList<AXElement> next;
        for (const AXElement& element : level) {
            const QList<AXElement> children = elements(element, QStringLiteral("AXChildren"));
            lines.append(QStringList{string(element, QStringLiteral("AXRole")).value_or("-"),
                                     string(element, QStringLiteral("AXTitle")).value_or("-"),
                                     string(element, QStringLiteral("AXDescription")).value_or("-"),
                                     classes(element).join(QLatin1Char(',')),
                                     QString::number(children.size())}
                             .join(QLatin1Char('|')));
            next.append(children);
        }
        level = next;
    }
    return lines;
}

// A pass of its own that reads `work` ahead, then reads it one by one: the same levels either way.
void expectReadingAheadAsOneByOne(const AXElement& work) {
    QCoreApplication::processEvents();
    const QStringList readAhead = describeLevels(work, 4);
    host::AtspiAccessibility::setReadsAhead(false);
    const QStringList oneByOne = describeLevels(work, 4);
    host::AtspiAccessibility::setReadsAhead(true);
    EXPECT_GT(oneByOne.size(), 10);
    EXPECT_EQ(readAhead, oneByOne);
}

TEST_F(ChromiumAccessibilityTests, ReadingAheadAnswersAsReadingOneByOneAndNeverForTheWindowList) {
    const AXElement window = ensureWindow(QStringLiteral("Work"));
    ASSERT_FALSE(window.isNull());
    host::AtspiAccessibility::setReadsAhead(false);
    const QStringList oneByOne = describeLevels(window, 7);
    host::AtspiAccessibility::setReadsAhead(true);
    const QStringList readAhead = describeLevels(window, 7);
    EXPECT_GT(oneByOne.size(), 30);
    EXPECT_EQ(readAhead, oneByOne);
    // Read as a search reads, in passes of their own: from the second on, the views' classes are known, and
    // most elements are asked only for the children they show (the way to the saved-groups bar for all).
    for (int pass = 0; pass < 2; ++pass) {
        QCoreApplication::processEvents();
        EXPECT_EQ(describeLevels(window, 7, Ahead::asASearch), oneByOne) << "pass " << pass;
    }

    // A window that opens while what was read ahead still holds (the event loop does not turn) is listed
    // at once: the application's windows are always asked of Chromium.
    const qsizetype before = standardWindows(application).size();
    ASSERT_TRUE(session->openWindow(QStringLiteral("Home")));
    host::accessibility().prefetch({application, window});
    EXPECT_TRUE(test::eventually([&] { return standardWindows(application).size() == before + 1; }, 20000))
        << standardWindows(application).size() << " windows, " << before << " before";

    EXPECT_TRUE(closeWindow(QStringLiteral("Home"))); // the next tests start without a window of Home
}

// A program that has no collection interface (Qt's programs here) answers asking a parent which children are
// shown with an error: its children are then asked one by one, in that read and the next, and the lists are
// those of reading without reading ahead.
TEST_F(ChromiumAccessibilityTests, AProgramThatCannotTellWhichChildrenAreShownIsAskedChildByChild) {
    QtProgram program(
        QStringLiteral("RebuildingWindow"),
        {QStringLiteral("Levels"), QDir::temp().filePath(QStringLiteral("corvane-never-made"))});
    ASSERT_TRUE(program.process.waitForStarted(5000)) << program.process.errorString().toStdString();
    const AXElement window = qtProgramWindow(program.process, QStringLiteral("Levels"));
    ASSERT_FALSE(window.isNull()) << "the program's window never showed on the bus";
    host::AtspiAccessibility::setReadsAhead(false);
    const QStringList oneByOne = describeLevels(window, 4);
    host::AtspiAccessibility::setReadsAhead(true);
    QCoreApplication::processEvents();
    QStringList first;
    const int askedFirst = test::requestsWhile("GetMatches", [&] { first = describeLevels(window, 4); });
    QCoreApplication::processEvents();
    QStringList second;
    const int askedAgain = test::requestsWhile("GetMatches", [&] { second = describeLevels(window, 4); });
    EXPECT_GT(oneByOne.size(), 4);
    EXPECT_EQ(first, oneByOne);
    EXPECT_EQ(second, oneByOne);
    EXPECT_GE(askedFirst, 1);
    EXPECT_EQ(askedAgain, 0);
}

TEST_F(ChromiumAccessibilityTests, WindowListAgreesWithTheAccessibilityTree) {
    const auto entries = host::windowList().windowList(host::WindowList::optionOnScreenOnly |
                                                           host::WindowList::optionExcludeDesktopElements,
                                                       host::WindowList::nullWindowID);
    ASSERT_TRUE(entries.has_value());
    int chromiumWindows = 0;
    for (const QVariant& entry : *entries)
        chromiumWindows +=
            entry.toMap().value(host::WindowList::ownerPIDKey).toLongLong() == session->chromiumPid();
    EXPECT_EQ(chromiumWindows, standardWindows(application).size());
    EXPECT_TRUE(host::windowList().screenRecordingPreflight());
    // Each window's number is its number in the list, so the list answers for it once Chromium does not.
    for (const AXElement& window : standardWindows(application)) {
        AXValue number;
        ASSERT_EQ(host::accessibility().copyAttributeValue(window, QStringLiteral("AXWindowNumber"), number),
                  AXError::success);
        ASSERT_TRUE(std::holds_alternative<double>(number));
        int listed = 0;
        for (const QVariant& entry : *entries)
            listed +=
                entry.toMap().value(host::WindowList::numberKey).toLongLong() ==
                    qint64(std::get<double>(number)) &&
                entry.toMap().value(host::WindowList::ownerPIDKey).toLongLong() == session->chromiumPid();
        EXPECT_EQ(listed, 1);
    }
}

TEST_F(ChromiumAccessibilityTests, ObserverReportsANewWindowAndItsClosingByItsCloseButton) {
    Received received;
    std::shared_ptr<host::AXObserver> observer;
    ASSERT_EQ(host::accessibility().createObserver(
                  session->chromiumPid(),
                  [&](const AXElement& element, const QString& name) {
                      received.notifications.emplace_back(element, name);
                  },
                  observer),
              AXError::success);
    ASSERT_EQ(observer->addNotification(application, host::AXNotification::windowCreated), AXError::success);
    EXPECT_EQ(observer->addNotification(application, host::AXNotification::windowCreated),
              AXError::notificationAlreadyRegistered);
    ASSERT_TRUE(windowOfProfile(application, QStringLiteral("Home")).isNull())
        << "a window of Home is still open from an earlier test";

    ASSERT_TRUE(session->openWindow(QStringLiteral("Home")));
    AXElement home;
    ASSERT_TRUE(test::DesktopSession::waitUntil(
        [&] {
            home = windowOfProfile(application, QStringLiteral("Home"));
            return !home.isNull() && received.contains(host::AXNotification::windowCreated, home);
        },
        20));

    ASSERT_EQ(observer->addNotification(home, host::AXNotification::uiElementDestroyed), AXError::success);
    AXValue closeButton;
    ASSERT_EQ(host::accessibility().copyAttributeValue(home, QStringLiteral("AXCloseButton"), closeButton),
              AXError::success);
    ASSERT_TRUE(std::holds_alternative<AXElement>(closeButton));
    EXPECT_EQ(
        host::accessibility().performAction(std::get<AXElement>(closeButton), QStringLiteral("AXPress")),
        AXError::success);
    EXPECT_TRUE(test::DesktopSession::waitUntil(
        [&] { return received.contains(host::AXNotification::uiElementDestroyed, home); }, 20));
    EXPECT_TRUE(windowOfProfile(application, QStringLiteral("Home")).isNull());
    EXPECT_FALSE(windowOfProfile(application, QStringLiteral("Work")).isNull());
}

TEST_F(ChromiumAccessibilityTests, RaisingABackgroundWindowMakesItTheActiveOne) {
    const AXElement work = ensureWindow(QStringLiteral("Work"));
    const AXElement home = ensureWindow(QStringLiteral("Home"));
    ASSERT_FALSE(home.isNull());
    // Opening Home made it the active window; Work is behind it.
    ASSERT_TRUE(test::DesktopSession::waitUntil([&] { return focusedWindow() == home; }, 10));

    host::Accessibility& ax = host::accessibility();
    EXPECT_EQ(ax.performAction(work, QStringLiteral("AXRaise")), AXError::success);
    EXPECT_EQ(ax.setAttributeValue(work, QStringLiteral("AXMain"), true), AXError::success);
    EXPECT_EQ(ax.setAttributeValue(work, QStringLiteral("AXFocused"), true), AXError::success);
    EXPECT_EQ(ax.setAttributeValue(application, QStringLiteral("AXFocusedWindow"), work), AXError::success);
    EXPECT_TRUE(test::DesktopSession::waitUntil([&] { return focusedWindow() == work; }, 10));
    EXPECT_TRUE(test::DesktopSession::waitUntil(
        [&] {
            AXValue main;
            return ax.copyAttributeValue(work, QStringLiteral("AXMain"), main) == AXError::success &&
                   main == AXValue(true);
        },
        10));
}

// A proxy app's reopen: the helper raises the profile's window, then the launcher brings Chrome forward. The
// window manager is held meanwhile, as a busy one is late: Chrome coming forward must not put its other
// window back in front.
TEST_F(ChromiumAccessibilityTests, BringingChromeForwardAfterARaiseLeavesTheRaisedWindowInFront) {
    const AXElement work = ensureWindow(QStringLiteral("Work"));
    const AXElement home = ensureWindow(QStringLiteral("Home"));
    ASSERT_FALSE(home.isNull());
    ASSERT_TRUE(test::DesktopSession::waitUntil([&] { return focusedWindow() == home; }, 10));
    const pid_t windowManager = session->windowManagerPid();
    ASSERT_GT(windowManager, 0);

    test::ActivationRequestLog requests;
    ASSERT_EQ(::kill(windowManager, SIGSTOP), 0);
    WindowActions::raise(work);
    const bool broughtForward = host::workspace().activate(qint32(session->chromiumPid()));
    const std::vector<quint32> asked = requests.windows();
    ASSERT_EQ(::kill(windowManager, SIGCONT), 0);

    EXPECT_TRUE(broughtForward);
    EXPECT_EQ(asked.size(), 1u) << "one raise, one request to the window manager";
    EXPECT_TRUE(test::DesktopSession::waitUntil([&] { return focusedWindow() == work; }, 10));
    // Once the window manager has settled, Work's window is still the one in front.
    test::DesktopSession::waitUntil([] { return false; }, 1);
    EXPECT_EQ(focusedWindow(), work);

    // Chrome already in front: bringing it forward again asks for nothing, so no window changes place.
    ASSERT_TRUE(host::workspace().activate(qint32(session->chromiumPid())));
    EXPECT_EQ(requests.windows().size(), 1u);
    test::DesktopSession::waitUntil([] { return false; }, 0.5);
    EXPECT_EQ(focusedWindow(), work);
}

// The user (or a program that goes to the window manager directly) brings Home forward right after the helper
// raised Work: raising Work again at once brings it back.
TEST_F(ChromiumAccessibilityTests, AWindowRaisedAgainSoonAfterAnotherCameForwardComesToTheFront) {
    const AXElement work = ensureWindow(QStringLiteral("Work"));
    const AXElement home = ensureWindow(QStringLiteral("Home"));
    ASSERT_FALSE(home.isNull());
    ASSERT_TRUE(test::DesktopSession::waitUntil([&] { return focusedWindow() == home; }, 10));
    const auto homeWindow = host::activeClientWindow();
    ASSERT_TRUE(homeWindow);
    for (int round = 0; round < 3; ++round) {
        WindowActions::raise(work);
        ASSERT_TRUE(test::DesktopSession::waitUntil([&] { return focusedWindow() == work; }, 10))
            << "round " << round;
        host::X11Display::shared()->activate(homeWindow->id);
        ASSERT_TRUE(test::DesktopSession::waitUntil([&] { return focusedWindow() == home; }, 10))
            << "round " << round;
    }
    WindowActions::raise(work);
    EXPECT_TRUE(test::DesktopSession::waitUntil([&] { return focusedWindow() == work; }, 3));
}

// An entry of Chromium's app menu that opens a menu of its own says so; an entry that does something at once
// does not.
TEST_F(ChromiumAccessibilityTests, AMenuEntryWithAMenuOfItsOwnAnnouncesIt) {
    const AXElement work = ensureWindow(QStringLiteral("Work"));
    WindowActions::raise(work);
    ASSERT_TRUE(
        test::DesktopSession::waitUntil([&] { return boolean(work, QStringLiteral("AXMain")) == true; }, 10));
    const AXElement button = find(
        work, 8, [](const AXElement& element) { return classes(element).contains("BrowserAppMenuButton"); });
    ASSERT_FALSE(button.isNull());
    ASSERT_EQ(host::accessibility().performAction(button, QStringLiteral("AXPress")), AXError::success);
    const auto entry = [](const QString& label) {
        for (const AXElement& window : elements(application, QStringLiteral("AXWindows")))
            if (string(window, QStringLiteral("AXSubrole")) != QStringLiteral("AXStandardWindow"))
                if (AXElement found = find(window, 8,
                                           [&](const AXElement& element) {
                                               return string(element, QStringLiteral("AXRole")) ==
                                                          QStringLiteral("AXMenuItem") &&
                                                      string(element, QStringLiteral("AXTitle"))
                                                          .value_or(QString())
                                                          .startsWith(label);
                                           });
                    !found.isNull())
                    return found;
        return AXElement();
    };
    AXElement moreTools;
    ASSERT_TRUE(test::DesktopSession::waitUntil(
        [&] { return !(moreTools = entry(QStringLiteral("More tools"))).isNull(); }, 10))
        << "the app menu never opened";
    EXPECT_EQ(boolean(moreTools, QStringLiteral("AXHasPopup")), true);
    const AXElement newTab = entry(QStringLiteral("New tab"));
    ASSERT_FALSE(newTab.isNull());
    EXPECT_EQ(boolean(newTab, QStringLiteral("AXHasPopup")), false);
    host::accessibility().postKeyboardEvent(53, true);
    host::accessibility().postKeyboardEvent(53, false);
    EXPECT_TRUE(
        test::DesktopSession::waitUntil([&] { return entry(QStringLiteral("New tab")).isNull(); }, 10));
}

// A busy window manager brings Work forward late, after the raise returned; Home is then brought forward, and
// Work raised again within the second: it comes back to the front.
TEST_F(ChromiumAccessibilityTests, AWindowRaisedUnderALateWindowManagerComesBackAfterAnotherCameForward) {
    HomeInFront windows;
    ASSERT_NO_FATAL_FAILURE(bringHomeInFront(windows));
    const AXElement& work = windows.work;
    const AXElement& home = windows.home;
    const pid_t windowManager = windows.windowManager;

    ASSERT_EQ(::kill(windowManager, SIGSTOP), 0);
    WindowActions::raise(work);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_EQ(::kill(windowManager, SIGCONT), 0);
    ASSERT_TRUE(test::DesktopSession::waitUntil([&] { return focusedWindow() == work; }, 10));

    host::X11Display::shared()->activate(windows.homeWindow);
    ASSERT_TRUE(test::DesktopSession::waitUntil([&] { return focusedWindow() == home; }, 10));
    WindowActions::raise(work);
    EXPECT_TRUE(test::DesktopSession::waitUntil([&] { return focusedWindow() == work; }, 3));
}

// Work's proxy app started, then Home's at once, while a busy window manager has yet to bring Work forward:
// Home's window, still the active one, is asked for all the same (once), and it is the one left in front.
TEST_F(ChromiumAccessibilityTests, TheWindowRaisedLastEndsInFrontThoughItWasActiveWhileAnotherWasPending) {
    HomeInFront windows;
    ASSERT_NO_FATAL_FAILURE(bringHomeInFront(windows));
    const AXElement& home = windows.home;
    const pid_t windowManager = windows.windowManager;

    test::ActivationRequestLog requests;
    ASSERT_EQ(::kill(windowManager, SIGSTOP), 0);
    WindowActions::raise(windows.work);
    WindowActions::raise(home);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const std::vector<quint32> asked = requests.windows();
    ASSERT_EQ(::kill(windowManager, SIGCONT), 0);

    EXPECT_EQ(asked.size(), 2u) << "one request for each window";
    EXPECT_EQ(asked.empty() ? 0 : asked.back(), windows.homeWindow);
    test::DesktopSession::waitUntil([] { return false; }, 1);
    EXPECT_EQ(focusedWindow(), home);
}

// A window manager that does not answer within the patience: the raise still says it raised (whoever asks
// again is heard), and the log says the window did not come forward. Another program's note, written over
// this raise's meanwhile, is that program's: this raise's end leaves it.
TEST_F(ChromiumAccessibilityTests, ARaiseTheWindowManagerLeavesUndoneIsLoggedAndLeavesAnotherProgramsNote) {
    HomeInFront windows;
    ASSERT_NO_FATAL_FAILURE(bringHomeInFront(windows));
    const AXElement& work = windows.work;
    const pid_t windowManager = windows.windowManager;
    const auto display = host::X11Display::shared();
    const char* const note = "_CORVANE_ACTIVATION_REQUEST";
    test::LogCapture log;

    ASSERT_EQ(::kill(windowManager, SIGSTOP), 0);
    EXPECT_EQ(host::accessibility().performAction(work, QStringLiteral("AXRaise")), AXError::success);
    ASSERT_EQ(display->rootNumbers(note).size(), 6u);
    std::vector<quint32> othersNote = display->rootNumbers(note);
    othersNote[4] += 1; // another request's nonce
    display->setRootNumbers(note, othersNote);
    const bool logged = test::pumpUntil([&] { return !log.messages(QStringLiteral("windows")).isEmpty(); },
                                        int(host::activationPatienceMs) + 1000);
    ASSERT_EQ(::kill(windowManager, SIGCONT), 0);

    EXPECT_TRUE(logged);
    EXPECT_EQ(log.messages(QStringLiteral("windows")),
              QStringList(QStringLiteral("the window manager did not bring window 0x%1 forward within %2 ms")
                              .arg(othersNote.front(), 0, 16)
                              .arg(host::activationPatienceMs)));
    EXPECT_TRUE(test::DesktopSession::waitUntil([&] { return focusedWindow() == work; }, 10));
    EXPECT_EQ(display->rootNumbers(note), othersNote);
    display->setRootNumbers(note, {});
}

TEST_F(ChromiumAccessibilityTests, MinimisingAndRestoringAWindow) {
    const AXElement work = ensureWindow(QStringLiteral("Work"));
    host::Accessibility& ax = host::accessibility();
    ASSERT_EQ(ax.setAttributeValue(work, QStringLiteral("AXMinimized"), true), AXError::success);
    EXPECT_TRUE(test::DesktopSession::waitUntil(
        [&] { return boolean(work, QStringLiteral("AXMinimized")) == true; }, 10));
    ASSERT_EQ(ax.setAttributeValue(work, QStringLiteral("AXMinimized"), false), AXError::success);
    EXPECT_TRUE(test::DesktopSession::waitUntil(
        [&] { return boolean(work, QStringLiteral("AXMinimized")) == false; }, 10));
}

TEST_F(ChromiumAccessibilityTests, EscapeKeyReachesTheFocusedWindow) {
    // A page that shows the last key pressed in its title, so in the window's name; it says "ready" once it
    // has the keyboard.
    ASSERT_TRUE(session->openWindow(
        QStringLiteral("Work"),
        QStringLiteral("data:text/html,<title>waiting</title><script>onkeydown=e=>document.title=e.key;"
                       "setInterval(()=>{if(document.hasFocus()&&document.title=='waiting')"
                       "document.title='ready'},20)</script>")));
    AXElement page;
    ASSERT_TRUE(test::DesktopSession::waitUntil(
        [&] {
            page = {};
            for (const AXElement& window : standardWindows(application))
                if (string(window, QStringLiteral("AXTitle"))
                        .value_or(QString())
                        .startsWith(QStringLiteral("ready")))
                    page = window;
            return !page.isNull() && focusedWindow() == page;
        },
        20))
        << "the page never had the keyboard";
    host::accessibility().postKeyboardEvent(53, true);
    host::accessibility().postKeyboardEvent(53, false);
    EXPECT_TRUE(test::DesktopSession::waitUntil(
        [&] {
            return string(page, QStringLiteral("AXTitle"))
                .value_or(QString())
                .startsWith(QStringLiteral("Escape"));
        },
        10))
        << string(page, QStringLiteral("AXTitle")).value_or(QStringLiteral("(no title)")).toStdString();
}

TEST_F(ChromiumAccessibilityTests, AProgramThatDoesNotAnswerFailsWithinTheMessagingTimeout) {
    const AXElement work = ensureWindow(QStringLiteral("Work"));
    ASSERT_EQ(host::accessibility().setMessagingTimeout(application, 0.5), AXError::success);
    // A pass of its own: what finding the window read of it (its title among them) is not kept into it.
    QCoreApplication::processEvents();
    ::kill(session->chromiumPid(), SIGSTOP);
    AXValue title;
    QElapsedTimer clock;
    clock.start();
    const AXError status = host::accessibility().copyAttributeValue(work, QStringLiteral("AXTitle"), title);
    const qint64 waited = clock.elapsed();
    // Taken as not answering from then on, until it answers again: the next call fails at once.
    clock.restart();
    const AXError again = host::accessibility().copyAttributeValue(work, QStringLiteral("AXTitle"), title);
    const qint64 waitedAgain = clock.elapsed();
    ::kill(session->chromiumPid(), SIGCONT);
    host::accessibility().setMessagingTimeout(application, 2.0);
    EXPECT_EQ(status, AXError::cannotComplete);
    EXPECT_LT(waited, 5000); // the 0.5 s time-out, not the default of several seconds
    EXPECT_EQ(again, AXError::cannotComplete);
    EXPECT_LT(waitedAgain, 100);
    EXPECT_TRUE(test::DesktopSession::waitUntil(
        [&] { return string(work, QStringLiteral("AXTitle")).has_value(); }, 10));
}

// Chromium that stops once it has listed an element's children, before it says which of them are shown: the
// list fails within one messaging time-out, not one per child, and the next read fails at once. (A menu that
// Chromium stopped under while it was read held the helper for as many time-outs as the menu had entries.)
TEST_F(ChromiumAccessibilityTests, AListOfChildrenThatChromiumStopsAnsweringInFailsWithinOneTimeout) {
    // A window of its own, whose views nothing has asked of yet (libatspi keeps what it read of an element).
    ASSERT_TRUE(closeWindow(QStringLiteral("Home")));
    const AXElement window = ensureWindow(QStringLiteral("Home"));
    ASSERT_FALSE(window.isNull());
    const AXElement view = find(window, 10, [](const AXElement& element) {
        return classes(element).contains(QStringLiteral("BrowserView"));
    });
    ASSERT_FALSE(view.isNull());
    ASSERT_EQ(host::accessibility().setMessagingTimeout(application, 0.5), AXError::success);
    QCoreApplication::processEvents(); // a pass of its own, in which the children are listed but not asked
    host::accessibility().prefetchOwn({view}, false);
    ::kill(session->chromiumPid(), SIGSTOP);
    AXValue children;
    QElapsedTimer clock;
    clock.start();
    const AXError status =
        host::accessibility().copyAttributeValue(view, QStringLiteral("AXChildren"), children);
    const qint64 waited = clock.elapsed();
    clock.restart();
    AXValue title;
    const AXError again = host::accessibility().copyAttributeValue(window, QStringLiteral("AXTitle"), title);
    const qint64 waitedAgain = clock.elapsed();
    ::kill(session->chromiumPid(), SIGCONT);
    host::accessibility().setMessagingTimeout(application, 2.0);
    EXPECT_EQ(status, AXError::cannotComplete);
    EXPECT_LT(waited, 2500); // libatspi may wait a time-out out twice; one per child was 25 of them
    EXPECT_EQ(again, AXError::cannotComplete);
    EXPECT_LT(waitedAgain, 100);
    EXPECT_TRUE(test::DesktopSession::waitUntil(
        [&] { return elements(view, QStringLiteral("AXChildren")).size() > 2; }, 10));
    EXPECT_TRUE(closeWindow(QStringLiteral("Home"))); // the next tests start without a window of Home
}

// Chromium that answers what is read ahead a little at a time, stopped but for a moment now and then (as a
// hanging Chromium may be), holds the helper for one time-out a batch (reading ahead with the children takes
// two), not for one time-out per answer: that was seconds a batch.
TEST_F(ChromiumAccessibilityTests, ABatchThatChromiumAnswersALittleAtATimeEndsWithinOneTimeout) {
    const AXElement work = ensureWindow(QStringLiteral("Work"));
    QList<AXElement> many;
    for (const AXElement& window : {work, ensureWindow(QStringLiteral("Home"))})
        find(window, 12, [&many](const AXElement& element) {
            many.append(element);
            return false;
        });
    ASSERT_GT(many.size(), 60);
    ASSERT_EQ(host::accessibility().setMessagingTimeout(application, 0.5), AXError::success);
    QCoreApplication::processEvents(); // a pass of its own, in which nothing of them is read yet
    const pid_t chromium = session->chromiumPid();
    std::atomic<bool> stuttering = true;
    ::kill(chromium, SIGSTOP);
    std::thread stutter([chromium, &stuttering] {
        while (stuttering) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::kill(chromium, SIGCONT);
            std::this_thread::sleep_for(std::chrono::microseconds(2000));
            ::kill(chromium, SIGSTOP);
        }
    });
    QElapsedTimer clock;
    clock.start();
    host::accessibility().prefetchWithChildren(many);
    const qint64 waited = clock.elapsed();
    stuttering = false;
    stutter.join();
    ::kill(chromium, SIGCONT);
    host::accessibility().setMessagingTimeout(application, 2.0);
    // Two batches of 0.5 s at most; a time-out for each answer took 1.3 to 5.8 s.
    EXPECT_LT(waited, 1200);
    EXPECT_TRUE(test::DesktopSession::waitUntil(
        [&] { return string(work, QStringLiteral("AXTitle")).has_value(); }, 10));
    EXPECT_TRUE(closeWindow(QStringLiteral("Home"))); // the next tests start without a window of Home
}

// What is read ahead and not answered within the time-out tells as much as a call that was not: the reads
// that follow fail at once instead of waiting the time-out again.
TEST_F(ChromiumAccessibilityTests, AReadAheadThatChromiumDoesNotAnswerTakesItAsNotAnswering) {
    const AXElement work = ensureWindow(QStringLiteral("Work"));
    ASSERT_EQ(host::accessibility().setMessagingTimeout(application, 0.5), AXError::success);
    QCoreApplication::processEvents();
    ::kill(session->chromiumPid(), SIGSTOP);
    QElapsedTimer clock;
    clock.start();
    host::accessibility().prefetch({work});
    const qint64 waited = clock.elapsed();
    clock.restart();
    AXValue title;
    const AXError status = host::accessibility().copyAttributeValue(work, QStringLiteral("AXTitle"), title);
    const qint64 waitedAfter = clock.elapsed();
    ::kill(session->chromiumPid(), SIGCONT);
    host::accessibility().setMessagingTimeout(application, 2.0);
    EXPECT_LT(waited, 2500);
    EXPECT_EQ(status, AXError::cannotComplete);
    EXPECT_LT(waitedAfter, 100);
    EXPECT_TRUE(test::DesktopSession::waitUntil(
        [&] { return string(work, QStringLiteral("AXTitle")).has_value(); }, 10));

    // The answers Chromium gave the read ahead once it went on came too late: none of them is taken for the
    // answer of a later request.
    expectReadingAheadAsOneByOne(work);
}

// Chromium answered a request just before it stopped, and the answer is handed on only after a later call
// found it silent: that answer is older than the silence and does not end it.
TEST_F(ChromiumAccessibilityTests, AnAnswerSentBeforeChromiumStoppedDoesNotEndItsSilence) {
    const AXElement work = ensureWindow(QStringLiteral("Work"));
    ASSERT_EQ(host::accessibility().setMessagingTimeout(application, 0.5), AXError::success);
    QCoreApplication::processEvents();
    std::vector<bool> heard;
    host::accessibility().whenAnswering(work, [&heard](bool answering) { heard.push_back(answering); });
    QThread::msleep(200); // Chromium answers; the answer waits unread
    ::kill(session->chromiumPid(), SIGSTOP);
    AXValue title;
    const AXError status = host::accessibility().copyAttributeValue(work, QStringLiteral("AXTitle"), title);
    test::DesktopSession::waitUntil([&] { return !heard.empty(); }, 0.5); // the old answer is handed on
    QElapsedTimer clock;
    clock.start();
    const AXError again = host::accessibility().copyAttributeValue(work, QStringLiteral("AXTitle"), title);
    const qint64 waitedAgain = clock.elapsed();
    ::kill(session->chromiumPid(), SIGCONT);
    host::accessibility().setMessagingTimeout(application, 2.0);
    EXPECT_EQ(status, AXError::cannotComplete);
    EXPECT_EQ(heard, std::vector<bool>{true});
    EXPECT_EQ(again, AXError::cannotComplete);
    EXPECT_LT(waitedAgain, 100);
    // Once Chromium goes on, it is heard again.
    EXPECT_TRUE(test::DesktopSession::waitUntil(
        [&] { return string(work, QStringLiteral("AXTitle")).has_value(); }, 10));
}

// Waiting for a program to answer holds nothing: the caller hears at once from one that answers, and from one
// that does not once its messaging time-out has passed, and it hears once, whatever comes after.
TEST_F(ChromiumAccessibilityTests, WaitingForAProgramToAnswerHoldsNothingAndIsHeardOfOnce) {
    const AXElement work = ensureWindow(QStringLiteral("Work"));
    std::vector<bool> heard;
    const auto hear = [&heard](bool answering) { heard.push_back(answering); };
    host::accessibility().whenAnswering(work, hear);
    EXPECT_TRUE(test::DesktopSession::waitUntil([&] { return !heard.empty(); }, 10));
    EXPECT_EQ(heard, std::vector<bool>{true});

    ASSERT_EQ(host::accessibility().setMessagingTimeout(application, 0.5), AXError::success);
    QCoreApplication::processEvents();
    heard.clear();
    ::kill(session->chromiumPid(), SIGSTOP);
    QElapsedTimer clock;
    clock.start();
    host::accessibility().whenAnswering(application, hear);
    const qint64 returnedAfter = clock.elapsed();
    const bool told = test::DesktopSession::waitUntil([&] { return !heard.empty(); }, 10);
    const qint64 toldAfter = clock.elapsed();
    ::kill(session->chromiumPid(), SIGCONT);
    host::accessibility().setMessagingTimeout(application, 2.0);
    EXPECT_LT(returnedAfter, 100);
    ASSERT_TRUE(told);
    EXPECT_EQ(heard, std::vector<bool>{false});
    EXPECT_GE(toldAfter, 400);
    EXPECT_LT(toldAfter, 5000); // the 0.5 s time-out, not the default of several seconds
    // Chromium, going on, answers the request late: nobody hears of it.
    EXPECT_TRUE(test::DesktopSession::waitUntil(
        [&] { return string(work, QStringLiteral("AXTitle")).has_value(); }, 10));
    test::DesktopSession::waitUntil([] { return false; }, 0.3);
    EXPECT_EQ(heard, std::vector<bool>{false});
}

// A stopped Chromium reads nothing. Whoever waits for it to answer meanwhile (each pass of the tracker, each
// poll of an observer) shares one request with the others, so that its socket never fills: once it is full,
// libdbus waits without a bound to write the next request, and the whole program with it, until Chromium goes
// on. (Each waiter had its request sent anew, and the helper froze a couple of minutes into every stop.)
TEST_F(ChromiumAccessibilityTests, WaitingOnAStoppedChromiumNeverFillsItsSocket) {
    const AXElement work = ensureWindow(QStringLiteral("Work"));
    ASSERT_EQ(host::accessibility().setMessagingTimeout(application, 0.5), AXError::success);
    QCoreApplication::processEvents();
    const pid_t chromium = session->chromiumPid();
    ::kill(chromium, SIGSTOP);
    // Goes on by itself after a while, so that a wait to write ends, and is measured, rather than held for
    // good.
    std::thread resume([chromium] {
        std::this_thread::sleep_for(std::chrono::seconds(8));
        ::kill(chromium, SIGCONT);
    });
    int toldAnswering = 0;
    int toldNotAnswering = 0;
    qint64 longest = 0;
    QElapsedTimer clock;
    // Far more than the socket holds: a request asks about 150 bytes of the 200 kB or so it takes.
    for (int i = 0; i < 6000; ++i) {
        clock.restart();
        host::accessibility().whenAnswering(
            application, [&](bool answering) { ++(answering ? toldAnswering : toldNotAnswering); });
        if (i % 200 == 0)
            QCoreApplication::processEvents(); // where the main loop writes what the socket did not take at
                                               // once
        longest = std::max(longest, clock.elapsed());
    }
    const bool allTold = test::DesktopSession::waitUntil([&] { return toldNotAnswering == 6000; }, 5);
    clock.restart();
    AXValue title;
    const AXError read = host::accessibility().copyAttributeValue(work, QStringLiteral("AXTitle"), title);
    const qint64 readTook = clock.elapsed();
    resume.join();
    host::accessibility().setMessagingTimeout(application, 2.0);
    EXPECT_LT(longest, 100);
    EXPECT_TRUE(allTold) << toldNotAnswering << " of 6000 told that Chromium does not answer";
    EXPECT_EQ(toldAnswering, 0);
    EXPECT_EQ(read, AXError::cannotComplete);
    EXPECT_LT(readTook, 100);
    // Going on, it answers the one request, and is read again.
    EXPECT_TRUE(test::DesktopSession::waitUntil(
        [&] { return string(work, QStringLiteral("AXTitle")).has_value(); }, 10));
    EXPECT_EQ(toldAnswering, 0);
}

TEST_F(ChromiumAccessibilityTests, ObserverRegisteredWhileTheProgramDoesNotAnswerReportsLaterWindows) {
    // Right after a browser starts it may not answer yet when the tracker registers; the poll that follows
    // must take the first answer as its starting point.
    ensureWindow(QStringLiteral("Work"));
    Received received;
    std::shared_ptr<host::AXObserver> observer;
    ASSERT_EQ(host::accessibility().createObserver(
                  session->chromiumPid(),
                  [&](const AXElement& element, const QString& name) {
                      received.notifications.emplace_back(element, name);
                  },
                  observer),
              AXError::success);
    host::accessibility().setMessagingTimeout(application, 0.5);
    ::kill(session->chromiumPid(), SIGSTOP);
    const AXError registered = observer->addNotification(application, host::AXNotification::windowCreated);
    ::kill(session->chromiumPid(), SIGCONT);
    host::accessibility().setMessagingTimeout(application, 2.0);
    ASSERT_EQ(registered, AXError::success);
    QList<AXElement> open;
    ASSERT_TRUE(
        test::DesktopSession::waitUntil([&] { return !(open = standardWindows(application)).isEmpty(); }, 10))
        << "Chromium does not answer again";
    // Once it answers, no poll of the observer (one every few seconds) may take its windows for new ones. (A
    // window just opened may still change on the window server meanwhile: the observer then tells, naming the
    // application, that the windows are to be read again, which names no window as new.)
    EXPECT_FALSE(test::DesktopSession::waitUntil(
        [&] {
            return std::any_of(open.begin(), open.end(), [&](const AXElement& window) {
                return received.contains(host::AXNotification::windowCreated, window);
            });
        },
        observerPoll))
        << "windows that were already open were reported as new";

    ASSERT_TRUE(session->openWindow(QStringLiteral("Work")));
    EXPECT_TRUE(test::DesktopSession::waitUntil(
        [&] {
            return std::any_of(received.notifications.begin(), received.notifications.end(),
                               [&](const auto& one) {
                                   return one.second == host::AXNotification::windowCreated &&
                                          one.first != application && !open.contains(one.first);
                               });
        },
        20))
        << "the window opened later was not reported";
}

TEST_F(ChromiumAccessibilityTests, ObserverThatOutlivesTheServiceStaysQuiet) {
    Received received;
    std::shared_ptr<host::AXObserver> observer;
    ASSERT_EQ(host::accessibility().createObserver(
                  session->chromiumPid(),
                  [&](const AXElement& element, const QString& name) {
                      received.notifications.emplace_back(element, name);
                  },
                  observer),
              AXError::success);
    ASSERT_EQ(observer->addNotification(application, host::AXNotification::windowCreated), AXError::success);
    host::replaceService(host::services().accessibility, {});
    const std::size_t shown = test::DesktopSession::windowsOnScreen().size();
    ASSERT_TRUE(session->openWindow(QStringLiteral("Work")));
    // The new window on the screen is what a live observer reports at once, and again on its next poll.
    ASSERT_TRUE(test::DesktopSession::waitUntil(
        [&] { return test::DesktopSession::windowsOnScreen().size() > shown; }, 20));
    EXPECT_FALSE(
        test::DesktopSession::waitUntil([&] { return !received.notifications.empty(); }, observerPoll));
    observer.reset();
    // The suite goes on with a fresh service.
    application = host::accessibility().createApplication(session->chromiumPid());
    host::accessibility().setMessagingTimeout(application, 2.0);
}

// Chromium started anew is read ahead on a new connection of the host's own to it. One that stops before its
// first read ahead (the connection not let in yet) fails that read within the time-out, and is read as before
// once it goes on.
TEST_F(ChromiumAccessibilityTests, AChromiumThatStopsBeforeItsFirstReadAheadFailsItWithinTheTimeout) {
    session->stopChromium();
    ASSERT_TRUE(session->openWindow(QStringLiteral("Work")));
    application = host::accessibility().createApplication(session->chromiumPid());
    host::accessibility().setMessagingTimeout(application, 2.0);
    // Found without reading ahead, which would open the connection.
    host::AtspiAccessibility::setReadsAhead(false);
    AXElement work;
    const bool shown = test::DesktopSession::waitUntil(
        [&] {
            work = windowOfProfile(application, QStringLiteral("Work"));
            return string(work, QStringLiteral("AXTitle")).value_or(QString()).startsWith("about:blank");
        },
        30);
    host::AtspiAccessibility::setReadsAhead(true);
    ASSERT_TRUE(shown);
    ASSERT_EQ(host::accessibility().setMessagingTimeout(application, 0.5), AXError::success);
    QCoreApplication::processEvents();
    ::kill(session->chromiumPid(), SIGSTOP);
    QElapsedTimer clock;
    clock.start();
    host::accessibility().prefetch({work});
    const qint64 waited = clock.elapsed();
    ::kill(session->chromiumPid(), SIGCONT);
    host::accessibility().setMessagingTimeout(application, 2.0);
    EXPECT_LT(waited, 2500);
    EXPECT_TRUE(test::DesktopSession::waitUntil(
        [&] { return string(work, QStringLiteral("AXTitle")).has_value(); }, 10));
    expectReadingAheadAsOneByOne(work);
}

TEST_F(ChromiumAccessibilityTests, ProfilesOfTheLocalStateThatChromiumReads) {
    // The profile list reads the browser's "Local State"; here it is the one Chromium runs with.
    ASSERT_EQ(ChromeProfiles::localStateURL(), session->userDataDirectory() + QStringLiteral("/Local State"));
    QStringList names;
    for (const ChromeProfile& profile : ChromeProfiles::load())
        names << profile.name;
    EXPECT_EQ(names, (QStringList{QStringLiteral("Work"), QStringLiteral("Home")}));
}

} // namespace
