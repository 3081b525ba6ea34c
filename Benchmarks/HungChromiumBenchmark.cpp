// What a user sees while Chromium hangs. On a private desktop (Support/ChromiumSession.h) Chromium shows
// windows of two profiles, the helper is installed as a user installs it (the desktop's default browser), and
// a client of Work's, as a proxy app is, has the helper watch Chrome's windows. Then Chromium's browser
// process is stopped (SIGSTOP, as a browser hung on a page, a GPU fault, a debugger or a stalled disk is) and
// goes on (SIGCONT) after a while. From the stop until 10 s after it goes on:
//   - that client asks the helper for its `status` every 100 ms, keeping each round trip;
//   - a link for another browser (a stand-in desktop entry that notes when it starts, the rules' fallback)
//     goes through `xdg-open` every 2 s, each link its own and each opener run and waited for on its own, so
//     that one stuck does not hold the next back.
// Figures: the slowest `status` round trip and the slowest link (from the opener's start to the browser's
// start), each under 100 ms; the links that never arrived, none; and the time from Chromium going on until a
// `status` answer counts Work's windows as before the stop, under 5 s.
// Run by hand: build/Benchmarks/HungChromiumBenchmark [seconds stopped] (or CORVANE_BENCH_STOP_SECONDS; 180
// by default). As root it re-runs itself as the test user.
#include "CorvaneCore/Foundation/Paths.h"
#include "CorvaneCore/Routing/RuleStore.h"
#include "Figures.h"
#include "Rig.h"
#include "Samples.h"
#include "StatusProbe.h"
#include "Support/HostToolRun.h"
#include "Support/ProgramEnd.h"

#include <QDir>
#include <QProcess>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

using Clock = bench::StatusProbe::Clock;

const QString work = QStringLiteral("Work");
constexpr int kLinkEveryMs = 2000;
constexpr double kAfterGoingOnSeconds = 10;
constexpr double kCountedAgainWithinSeconds = 30;

test::ChromiumHelperSession* session = nullptr;

double wallSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double msBetween(Clock::time_point from, Clock::time_point until) {
    return std::chrono::duration<double, std::milli>(until - from).count();
}

int stopSeconds(int argc, char** argv) {
    if (argc > 1)
        return std::max(1, std::atoi(argv[1]));
    if (qEnvironmentVariableIsSet("CORVANE_BENCH_STOP_SECONDS"))
        return std::max(1, qEnvironmentVariableIntValue("CORVANE_BENCH_STOP_SECONDS"));
    return 180;
}

QString arrivals() {
    return QDir::homePath() + QStringLiteral("/arrivals.txt");
}

