// Bringing an application forward while the window manager has yet to carry out the request for one of its
// windows: what the helper's raise followed by a launcher's "bring Chrome forward" meets on every reopen.
#include "CorvaneHost/Linux/X11/X11Activation.h"
#include "Support/DesktopSession.h"
#include "Support/PrivateDisplay.h"

#include <deque>
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

constexpr qint32 chromium = 400;
constexpr qint32 terminal = 500;
constexpr quint32 home = 11, work = 12, xterm = 21, desktop = 31;

host::X11ClientWindow window(quint32 id, qint32 pid) {
    host::X11ClientWindow made;
    made.id = id;
    made.pid = pid;
    made.viewable = true;
    return made;
}

// Front to back: Home's window over Work's, the terminal behind both, the desktop's background at the back.
std::vector<host::X11ClientWindow> stacking() {
    host::X11ClientWindow background = window(desktop, chromium);
    background.desktop = true;
    return {window(home, chromium), window(work, chromium), window(xterm, terminal), background};
}

host::ApplicationActivation plan(qint32 pid, quint32 active, std::optional<host::ActivationRequest> last,
                                 qint64 now = 10'000) {
    return host::planApplicationActivation(pid, stacking(), active, last, now);
}

TEST(X11ActivationTest, AWindowJustAskedForStaysTheOneInFront) {
    // The helper asked for Work's window while Home's was active; the window manager has not restacked yet.
    const host::ActivationRequest raisedWork{work, home, 9'995};
    EXPECT_EQ(plan(chromium, home, raisedWork), (host::ApplicationActivation{true, 0}));
    // Carried out: Work's window is the active one, and stays so.
    EXPECT_EQ(plan(chromium, work, raisedWork), (host::ApplicationActivation{true, 0}));
    EXPECT_EQ(plan(chromium, work, std::nullopt), (host::ApplicationActivation{true, 0}));
    // The terminal's window asked for: Chromium coming forward asks after it for its own active window.
    EXPECT_EQ(plan(chromium, work, host::ActivationRequest{xterm, work, 9'995}),
              (host::ApplicationActivation{true, work}));
    EXPECT_EQ(plan(chromium, home, host::ActivationRequest{xterm, home, 9'995}),
              (host::ApplicationActivation{true, home}));
}

TEST(X11ActivationTest, AnApplicationInTheBackComesForwardWithItsTopWindow) {
    EXPECT_EQ(plan(chromium, xterm, std::nullopt), (host::ApplicationActivation{true, home}));
    // A request the window manager carried out before another window became active is over.
    EXPECT_EQ(plan(chromium, xterm, host::ActivationRequest{work, home, 9'995}),
              (host::ApplicationActivation{true, home}));
    // So is one it left undone for longer than it takes.
    EXPECT_EQ(
        plan(chromium, xterm, host::ActivationRequest{work, xterm, 10'000 - host::activationPatienceMs}),
        (host::ApplicationActivation{true, home}));
    // A clock that went back says nothing of the request.
    EXPECT_FALSE(host::isPending({work, xterm, 10'500}, xterm, 10'000));
    EXPECT_TRUE(host::isPending({work, xterm, 9'500}, xterm, 10'000));
    EXPECT_EQ(plan(terminal, home, host::ActivationRequest{work, home, 9'995}),
              (host::ApplicationActivation{true, xterm}));
    // Without a window of its own (the desktop's background is none), nothing comes forward.
    EXPECT_EQ(plan(600, home, std::nullopt), (host::ApplicationActivation{false, 0}));
    EXPECT_EQ(host::planApplicationActivation(chromium, {stacking().back()}, 0, std::nullopt, 0),
              (host::ApplicationActivation{false, 0}));
}

// What the window manager's announcements say of the request for Work's window made while Home's was active.
TEST(X11ActivationTest, AnnouncementsOfTheActiveWindowTellARequestsProgress) {
    const host::ActivationRequest raisedWork{work, home, 9'995, 7};
    using host::RequestProgress;
    EXPECT_EQ(host::progressOf(raisedWork, work, 1), RequestProgress::answered);
    // Home's window rewritten as active: Work's is still to come.
    EXPECT_EQ(host::progressOf(raisedWork, home, 1), RequestProgress::pending);
    // Read late, after Work's window came and Home's came back: answered, so raising Work again is heard.
    EXPECT_EQ(host::progressOf(raisedWork, home, 2), RequestProgress::answered);
    EXPECT_EQ(host::progressOf(raisedWork, xterm, 1), RequestProgress::overtaken);
    EXPECT_EQ(host::progressOf(raisedWork, 0, 1), RequestProgress::overtaken);
}

// A window manager of the test's own, as busy as the test says: it hears every request to activate a window
// and carries them out in turn, one at a time, only when told to.
class LateWindowManager {
public:
    explicit LateWindowManager(const QString& display)
        : display_(XOpenDisplay(display.toLocal8Bit().constData())) {
        if (!display_)
            return;
        activeWindow_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
        XSelectInput(display_, DefaultRootWindow(display_),
                     SubstructureRedirectMask | SubstructureNotifyMask);
        XSync(display_, False);
    }
    ~LateWindowManager() {
        if (display_)
            XCloseDisplay(display_);
    }
    LateWindowManager(const LateWindowManager&) = delete;
    LateWindowManager& operator=(const LateWindowManager&) = delete;

    bool isReady() const { return display_ != nullptr; }
    quint32 makeWindow() {
        const Window made =
            XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 100, 100, 0, 0, 0);
        XSync(display_, False);
        return quint32(made);
    }
    void makeActive(quint32 window) {
        const long value = long(window);
        XChangeProperty(display_, DefaultRootWindow(display_), activeWindow_, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
        XSync(display_, False);
    }
    // The windows asked for and not yet activated, oldest first.
    const std::deque<quint32>& requests() {
        XSync(display_, False);
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == ClientMessage && event.xclient.message_type == activeWindow_)
                requests_.push_back(quint32(event.xclient.window));
        }
        return requests_;
    }
    void carryOutOne() {
        if (requests().empty())
            return;
        makeActive(requests_.front());
        requests_.pop_front();
    }
    void carryOutAll() {
        while (!requests().empty())
            carryOutOne();
    }

private:
    Display* display_ = nullptr;
    Atom activeWindow_ = 0;
    std::deque<quint32> requests_;
};

// One display and window manager for the suite: each test's windows are new ones, never a window that a note
// of an earlier test names.
class LateWindowManagerTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        display_ = new test::PrivateDisplay;
        if (!display_->start())
            return;
        previousDisplay_ = qgetenv("DISPLAY");
        qputenv("DISPLAY", display_->name().toLocal8Bit());
        // A repeated run's server may have the name of the last run's, whose connection the process still
        // shares: that connection finds out it is broken the first time it is used.
        if (const auto stale = host::X11Display::shared())
            stale->activeWindow();
        windowManager_ = new LateWindowManager(display_->name());
    }
    static void TearDownTestSuite() {
        delete windowManager_;
        qputenv("DISPLAY", previousDisplay_);
        delete display_;
    }
    void SetUp() override {
        ASSERT_TRUE(display_->failure().isEmpty()) << display_->failure().toStdString();
        ASSERT_TRUE(windowManager_ && windowManager_->isReady());
    }
    void TearDown() override { windowManager_->carryOutAll(); }

    // Lets the requests' watches hear what the window manager did.
    static void settle() {
        test::DesktopSession::waitUntil([] { return false; }, 0.2);
    }

    // `first` asked for while `active` is in front, then `second`; the window manager carries out only the
    // first request before `first` is asked for again.
    quint32 inFrontAfterAskingAgainWhileOneRequestBehind(quint32 active, quint32 first, quint32 second) {
        windowManager_->makeActive(active);
        settle();
        host::requestActivation(first);
        host::requestActivation(second);
        settle();
        windowManager_->carryOutOne();
        settle();
        host::requestActivation(first);
        windowManager_->carryOutAll();
        settle();
        return host::X11Display::shared()->activeWindow();
    }

    static inline test::PrivateDisplay* display_ = nullptr;
    static inline QByteArray previousDisplay_;
    static inline LateWindowManager* windowManager_ = nullptr;
};

// Home's window in front; Work raised, then Home (still the active one): the window manager, a request
// behind, has brought Work forward when Work is raised again, and Work is the one left in front.
TEST_F(LateWindowManagerTest, TheActiveWindowAskedForBehindAnotherStaysComingUntilItComes) {
    const quint32 homeWindow = windowManager_->makeWindow(), workWindow = windowManager_->makeWindow();
    EXPECT_EQ(inFrontAfterAskingAgainWhileOneRequestBehind(homeWindow, workWindow, homeWindow), workWindow);
}

// The same with a third window asked for second: it is coming from when it was asked until it comes.
TEST_F(LateWindowManagerTest, AWindowAskedForBehindAnotherStaysComingWhileThatOneComes) {
    const quint32 homeWindow = windowManager_->makeWindow(), workWindow = windowManager_->makeWindow(),
                  terminalWindow = windowManager_->makeWindow();
    EXPECT_EQ(inFrontAfterAskingAgainWhileOneRequestBehind(homeWindow, workWindow, terminalWindow),
              workWindow);
}

// Waiting for a raised window to be the active one hears the window manager: nothing while it has yet to
// carry the request out, the window's turn as soon as it has; a window active already is so at the next turn,
// and one never brought forward is waited for as long as asked.
TEST_F(LateWindowManagerTest, AWindowIsActiveOnceTheWindowManagerSaysSo) {
    const quint32 homeWindow = windowManager_->makeWindow(), workWindow = windowManager_->makeWindow();
    windowManager_->makeActive(homeWindow);
    settle();
    std::vector<bool> answers;
    const auto answer = [&](bool active) { answers.push_back(active); };

    ASSERT_TRUE(host::whenActiveWindow(workWindow, 5, answer));
    host::requestActivation(workWindow);
    settle();
    EXPECT_TRUE(answers.empty());
    windowManager_->carryOutAll();
    settle();
    EXPECT_EQ(answers, std::vector<bool>{true});

    ASSERT_TRUE(host::whenActiveWindow(workWindow, 5, answer));
    EXPECT_EQ(answers.size(), 1u);
    settle();
    EXPECT_EQ(answers, (std::vector<bool>{true, true}));

    ASSERT_TRUE(host::whenActiveWindow(homeWindow, 1, answer));
    settle();
    EXPECT_EQ(answers.size(), 2u);
    EXPECT_TRUE(test::DesktopSession::waitUntil([&] { return answers.size() == 3; }, 5));
    EXPECT_EQ(answers, (std::vector<bool>{true, true, false}));
}

} // namespace
