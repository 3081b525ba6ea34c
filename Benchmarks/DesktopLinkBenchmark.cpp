// A desktop link's cost: `xdg-open URL` through Corvane (the helper as the desktop's default browser, which
// routes the link to the browser its rules pick) against `xdg-open` straight to the same browser, in one
// interleaved run on a private display. Each figure is from the opener's start to the browser's start (the
// stand-in browser notes the time it was started); the direct road uses a link scheme that the same browser
// is the default for, so both roads cost xdg-open the same. Target: median ratio at most 1.10.
// Run by hand: build/Benchmarks/DesktopLinkBenchmark [rounds]
#include "CorvaneCore/Foundation/Paths.h"
#include "CorvaneCore/Routing/RuleStore.h"
#include "CorvaneHost/Services.h"
#include "CorvaneHost/Workspace.h"
#include "Figures.h"
#include "Rig.h"
#include "Samples.h"
#include "Support/PrivateDisplay.h"
#include "Support/TemporaryHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

const QString buildDir = QStringLiteral(CORVANE_BUILD_DIR);
const QString toolsDir = QStringLiteral(CORVANE_HOST_TOOLS_DIR);
const QString directScheme = QStringLiteral("benchdirect");

// One road's row: the median and p90 of its times, kept in seconds.
void printTimes(const char* road, const std::vector<double>& seconds) {
    std::printf("  %-16s median %.1f ms, p90 %.1f ms\n", road, bench::median(seconds) * 1000,
                bench::percentile(seconds, 0.9) * 1000);
}

double wallSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

class Bench {
public:
    explicit Bench(const test::PrivateDisplay& display)
        : display_(display) {}

    // Installs the helper as the default browser and a stand-in browser that notes when it starts.
    bool setUp() {
        if (run(toolsDir + QStringLiteral("/corvane-dev-install"),
                {buildDir + QStringLiteral("/Corvane.app")}) != 0)
            return false;
        if (!bench::writeStandInDesktopBrowser(record(), directScheme))
            return false;
        if (run(QStringLiteral("xdg-mime"), {QStringLiteral("default"), bench::standInBrowserEntry,
                                             QStringLiteral("x-scheme-handler/") + directScheme}) != 0)
            return false;
        RuleSet rules;
        rules.fallback = RouteTarget::browser(bench::standInBrowserID);
        RuleStore().save(rules);
        // The first link starts the resident helper; the figures are of the helper as it runs.
        return open(QStringLiteral("https://warm.example/")).has_value();
    }

    // Ends the resident helper of this home, by its process identifier.
    void tearDown() {
        for (const auto& running : host::workspace().runningApplications(Corvane::helperBundleID))
            if (running.bundlePath.startsWith(home_.path()))
                ::kill(running.processIdentifier, SIGTERM);
    }

    // Seconds from xdg-open's start to the browser's start for `link`; none when it never arrived.
    std::optional<double> open(const QString& link) {
        const double started = wallSeconds();
        QProcess opener;
        opener.setProcessEnvironment(environment());
        opener.setStandardOutputFile(QProcess::nullDevice());
        opener.setStandardErrorFile(QProcess::nullDevice());
        opener.start(QStringLiteral("xdg-open"), {link});
        opener.waitForFinished(20000);
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 20000) {
            if (const std::optional<double> arrived = bench::standInBrowserStart(record(), link))
                return *arrived - started;
            QThread::msleep(1);
        }
        return std::nullopt;
    }

private:
    QString record() const { return home_.file(QStringLiteral("arrivals.txt")); }

    QProcessEnvironment environment() const {
        QProcessEnvironment environment = display_.environment();
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID", "BROWSER"})
            environment.remove(QString::fromLatin1(name));
        return environment;
    }

    int run(const QString& program, const QStringList& arguments) {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(program, arguments);
        if (!process.waitForFinished(30000))
            return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    test::TemporaryHome home_;
    const test::PrivateDisplay& display_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20;
    test::PrivateDisplay display;
    if (!display.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(display.failure()));
        return 1;
    }
    Bench links(display);
    if (!links.setUp()) {
        std::fprintf(stderr, "the helper did not take the first link: build the Corvane, CorvaneHelper and "
                             "host tool targets first\n");
        links.tearDown();
        return 1;
    }
    std::vector<double> throughCorvane;
    std::vector<double> direct;
    for (int round = 0; round < rounds; ++round) {
        const QString path = QStringLiteral("example.com/page%1").arg(round);
        const auto corvane = links.open(QStringLiteral("https://") + path);
        const auto straight = links.open(directScheme + QStringLiteral("://") + path);
        if (!corvane || !straight) {
            std::fprintf(stderr, "round %d: a link never reached the browser\n", round);
            links.tearDown();
            return 1;
        }
        throughCorvane.push_back(*corvane);
        direct.push_back(*straight);
    }
    links.tearDown();
    const double ratio = bench::median(throughCorvane) / bench::median(direct);
    std::printf("desktop link, %d rounds interleaved\n", rounds);
    printTimes("through Corvane:", throughCorvane);
    printTimes("direct:", direct);
    bench::printFigure("throughCorvane/direct", ratio, "ratio", "<=", 1.10);
    return 0;
}
