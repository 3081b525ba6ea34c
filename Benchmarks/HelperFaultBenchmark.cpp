// Links on every road while the helper is ended at random moments: links go, one every 50 ms, each through
// the built helper bundle's hand-off program as the desktop hands it on, in turn to a proxy app that runs, to
// one whose launcher is stopped (SIGSTOP) for a second now and then and resumed, to one that is not running
// (its launcher ends soon after its last link, so most of its links start it) and to a plain browser (the
// rules' fallback); meanwhile the running helper is ended every 0.3–1 s, by SIGTERM or SIGKILL chosen at
// random. Every stand-in notes the links it took; each link must arrive once. Figures: links lost (target 0)
// and opened twice (target at most 1 %), per road, and the threads of the helper that runs at the end, 7 s
// after the last link (target: no more than the first helper had before any fault).
// Everything runs in a temporary home under an identifier of its own, on this machine's unix sockets only,
// and ends by itself. Run by hand: build/Benchmarks/HelperFaultBenchmark [links [helper bundle of another
// build]]
#include "CorvaneCore/Foundation/Paths.h"
#include "CorvaneCore/Routing/RuleStore.h"
#include "CorvaneHost/Linux/Processes/EventDelivery.h"
#include "Figures.h"
#include "Rig.h"
#include "Support/Files.h"
#include "Support/StandInBundles.h"
#include "Support/TemporaryHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <array>
#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Installers of other checkouts end every helper under the usual identifier; this copy is left alone.
const QString probeID = QStringLiteral("app.corvane.fault-probe");
constexpr int kLinkIntervalMs = 50;
constexpr int kFewestEndMs = 300;
constexpr int kMostEndMs = 1000;
// The stopped launcher: stopped this long, every so often.
constexpr int kStoppedMs = 1000;
constexpr int kStopEveryMs = 2500;
// The launcher of the proxy app that is not running ends this long after its last link.
constexpr int kColdLauncherIdleMs = 150;
// How long the links still under way may take to arrive once the faults stop.
constexpr int kSettleMs = 60000;
constexpr int kPatienceMs = 60000;

enum Road { running, stopped, notRunning, browser, roads };
const std::array<const char*, roads> roadNames = {"proxy app running", "proxy app stopped and resumed",
                                                  "proxy app not running", "plain browser"};
const std::array<const char*, roads> roadHosts = {"running", "stopped", "cold", "plain"};
const std::array<const char*, browser> proxyIDs = {"com.example.fault.running", "com.example.fault.stopped",
                                                   "com.example.fault.cold"};

QString linkFor(Road road, int index) {
    return QStringLiteral("https://%1.example/%2").arg(QLatin1String(roadHosts[road])).arg(index);
}

struct Tally {
    int sent = 0;
    int lost = 0;
    int duplicated = 0;
};

class Faults {
public:
    ~Faults() {
        resumeStopped();
        for (const pid_t pid : programs_)
            ::kill(pid, SIGTERM);
        for (const char* id : proxyIDs)
            if (const pid_t launcher = bench::instanceLockHolder(QString::fromLatin1(id)); launcher > 0)
                ::kill(launcher, SIGTERM);
        QElapsedTimer waited;
        waited.start();
        // Ended and waited for, so that none still writes into the home as it is removed.
        while (waited.elapsed() < 10000)
            if (const pid_t helper = bench::instanceLockHolder(probeID); helper > 0) {
                ::kill(helper, SIGTERM);
                QThread::msleep(100);
            } else {
                break;
            }
    }

