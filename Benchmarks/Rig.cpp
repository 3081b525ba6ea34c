#include "Rig.h"

#include "CorvaneCore/Foundation/Paths.h"
#include "CorvaneCore/Messaging/LineSocket.h"
#include "CorvaneHost/Linux/Accessibility/AtspiAccessibility.h"
#include "CorvaneHost/Linux/Files/PrivacyGrants.h"
#include "CorvaneHost/Linux/Processes/EventDelivery.h"
#include "CorvaneHost/Services.h"
#include "Support/Files.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>

namespace bench {

namespace detail {

PlatformChoice::PlatformChoice(bool drawsWidgets) {
    // An explicit QT_QPA_PLATFORM is left as it stands. HomeRig declares its PlatformChoice before
    // its application member, so this runs before the application is constructed.
    if (drawsWidgets && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

TestUserRun::TestUserRun(int argc, char** argv) {
    test::DesktopSession::runAsUnprivilegedUser(argc, argv);
}

TestUserRun::~TestUserRun() {
    test::DesktopSession::removeFreshHome();
}

// Returns `started` unchanged, so a caller can test the result directly.
bool saysWhyNot(bool started, const QString& reason) {
    if (!started)
        std::fprintf(stderr, "no desktop session: %s\n", qPrintable(reason));
    return started;
}

} // namespace detail

namespace {

// Tells when the X server reports a window mapped at the top of the screen's tree (a managed window's frame;
// menus and tooltips, which bypass the window manager, are left out). A MapNotify carries no time, so a
// thread waits on a connection of its own and stamps each one by `clock` as it arrives: the time is the
// server's report, not the next turn of a poll.
class TopLevelMaps {
public:
    TopLevelMaps(const QString& display, const QElapsedTimer& clock)
        : clock_(clock)
        , connection_(xcb_connect(display.toLatin1().constData(), nullptr)) {
        // On a failed connection no thread starts, so isOpen reports false; the destructor still
        // disconnects.
        if (xcb_connection_has_error(connection_))
            return;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        // Substructure notification on the root reports MapNotify only for the root's direct
        // children, which is what limits this to top-level windows.
        xcb_change_window_attributes(connection_, root, XCB_CW_EVENT_MASK, &mask);
        // A round trip: the selection holds before the caller goes on to open a window.
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        // The thread starts last, once the event selection has taken effect on the server.
        thread_ = std::thread([this] { watch(); });
    }
    ~TopLevelMaps() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        xcb_disconnect(connection_);
    }
    bool isOpen() const { return thread_.joinable() && !xcb_connection_has_error(connection_); }
    // When the first window was mapped since the watch began, by the clock; none yet.
    std::optional<qint64> firstMapped() const {
        const qint64 at = firstMapped_.load();
        return at < 0 ? std::nullopt : std::optional<qint64>(at);
    }

private:
    void watch() {
        pollfd connection{xcb_get_file_descriptor(connection_), POLLIN, 0};
        while (!stop_ && !xcb_connection_has_error(connection_)) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const qint64 now = clock_.nsecsElapsed();
                // Masking with 0x7f clears the bit X sets on events sent by another client, so
                // those count as map notifications too.
                if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                    !reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect) {
                    qint64 none = -1;
                    // The exchange succeeds only while the value is still -1, so the first map's
                    // time stays and later maps leave it alone.
                    firstMapped_.compare_exchange_strong(none, now);
                }
                std::free(event);
            }
            ::poll(&connection, 1, 100); // wakes as the server writes; the time-out only checks for the end
        }
    }

    const QElapsedTimer& clock_;
    xcb_connection_t* connection_;
    std::atomic<bool> stop_{false};
    // -1 means nothing mapped yet; the clock's nanosecond readings are never negative.
    std::atomic<qint64> firstMapped_{-1};
    std::thread thread_;
};

} // namespace

