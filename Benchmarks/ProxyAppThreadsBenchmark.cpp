// The threads and descriptors of a helper that handed links to many proxy apps: 100 stand-in proxy apps run,
// each is handed one link through the built helper bundle's hand-off program, ten at a time, and the helper's
// threads and open descriptors are counted from /proc before the links, once every proxy app has its link,
// and 7 s later. A helper that keeps a queue for every proxy app it ever handed a link keeps it in all three.
// Everything runs in a temporary home under an identifier of its own, on this machine's unix sockets only,
// and ends by itself. Run by hand: build/Benchmarks/ProxyAppThreadsBenchmark [proxy apps [helper bundle of
// another build]]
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
#include <QProcess>
#include <QSet>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Installers of other checkouts end every helper under the usual identifier; this copy is left alone.
const QString probeID = QStringLiteral("app.corvane.proxy-threads-probe");
constexpr int kPatienceMs = 60000;
constexpr int kAtOnce = 10;
constexpr int kIdleWaitMs = 7000;

QString proxyID(int index) {
    return QStringLiteral("com.example.threads-probe.app%1").arg(index);
}
QString proxyLink(int index) {
    return QStringLiteral("https://app%1.example/link").arg(index);
}

class Probe {
public:
    ~Probe() {
        for (const pid_t pid : programs_)
            ::kill(pid, SIGTERM);
        for (int index = 0; index < proxyApps_; ++index)
            if (const pid_t launcher = bench::instanceLockHolder(proxyID(index)); launcher > 0)
                ::kill(launcher, SIGTERM);
        if (const pid_t helper = bench::instanceLockHolder(probeID); helper > 0)
            ::kill(helper, SIGTERM);
        QThread::msleep(500);
    }

    bool setUp(const QString& helper, int proxyApps) {
        proxyApps_ = proxyApps;
        if (!test::copyHelperAs(helper, helperBundle(), probeID) ||
            !test::writeStandInChrome(
                home_, QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(browserRecord())))
            return false;
        RuleSet rules;
        for (int index = 0; index < proxyApps; ++index) {
            if (!bench::writeStandInProxyApp(home_, QStringLiteral("App %1").arg(index), proxyID(index),
                                             proxyRecord()))
                return false;
            rules.rules.push_back(LinkRule{
                QUuid::createUuid(),
                QStringLiteral("App %1").arg(index),
                RouteTarget::proxyApp(proxyID(index)),
                true,
                MatchMode::any,
                {Condition{Condition::Kind::addresses, {QStringLiteral("app%1.example").arg(index)}}}});
        }
        rules.fallback = RouteTarget::browser(Corvane::chromeBundleID);
        rules.recordsHistory = false;
        Corvane::ensureSupportDirectory();
        RuleStore().save(rules);
        for (int index = 0; index < proxyApps; ++index) {
            qint64 pid = 0;
            if (!QProcess::startDetached(
                    home_.file(QStringLiteral("Applications/App %1.app/Contents/MacOS/run").arg(index)), {},
                    QString(), &pid))
                return false;
            programs_.push_back(pid_t(pid));
        }
        QElapsedTimer waited;
        waited.start();
        for (int index = 0; index < proxyApps; ++index)
            while (!QFileInfo::exists(host::eventSocketPath(proxyID(index))))
                if (waited.elapsed() > kPatienceMs)
                    return false;
                else
                    QThread::msleep(20);
        // The first link starts the helper.
        if (!handOff({QStringLiteral("https://warm.example/")}) ||
            !arrived(browserRecord(), {QStringLiteral("https://warm.example/")}))
            return false;
        client_ = std::make_unique<bench::HelperConnection>();
        return client_->isConnected();
    }

    bool handLinksToEveryProxyApp() {
        QStringList links;
        for (int index = 0; index < proxyApps_; ++index)
            links.append(proxyLink(index));
        for (qsizetype first = 0; first < links.size(); first += kAtOnce)
            if (!handOff(links.mid(first, kAtOnce)))
                return false;
        return arrived(proxyRecord(), links);
    }

    std::optional<std::pair<int, int>> helperCounts() const {
        return bench::threadsAndDescriptors(bench::instanceLockHolder(probeID));
    }

private:
    QString helperBundle() const { return home_.file(QStringLiteral("Applications/Probe Helper.app")); }
    QString browserRecord() const { return home_.file(QStringLiteral("browser.txt")); }
    QString proxyRecord() const { return home_.file(QStringLiteral("proxy-apps.txt")); }

    // Each link through a hand-off program of its own, all at once; whether every one returned 0.
    bool handOff(const QStringList& links) const {
        std::vector<std::unique_ptr<QProcess>> handOffs;
        for (const QString& link : links) {
            handOffs.push_back(std::make_unique<QProcess>());
            handOffs.back()->start(helperBundle() + QStringLiteral("/Contents/MacOS/CorvaneHandOff"), {link});
        }
        bool allReturned = true;
        for (const auto& process : handOffs) {
            if (!process->waitForFinished(kPatienceMs))
                process->kill(); // by its own pid
            process->waitForFinished();
            allReturned =
                allReturned && process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
        }
        return allReturned;
    }

    static bool arrived(const QString& record, const QStringList& links) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < kPatienceMs) {
            const QStringList lines = test::linesOf(record);
            const QSet<QString> seen(lines.begin(), lines.end());
            if (std::all_of(links.begin(), links.end(),
                            [&](const QString& link) { return seen.contains(link); }))
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    test::TemporaryHome home_;
    std::unique_ptr<bench::HelperConnection> client_;
    int proxyApps_ = 0;
    std::vector<pid_t> programs_;
};

void printCounts(const char* when, const std::optional<std::pair<int, int>>& counts) {
    if (counts)
        std::printf("  %-44s %4d threads, %4d open descriptors\n", when, counts->first, counts->second);
    else
        std::printf("  %-44s the helper is gone\n", when);
}

} // namespace

int main(int argc, char** argv) {
    if (const auto status = bench::runStandInLauncher(argc, argv))
        return *status;
    bench::HomeRig<> rig(argc, argv);
    const int proxyApps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    auto probe = std::make_unique<Probe>();
    if (!probe->setUp(argc > 2 ? QString::fromLocal8Bit(argv[2]) : test::builtHelperBundle(), proxyApps)) {
        std::fprintf(stderr,
                     "could not set the helper and the proxy apps up: build the Corvane target first\n");
        return 1;
    }
    const auto before = probe->helperCounts();
    if (!probe->handLinksToEveryProxyApp()) {
        std::fprintf(stderr, "not every proxy app took its link\n");
        return 1;
    }
    const auto handed = probe->helperCounts();
    QThread::msleep(kIdleWaitMs);
    const auto later = probe->helperCounts();
    std::printf("helper that handed one link to each of %d proxy apps:\n", proxyApps);
    printCounts("before the links:", before);
    printCounts("once every proxy app had its link:", handed);
    printCounts("7 s later:", later);
    if (before && later) {
        bench::printFigure("proxyAppThreads/threads kept", later->first - before->first, "threads", "<=", 0);
        bench::printFigure("proxyAppThreads/descriptors kept", later->second - before->second, "descriptors",
                           "<=", 0);
    }
    return 0;
}