    bool setUp(const QString& helper) {
        if (!test::copyHelperAs(helper, helperBundle(), probeID) ||
            !test::writeStandInChrome(
                home_, QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(record(browser))))
            return false;
        RuleSet rules;
        for (int road = running; road < browser; ++road) {
            const QString name = QStringLiteral("Fault %1").arg(road);
            if (!bench::writeStandInProxyApp(home_, name, QString::fromLatin1(proxyIDs[road]),
                                             record(Road(road)),
                                             road == notRunning ? kColdLauncherIdleMs : 0))
                return false;
            rules.rules.push_back(
                LinkRule{QUuid::createUuid(),
                         name,
                         RouteTarget::proxyApp(QString::fromLatin1(proxyIDs[road])),
                         true,
                         MatchMode::any,
                         {Condition{Condition::Kind::addresses,
                                    {QStringLiteral("%1.example").arg(QLatin1String(roadHosts[road]))}}}});
        }
        rules.fallback = RouteTarget::browser(Corvane::chromeBundleID);
        rules.recordsHistory = false;
        Corvane::ensureSupportDirectory();
        RuleStore().save(rules);
        for (const Road road : {running, stopped}) {
            qint64 pid = 0;
            if (!QProcess::startDetached(
                    home_.file(QStringLiteral("Applications/Fault %1.app/Contents/MacOS/run").arg(int(road))),
                    {}, QString(), &pid))
                return false;
            programs_.push_back(pid_t(pid));
        }
        QElapsedTimer waited;
        waited.start();
        while (!(bench::instanceLockHolder(QString::fromLatin1(proxyIDs[running])) > 0 &&
                 QFileInfo::exists(host::eventSocketPath(QString::fromLatin1(proxyIDs[running]))) &&
                 bench::instanceLockHolder(QString::fromLatin1(proxyIDs[stopped])) > 0 &&
                 QFileInfo::exists(host::eventSocketPath(QString::fromLatin1(proxyIDs[stopped]))))) {
            if (waited.elapsed() > kPatienceMs)
                return false;
            QThread::msleep(20);
        }
        stoppedLauncher_ = bench::instanceLockHolder(QString::fromLatin1(proxyIDs[stopped]));
        // The first link starts the helper.
        auto warm = startHandOff(QStringLiteral("https://warm.example/"));
        if (!warm->waitForFinished(kPatienceMs) || warm->exitCode() != 0)
            return false;
        startCounts_ = bench::threadsAndDescriptors(bench::instanceLockHolder(probeID));
        return startCounts_.has_value();
    }

