#pragma once

// What a benchmark program sets up around its runs, so that each program tells only what it measures:
//   - HomeRig: a temporary home folder and the program's Qt application;
//   - DesktopRig: a private desktop session (Xvfb, window manager, buses, Chromium; with a
//     ChromiumHelperSession the built helper too), run as the desktop's test user;
// and what the desktop benchmarks ask of such a session.
#include "CorvaneHelper/WindowTracking/AXProfileSource.h"
#include "Figures.h"
#include "Support/ChromiumSession.h"
#include "Support/DesktopSession.h"
#include "Support/HelperSession.h"
#include "Support/TemporaryHome.h"

#include <QCoreApplication>
#include <QString>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <type_traits>
#include <utility>
#include <vector>

namespace bench {

namespace detail {

// Widgets draw offscreen unless QT_QPA_PLATFORM names a platform; set before the application is made.
struct PlatformChoice {
    explicit PlatformChoice(bool drawsWidgets);
};

// As root, runs the whole program again as the desktop's test user (and never returns); at the end removes
// the fresh home folder that made.
struct TestUserRun {
    TestUserRun(int argc, char** argv);
    ~TestUserRun();
    TestUserRun(const TestUserRun&) = delete;
    TestUserRun& operator=(const TestUserRun&) = delete;
};

// Whether `started`; if not, says why on stderr.
bool saysWhyNot(bool started, const QString& reason);

} // namespace detail

// Lays out a stand-in proxy app "<name>.app" under `identifier` in the home's "Applications" folder. Its
// program stays while its launcher runs: this benchmark program itself, run again as a launcher
// (runStandInLauncher), which takes the links handed to the proxy app, from its start and on its event
// socket, and notes each in `record`, one a line. A launcher ends after `idleEndMs` without a link; 0 keeps
// it running. Whether it could.
bool writeStandInProxyApp(const test::TemporaryHome& home, const QString& name, const QString& identifier,
                          const QString& record, int idleEndMs = 0);
// When this program was started as a stand-in proxy app's launcher, runs as one and gives its exit status;
// else none. Called first thing in main(), before any application object is made.
std::optional<int> runStandInLauncher(int argc, char** argv);
// The process that holds the instance lock of the program under `identifier` (a helper, a launcher); 0 when
// none. A listing of processes by their program would also name a helper's children in the moment between
// their fork and their start as programs of their own.
pid_t instanceLockHolder(const QString& identifier);
// How many threads and open descriptors the process `pid` has; none when it is gone.
std::optional<std::pair<int, int>> threadsAndDescriptors(pid_t pid);

// A connection to the running helper's socket for as long as it lives, as the creator app keeps one: a
// helper without clients ends after a while unless it is the desktop's browser.
class HelperConnection {
public:
    HelperConnection();
    ~HelperConnection();
    HelperConnection(const HelperConnection&) = delete;
    HelperConnection& operator=(const HelperConnection&) = delete;
    bool isConnected() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// A stand-in browser known to the desktop by the entry standInBrowserEntry in the home folder, for web links
// and for `scheme`'s links where one is given; its program notes each start in `record`, a line
// "<seconds since the epoch> <link>". The rules name it standInBrowserID. Whether it could.
inline const QString standInBrowserEntry = QStringLiteral("benchbrowser.desktop");
inline const QString standInBrowserID = QStringLiteral("desktop.benchbrowser");
bool writeStandInDesktopBrowser(const QString& record, const QString& scheme = {});
// When the stand-in browser that notes its starts in `record` was first started with `link`, in seconds since
// the epoch; none when it was not.
std::optional<double> standInBrowserStart(const QString& record, const QString& link);

// The program in a temporary home folder with its application: QCoreApplication, or QApplication for
// benchmarks that draw widgets.
template <typename Application = QCoreApplication> class HomeRig {
public:
    HomeRig(int& argc, char** argv)
        : app_(argc, argv) {}

private:
    test::TemporaryHome home_;
    detail::PlatformChoice platform_{!std::is_same_v<Application, QCoreApplication>};
    Application app_;
};

// The program on a private desktop session of its own (test::DesktopSession or test::ChromiumHelperSession),
// in a temporary home folder, the session known to the benchmarks as `session`; everything the session
// started ends with the rig.
template <typename Session> class DesktopRig {
public:
    DesktopRig(int& argc, char** argv, Session*& session)
        : user_(argc, argv)
        , app_(argc, argv) {
        session = &session_;
    }

    // Whether the session started; if not, says why on stderr.
    bool start() { return detail::saysWhyNot(session_.start(), session_.failure()); }

private:
    detail::TestUserRun user_;
    test::TemporaryHome home_;
    QCoreApplication app_;
    Session session_;
};

// The whole of a benchmark program that needs only a private desktop session (see DesktopRig): the session
// starts, then the benchmarks run and their figures are printed against `targets`. 1 when the session did not
// start.
template <typename Session>
int mainOnDesktop(int& argc, char** argv, Session*& session, const std::vector<Target>& targets) {
    DesktopRig rig(argc, argv, session);
    if (!rig.start())
        return 1;
    return main(argc, argv, targets);
}

// Opens a window of Work in `session`'s Chromium; the milliseconds from the X server reporting it mapped to
// `client` hearing `expected` windows, or none when either did not happen within 20 s.
std::optional<double> openWindowShownToHeardMs(test::ChromiumHelperSession& session,
                                               test::HelperClient& client, qint64 expected);

// A window tracker in this process, trusted for accessibility as the helper is, started and watching
// `profile`; told Chrome's profiles when `profiles` names them.
std::shared_ptr<AXProfileSource> startTracker(const QString& profile,
                                              const std::vector<ChromeProfile>& profiles = {});

} // namespace bench