// The clock starts before the watcher connects, and the reader thread and watcher are both running
// before the window opens. That way neither the map report nor the client's report can come before
// its observer.
std::optional<double> openWindowShownToHeardMs(test::ChromiumHelperSession& session,
                                               test::HelperClient& client, qint64 expected) {
    QElapsedTimer clock;
    clock.start();
    const TopLevelMaps maps(session.desktop().display(), clock);
    if (!maps.isOpen()) {
        std::fprintf(stderr, "cannot watch the display %s for windows\n",
                     qPrintable(session.desktop().display()));
        return std::nullopt;
    }
    std::atomic<qint64> heard{-1};
    // The wait for `expected` windows is already under way when the window opens; `heard` stays -1
    // if it does not succeed.
    std::thread reader([&] {
        if (client.hears(expected, 20))
            heard = clock.nsecsElapsed();
    });
    session.desktop().openWindow(QStringLiteral("Work"));
    reader.join();
    const std::optional<qint64> shown = maps.firstMapped();
    // For example, heard at 150,000,000 ns and shown at 120,000,000 ns gives 30.0 ms.
    if (heard < 0 || !shown)
        return std::nullopt;
    // Not clamped: a client that heard of the window before the server reported it mapped shows as such.
    return double(heard - *shown) / 1e6;
}

std::shared_ptr<AXProfileSource> startTracker(const QString& profile,
                                              const std::vector<ChromeProfile>& profiles) {
    // The grant comes before start, so the tracker begins with accessibility granted to this
    // process's own identifier.
    host::PrivacyGrants::grant(QStringLiteral("Accessibility"),
                               host::AtspiAccessibility::ownGrantIdentifier());
    auto tracker = std::make_shared<AXProfileSource>();
    tracker->start();
    // An empty list sends no update, leaving the tracker's profiles as start set them.
    if (!profiles.empty())
        tracker->updateProfiles(profiles);
    WatchScope scope;
    scope.profileDirectory = profile;
    tracker->updateWatched({scope});
    return tracker;
}

namespace {
// runStandInLauncher compares the first argument against this; it must stay what
// writeStandInProxyApp puts in the script.
const char* const launcherSwitch = "--stand-in-launcher";
}

bool writeStandInProxyApp(const test::TemporaryHome& home, const QString& name, const QString& identifier,
                          const QString& record, int idleEndMs) {
    const QVariantMap info{{QStringLiteral("CFBundleIdentifier"), identifier},
                           {QStringLiteral("CFBundleExecutable"), QStringLiteral("run")}};
    // The script passes four arguments after the program path (switch, identifier, record,
    // idleEndMs), which is why the launcher expects argc == 5. `exit $?` makes the launcher's
    // status the proxy app's.
    return test::writeScriptBundle(home.file(QStringLiteral("Applications/%1.app").arg(name)), info,
                                   QStringLiteral("#!/bin/sh\n'%1' %2 '%3' '%4' %5\nexit $?\n")
                                       .arg(QCoreApplication::applicationFilePath(),
                                            QString::fromLatin1(launcherSwitch), identifier, record)
                                       .arg(idleEndMs));
}

std::optional<int> runStandInLauncher(int argc, char** argv) {
    // Any other argument count or first argument is an ordinary benchmark run.
    if (argc != 5 || std::strcmp(argv[1], launcherSwitch) != 0)
        return std::nullopt;
    QCoreApplication app(argc, argv);
    const QString identifier = QString::fromLocal8Bit(argv[2]);
    // A non-numeric value reads as 0, which disables the idle end.
    const int idleEndMs = std::atoi(argv[4]);
    // Launch events are taken before listening and delivered only once the listener runs.
    const host::DeliveredEvents launch = host::takeLaunchEvents();
    QFile record(QString::fromLocal8Bit(argv[3]));
    // Append, so later launchers for the same record add lines instead of replacing them.
    if (!record.open(QIODevice::WriteOnly | QIODevice::Append))
        return 1;
    QTimer idle;
    idle.setSingleShot(true);
    QObject::connect(&idle, &QTimer::timeout, &app, &QCoreApplication::quit);
    // Each link restarts the single-shot timer. For example, with idleEndMs 2000 and links at 0 s
    // and 1.5 s, the app quits at 3.5 s.
    const auto restartIdle = [&] {
        if (idleEndMs > 0)
            idle.start(idleEndMs);
    };
    host::EventListener listener([&](const host::AppleEvent& event) {
        // One write a link, so that launchers of one proxy app that follow each other never mix their lines.
        record.write(event.directObject.value_or(QString()).toUtf8() + '\n');
        record.flush();
        restartIdle();
    });
    switch (listener.start(identifier)) {
    case host::EventListener::StartResult::listening:
        break;
    // Its launch events are forwarded and it ends at once: 0 when delivery succeeded.
    case host::EventListener::StartResult::anotherInstanceRuns:
        // As a second copy of a program does: its links go to the running one.
        return host::deliverToRunningApplication(identifier, launch.events, launch.deliveryID) ? 0 : 1;
    case host::EventListener::StartResult::failed:
        return 1;
    }
    // The launch's own links are noted before the first idle wait starts.
    if (!launch.events.empty())
        listener.deliver(launch);
    restartIdle();
    const int status = app.exec();
    listener.stop();
    return status;
}