    // Sends `links` links, spread over the roads in turn, while the helper is ended again and again.
    void run(int links) {
        std::vector<std::unique_ptr<QProcess>> handOffs;
        QElapsedTimer clock;
        clock.start();
        qint64 nextEnd = nextAfter(0, kFewestEndMs, kMostEndMs);
        qint64 nextStop = kStopEveryMs;
        qint64 resumeAt = -1;
        for (int sent = 0; sent < links;) {
            const qint64 now = clock.elapsed();
            if (now >= qint64(sent) * kLinkIntervalMs) {
                const Road road = Road(sent % roads);
                handOffs.push_back(startHandOff(linkFor(road, tallies_[road].sent++)));
                ++sent;
            }
            if (now >= nextEnd) {
                const int signal = QRandomGenerator::global()->bounded(2) ? SIGKILL : SIGTERM;
                if (const pid_t helper = bench::instanceLockHolder(probeID);
                    helper > 0 && ::kill(helper, signal) == 0)
                    ++(signal == SIGKILL ? kills_ : terms_);
                nextEnd = nextAfter(now, kFewestEndMs, kMostEndMs);
            }
            if (now >= nextStop && resumeAt < 0) {
                ::kill(stoppedLauncher_, SIGSTOP);
                ++stops_;
                resumeAt = now + kStoppedMs;
            }
            if (resumeAt >= 0 && now >= resumeAt) {
                resumeStopped();
                resumeAt = -1;
                nextStop = now + kStopEveryMs;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            QThread::msleep(1);
        }
        resumeStopped();
        for (const auto& handOff : handOffs) {
            if (!handOff->waitForFinished(kPatienceMs))
                handOff->kill(); // by its own pid
            handOff->waitForFinished();
            if (handOff->exitStatus() != QProcess::NormalExit || handOff->exitCode() != 0)
                ++failedHandOffs_;
        }
        countArrivals();
    }

    // The helper that runs at the end, started by one more link where the last end left none.
    std::optional<std::pair<int, int>> helperCounts() {
        if (bench::instanceLockHolder(probeID) <= 0) {
            auto last = startHandOff(QStringLiteral("https://last.example/"));
            last->waitForFinished(kPatienceMs);
        }
        if (!client_)
            client_ = std::make_unique<bench::HelperConnection>();
        return bench::threadsAndDescriptors(bench::instanceLockHolder(probeID));
    }

    // The helper as it first ran, before any fault.
    std::pair<int, int> startCounts() const { return *startCounts_; }

    void report() const {
        int lost = 0, duplicated = 0, sent = 0;
        std::printf(
            "helper ended %d times by SIGTERM and %d by SIGKILL; the stopped launcher stopped %d times; "
            "%d hand-offs failed\n",
            terms_, kills_, stops_, failedHandOffs_);
        for (int road = 0; road < roads; ++road) {
            const Tally& tally = tallies_[road];
            std::printf("  %-30s %4d links: %3d lost, %3d opened twice\n", roadNames[road], tally.sent,
                        tally.lost, tally.duplicated);
            lost += tally.lost;
            duplicated += tally.duplicated;
            sent += tally.sent;
        }
        std::printf("  %-30s %4d links: %3d lost, %3d opened twice (%.1f %%)\n", "all", sent, lost,
                    duplicated, 100.0 * duplicated / std::max(1, sent));
        bench::printFigure("helperFaults/lost", lost, "links", "<=", 0);
        bench::printFigure("helperFaults/opened twice", 100.0 * duplicated / std::max(1, sent), "%", "<=", 1);
    }

private:
    QString helperBundle() const { return home_.file(QStringLiteral("Applications/Fault Helper.app")); }
    QString record(Road road) const {
        return home_.file(QStringLiteral("arrivals-%1.txt").arg(QLatin1String(roadHosts[road])));
    }

    static qint64 nextAfter(qint64 now, int fewest, int most) {
        return now + QRandomGenerator::global()->bounded(fewest, most + 1);
    }

    void resumeStopped() const {
        if (stoppedLauncher_ > 0)
            ::kill(stoppedLauncher_, SIGCONT);
    }

    std::unique_ptr<QProcess> startHandOff(const QString& link) const {
        auto process = std::make_unique<QProcess>();
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        process->start(helperBundle() + QStringLiteral("/Contents/MacOS/CorvaneHandOff"), {link});
        return process;
    }

    // Waits until every link arrived (and a moment more, for a second arrival), or until the settle time ran
    // out.
    void countArrivals() {
        std::array<QHash<QString, int>, roads> arrivals;
        const auto tallied = [&] {
            int present = 0;
            for (int road = 0; road < roads; ++road) {
                arrivals[road].clear();
                for (const QString& line : test::linesOf(record(Road(road))))
                    ++arrivals[road][line];
                for (int index = 0; index < tallies_[road].sent; ++index)
                    present += arrivals[road].contains(linkFor(Road(road), index)) ? 1 : 0;
            }
            return present;
        };
        int total = 0;
        for (const Tally& tally : tallies_)
            total += tally.sent;
        QElapsedTimer waited;
        waited.start();
        while (tallied() < total && waited.elapsed() < kSettleMs)
            QThread::msleep(100);
        QThread::msleep(2000);
        tallied();
        for (int road = 0; road < roads; ++road)
            for (int index = 0; index < tallies_[road].sent; ++index) {
                const int count = arrivals[road].value(linkFor(Road(road), index));
                tallies_[road].lost += count == 0 ? 1 : 0;
                tallies_[road].duplicated += count > 1 ? count - 1 : 0;
            }
    }

    test::TemporaryHome home_;
    std::unique_ptr<bench::HelperConnection> client_; // keeps the helper at the end from ending idle
    std::vector<pid_t> programs_;
    pid_t stoppedLauncher_ = 0;
    std::array<Tally, roads> tallies_{};
    int terms_ = 0, kills_ = 0, stops_ = 0, failedHandOffs_ = 0;
    std::optional<std::pair<int, int>> startCounts_;
};

void printCounts(const char* when, const std::optional<std::pair<int, int>>& counts) {
    if (counts)
        std::printf("  %-40s %4d threads, %4d open descriptors\n", when, counts->first, counts->second);
    else
        std::printf("  %-40s no helper runs\n", when);
}

} // namespace

int main(int argc, char** argv) {
    if (const auto status = bench::runStandInLauncher(argc, argv))
        return *status;
    bench::HomeRig<> rig(argc, argv);
    const int links = argc > 1 ? std::max(4, std::atoi(argv[1])) : 400;
    auto faults = std::make_unique<Faults>();
    if (!faults->setUp(argc > 2 ? QString::fromLocal8Bit(argv[2]) : test::builtHelperBundle())) {
        std::fprintf(stderr,
                     "could not set the helper and the proxy apps up: build the Corvane target first\n");
        return 1;
    }
    faults->run(links);
    faults->report();
    const auto atEnd = faults->helperCounts();
    QThread::msleep(7000);
    const auto later = faults->helperCounts();
    std::printf("the helper:\n");
    printCounts("as it first ran, before the faults:", faults->startCounts());
    printCounts("at the end, once every link settled:", atEnd);
    printCounts("7 s later:", later);
    if (later)
        bench::printFigure("helperFaults/helper threads at the end", later->first, "threads",
                           "<=", faults->startCounts().first);
    return 0;
}