// The session's environment as a desktop without a named desktop environment gives its programs, so that
// xdg-open asks the desktop entries for the default browser.
QProcessEnvironment openerEnvironment() {
    QProcessEnvironment environment = session->desktop().programEnvironment();
    environment.insert(QStringLiteral("HOME"), QDir::homePath());
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                             "GNOME_DESKTOP_SESSION_ID", "WAYLAND_DISPLAY", "BROWSER"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

// Links sent through xdg-open, each opener a program of its own that runs alongside the others and is killed
// once it ran for `patience` seconds; not what it started, which may be the resident helper. The main
// thread's events must run.
class Links {
public:
    struct Link {
        QString url;
        double sent = 0; // seconds since the epoch, as the opener started
        bool openerEnded = false;
        int openerStatus = -1; // xdg-open's exit status; -1 when it crashed or was ended
    };

    explicit Links(double patience)
        : patience_(patience) {}
    ~Links() {
        for (const auto& opener : openers_)
            if (opener->state() != QProcess::NotRunning) {
                opener->kill();
                opener->waitForFinished(5000);
            }
    }
    Links(const Links&) = delete;
    Links& operator=(const Links&) = delete;

    void send(const QString& url) {
        const std::size_t index = links_.size();
        links_.push_back({url, wallSeconds()});
        auto opener = std::make_unique<QProcess>();
        opener->setProcessEnvironment(openerEnvironment());
        opener->setStandardOutputFile(QProcess::nullDevice());
        opener->setStandardErrorFile(QProcess::nullDevice());
        QProcess* running = opener.get();
        QObject::connect(running, &QProcess::finished, [this, index](int code, QProcess::ExitStatus status) {
            links_[index].openerEnded = true;
            links_[index].openerStatus = status == QProcess::NormalExit ? code : -1;
        });
        QObject::connect(running, &QProcess::errorOccurred, [this, index](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                links_[index].openerEnded = true;
        });
        QTimer::singleShot(int(patience_ * 1000), running, [running] {
            if (running->state() != QProcess::NotRunning)
                running->kill();
        });
        running->start(QStringLiteral("xdg-open"), {url});
        openers_.push_back(std::move(opener));
    }

    bool openersEnded() const {
        return std::all_of(links_.begin(), links_.end(), [](const Link& link) { return link.openerEnded; });
    }
    // Every link whose opener ended well has reached the browser.
    bool handedOn() const {
        return std::all_of(links_.begin(), links_.end(), [](const Link& link) {
            return link.openerStatus != 0 || bench::standInBrowserStart(arrivals(), link.url);
        });
    }
    const std::vector<Link>& sent() const { return links_; }
    // Seconds from the link's opener's start to the browser's start; none when it never arrived.
    static std::optional<double> delay(const Link& link) {
        const std::optional<double> arrived = bench::standInBrowserStart(arrivals(), link.url);
        return arrived ? std::optional(*arrived - link.sent) : std::nullopt;
    }

private:
    double patience_;
    std::vector<Link> links_;
    std::vector<std::unique_ptr<QProcess>> openers_;
};

// Installs the helper as the desktop's default browser, with the stand-in browser as the rules' fallback, in
// place of the session's own helper; the first link starts it. Whether it took that link.
bool installHelper() {
    session->helper().stop();
    const test::ToolRun install =
        test::runLoggingTo(QStringLiteral(CORVANE_HOST_TOOLS_DIR "/corvane-dev-install"),
                           {QStringLiteral(CORVANE_BUILD_DIR "/Corvane.app")},
                           QDir::homePath() + QStringLiteral("/install.log"));
    if (install.status != 0) {
        std::fprintf(stderr, "corvane-dev-install failed: %s\n", qPrintable(install.output));
        return false;
    }
    if (!bench::writeStandInDesktopBrowser(arrivals()))
        return false;
    RuleSet rules;
    rules.fallback = RouteTarget::browser(bench::standInBrowserID);
    RuleStore().save(rules);
    Links first(30);
    first.send(QStringLiteral("https://warm.example/"));
    return test::DesktopSession::waitUntil(
        [&] { return first.openersEnded() && Links::delay(first.sent().front()).has_value(); }, 30);
}

QString shortTime(double ms) {
    return ms < 1000 ? QStringLiteral("%1 ms").arg(ms, 0, 'f', 0)
                     : QStringLiteral("%1 s").arg(ms / 1000, 0, 'f', 1);
}

// What the answers said of Work's windows, each distinct saying with how often it was said.
QString sayings(const std::vector<bench::StatusProbe::Answer>& answers) {
    std::map<QString, int> counted;
    for (const bench::StatusProbe::Answer& answer : answers)
        ++counted[QStringLiteral("%1 %2")
                      .arg(answer.windowCount.value_or(-1))
                      .arg(answer.confidence ? toString(*answer.confidence) : QStringLiteral("?"))];
    QStringList said;
    for (const auto& [saying, times] : counted)
        said.append(QStringLiteral("%1 ×%2").arg(saying).arg(times));
    return said.join(QStringLiteral(", "));
}

void printMissingFigure(const char* name, const char* unit, double limit, const char* why) {
    std::printf("figure: %s value=- unit=%s target=<%g met=no (%s)\n", name, unit, limit, why);
}

// When the first answer to a request sent from `from` on came back that counted `count` of Work's windows,
// certain; none yet.
std::optional<Clock::time_point> countedSince(bench::StatusProbe& probe, qint64 count,
                                              Clock::time_point from) {
    for (const bench::StatusProbe::Answer& answer : probe.answersFrom(from))
        if (answer.windowCount == count && answer.confidence == CountConfidence::certain)
            return answer.answered;
    return std::nullopt;
}

// What a run saw from the stop on.
struct Outcome {
    int stoppedSeconds = 0;
    double afterSeconds = 0;         // how long `status` and links went on after Chromium did
    std::vector<double> statusMs;    // each round trip; one still waiting counts for as long as it has waited
    double slowestStatusAskedAt = 0; // seconds after the stop
    bool stillAnswering = true;      // the client still has the helper
    QString saidDuringStop;
    std::vector<Links::Link> links;
    std::vector<double> linkMs; // of the links that arrived
    int lost = 0;
    std::optional<double> countedAgainSeconds;
};

// Stops Chromium for `stopped` seconds while links go out, then lets it go on and waits until the probe's
// answers count Work's `count` windows again; what the probe and the links saw.
Outcome hangChromium(int stopped, bench::StatusProbe& probe, qint64 count, double patience) {
    Links links(patience);
    int sent = 0;
    const auto sendLink = [&] {
        links.send(QStringLiteral("https://example.com/hung-chromium/%1").arg(++sent));
    };
    QTimer sender;
    QObject::connect(&sender, &QTimer::timeout, sendLink);
    const pid_t chromium = session->desktop().chromiumPid();
    const Clock::time_point stoppedAt = Clock::now();
    ::kill(chromium, SIGSTOP);
    sendLink();
    sender.start(kLinkEveryMs);
    test::DesktopSession::waitUntil([] { return false; }, stopped);
    ::kill(chromium, SIGCONT);
    const Clock::time_point wentOnAt = Clock::now();
    std::optional<Clock::time_point> countedAgain;
    test::DesktopSession::waitUntil(
        [&] { return (countedAgain = countedSince(probe, count, wentOnAt)).has_value(); },
        kCountedAgainWithinSeconds);
    test::DesktopSession::waitUntil(
        [&] { return Clock::now() - wentOnAt >= std::chrono::duration<double>(kAfterGoingOnSeconds); },
        kAfterGoingOnSeconds);
    sender.stop();
    const Clock::time_point sendingEnded = Clock::now();
    test::DesktopSession::waitUntil([&] { return links.openersEnded(); }, patience);
    test::DesktopSession::waitUntil([&] { return links.handedOn(); }, 10);

    Outcome outcome;
    outcome.stoppedSeconds = stopped;
    outcome.afterSeconds = msBetween(wentOnAt, sendingEnded) / 1000;
    std::vector<bench::StatusProbe::Answer> duringStop;
    for (const bench::StatusProbe::Answer& answer : probe.answersFrom(stoppedAt)) {
        if (answer.asked < sendingEnded) {
            const double ms = msBetween(answer.asked, answer.answered);
            if (ms > bench::slowest(outcome.statusMs))
                outcome.slowestStatusAskedAt = msBetween(stoppedAt, answer.asked) / 1000;
            outcome.statusMs.push_back(ms);
        }
        if (answer.asked < wentOnAt)
            duringStop.push_back(answer);
    }
    if (const auto waiting = probe.waitingSince()) {
        outcome.slowestStatusAskedAt = msBetween(stoppedAt, *waiting) / 1000;
        outcome.statusMs.push_back(msBetween(*waiting, Clock::now()));
    }
    outcome.stillAnswering = probe.connected();
    outcome.saidDuringStop = sayings(duringStop);
    outcome.links = links.sent();
    for (const Links::Link& link : outcome.links)
        if (const std::optional<double> delay = Links::delay(link))
            outcome.linkMs.push_back(*delay * 1000);
        else
            ++outcome.lost;
    if (countedAgain)
        outcome.countedAgainSeconds = msBetween(wentOnAt, *countedAgain) / 1000;
    return outcome;
}

// How the openers ended, each way with how many.
QString openerEnds(const std::vector<Links::Link>& links) {
    std::map<QString, int> ends;
    for (const Links::Link& link : links)
        ++ends[!link.openerEnded         ? QStringLiteral("still running")
               : link.openerStatus == -1 ? QStringLiteral("ended by a signal")
                                         : QStringLiteral("status %1").arg(link.openerStatus)];
    QStringList said;
    for (const auto& [end, times] : ends)
        said.append(QStringLiteral("%1 ×%2").arg(end).arg(times));
    return said.join(QStringLiteral(", "));
}

void report(const Outcome& outcome) {
    const auto within = [&](double ms) {
        return std::count_if(outcome.linkMs.begin(), outcome.linkMs.end(),
                             [&](double delay) { return delay <= ms; });
    };
    std::printf(
        "Chromium stopped %d s; status asked every 100 ms and a link sent every 2 s from the stop until "
        "%.0f s after it went on\n",
        outcome.stoppedSeconds, outcome.afterSeconds);
    std::printf("  status: %zu asked, median %.1f ms, p99 %.1f ms, slowest %.1f ms (asked %.1f s after the "
                "stop)%s\n",
                outcome.statusMs.size(), bench::median(outcome.statusMs),
                bench::percentile(outcome.statusMs, 0.99), bench::slowest(outcome.statusMs),
                outcome.slowestStatusAskedAt, outcome.stillAnswering ? "" : "; the client lost the helper");
    std::printf("  status during the stop said of Work's windows (count confidence): %s\n",
                qPrintable(outcome.saidDuringStop));
    std::printf(
        "  links: %zu sent, %zu within 100 ms, %zu within 1 s, %d never arrived; median %.1f ms, slowest "
        "%.1f ms\n",
        outcome.links.size(), std::size_t(within(100)), std::size_t(within(1000)), outcome.lost,
        bench::median(outcome.linkMs), bench::slowest(outcome.linkMs));
    std::printf("  xdg-open ended: %s\n", qPrintable(openerEnds(outcome.links)));
    std::printf("\n| Chromium stopped | slowest `status` | slowest link | links lost |\n|---|---|---|---|\n"
                "| %d s | %s | %s | %d of %zu |\n\n",
                outcome.stoppedSeconds, qPrintable(shortTime(bench::slowest(outcome.statusMs))),
                qPrintable(shortTime(bench::slowest(outcome.linkMs))), outcome.lost, outcome.links.size());

    if (outcome.stillAnswering)
        bench::printFigure("hungChromium/slowest status", bench::slowest(outcome.statusMs), "ms", "<", 100);
    else
        printMissingFigure("hungChromium/slowest status", "ms", 100, "the client lost the helper");
    bench::printFigure("hungChromium/slowest link", bench::slowest(outcome.linkMs), "ms", "<", 100);
    bench::printFigure("hungChromium/links lost", outcome.lost, "links", "<=", 0);
    if (outcome.countedAgainSeconds)
        bench::printFigure("hungChromium/windows counted again after", *outcome.countedAgainSeconds, "s", "<",
                           5);
    else
        printMissingFigure("hungChromium/windows counted again after", "s", 5, "not within 30 s");
}

} // namespace