// Finds the lock file's inode with stat, then scans /proc/locks for a FLOCK holder line whose
// device:inode field ends with that inode. Gives 0 when the file is missing, /proc/locks cannot be
// read, or no line matches.
pid_t instanceLockHolder(const QString& identifier) {
    struct stat lock {};
    if (::stat(QFile::encodeName(host::instanceLockPath(identifier)).constData(), &lock) != 0)
        return 0;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return 0;
    // "1: FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> 0 EOF"; waiters' lines start with "->".
    const QByteArray inode = ':' + QByteArray::number(quint64(lock.st_ino));
    for (const QByteArray& line : locks.readAll().split('\n')) {
        // simplified() collapses runs of spaces so the fields index reliably. On a waiter's line
        // fields[1] is "->", so waiters never match.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 6 && fields[1] == "FLOCK" && fields[5].endsWith(inode))
            return pid_t(fields[4].toInt());
    }
    return 0;
}

// Counts the entries of /proc/<pid>/task and /proc/<pid>/fd. A pid of 0, as instanceLockHolder
// gives when nothing holds the lock, has no /proc folder and so gives none.
std::optional<std::pair<int, int>> threadsAndDescriptors(pid_t pid) {
    const auto entries = [pid](const char* folder) {
        return int(QDir(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(folder)))
                       .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                       .size());
    };
    const int threads = entries("task");
    // An unreadable or missing task folder counts 0 and means the process is gone.
    if (threads == 0)
        return std::nullopt;
    return std::pair{threads, entries("fd")};
}

bool writeStandInDesktopBrowser(const QString& record, const QString& scheme) {
    const QString browser = QDir::homePath() + QStringLiteral("/bin/benchbrowser");
    const QString entries = QDir::homePath() + QStringLiteral("/.local/share/applications");
    if (!QDir().mkpath(QFileInfo(browser).path()) || !QDir().mkpath(entries))
        return false;
    test::writeFile(browser,
                    QStringLiteral("#!/bin/bash\necho \"$EPOCHREALTIME $1\" >> '%1'\n").arg(record).toUtf8(),
                    QDateTime::currentDateTime());
    QString types = QStringLiteral("x-scheme-handler/http;x-scheme-handler/https;");
    // The http and https types are always claimed; scheme "x" adds "x-scheme-handler/x;".
    if (!scheme.isEmpty())
        types += QStringLiteral("x-scheme-handler/%1;").arg(scheme);
    test::writeFile(entries + QLatin1Char('/') + standInBrowserEntry,
                    QStringLiteral("[Desktop Entry]\nType=Application\nName=Bench Browser\nExec=%1 %u\n"
                                   "MimeType=%2\n")
                        .arg(browser, types)
                        .toUtf8(),
                    QDateTime::currentDateTime());
    return QFile::setPermissions(browser, QFile::permissions(browser) | QFileDevice::ExeOwner);
}

// The first matching line wins. section(' ', 1) takes everything after the first space, so the
// link is compared whole.
std::optional<double> standInBrowserStart(const QString& record, const QString& link) {
    for (const QString& line : test::linesOf(record))
        if (line.section(QLatin1Char(' '), 1) == link)
            return line.section(QLatin1Char(' '), 0, 0).toDouble();
    return std::nullopt;
}

// A failed connect is caught and leaves fd_ at -1, which isConnected reports as false.
HelperConnection::HelperConnection() {
    try {
        fd_ = UnixSocket::connect(Corvane::socketPath());
    } catch (const std::exception&) {
        fd_ = -1;
    }
}

// Only a descriptor that was opened is closed.
HelperConnection::~HelperConnection() {
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace bench