int main(int argc, char** argv) {
    bench::DesktopRig rig(argc, argv, session);
    if (!rig.start())
        return 1;
    const int stopped = stopSeconds(argc, argv);
    if (!installHelper()) {
        std::fprintf(stderr,
                     "the helper did not take the first link: build the Corvane, CorvaneHelper and host "
                     "tool targets first\n");
        test::endProgramsOf(Corvane::helperBundleID, QDir::homePath());
        return 1;
    }
    // Two windows of Work, counted for its client before the stop.
    const qint64 count = 2;
    const bool opened = session->openWindow(work) && session->openWindow(work);
    const double patience = stopped + 60;
    const Clock::time_point probing = Clock::now();
    auto probe = std::make_unique<bench::StatusProbe>(work, std::chrono::milliseconds(100), patience);
    if (session->desktop().chromiumPid() <= 0 || !opened || !probe->connected() ||
        !test::DesktopSession::waitUntil([&] { return countedSince(*probe, count, probing).has_value(); },
                                         30)) {
        std::fprintf(stderr,
                     "the helper did not count Work's %lld windows (opened: %s); its answers said %s\n",
                     count, opened ? "yes" : "no", qPrintable(sayings(probe->answersFrom(probing))));
        probe.reset();
        test::endProgramsOf(Corvane::helperBundleID, QDir::homePath());
        return 1;
    }
    const Outcome outcome = hangChromium(stopped, *probe, count, patience);
    probe.reset();
    test::endProgramsOf(Corvane::helperBundleID, QDir::homePath());
    report(outcome);
    return 0;
}
