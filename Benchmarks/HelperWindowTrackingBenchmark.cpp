// Window tracking against a real Chromium on a private desktop session:
//   - a Chromium window of the watched profile opening or closing, to the `windows` event at a client
//     connected to the real helper program: target median under 250 ms;
//   - the tracker's refresh with 20 open Chromium windows: target under 50 ms;
//   - the helper's resident memory while it tracks 20 windows: target under 30 MB.
// Run by hand: build/Benchmarks/HelperWindowTrackingBenchmark (as root it re-runs itself as the test user).
#include "CorvaneHelper/WindowTracking/AXProfileSource.h"
#include "CorvaneHost/Accessibility.h"
#include "Figures.h"
#include "ResidentMemory.h"
#include "Rig.h"
#include "Samples.h"
#include "Support/ChromiumSession.h"

#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

using host::AXElement;

test::ChromiumHelperSession* session = nullptr;

QList<AXElement> workWindows() {
    return session->windows(QStringLiteral("Work"));
}

// Opening: from the window showing on screen to the client hearing the new count. Closing: from the press
// of the window's close button to the client hearing the count drop.
void windowToEvent(benchmark::State& state) {
    auto client = test::HelperClient::connect(QStringLiteral("Work"));
    if (!client || !client->hears(0, 30)) {
        state.SkipWithError("the helper did not report Work's windows");
        return;
    }
    std::vector<double> opens, closes;
    for (auto _ : state) {
        const auto opened = bench::openWindowShownToHeardMs(*session, *client, 1);
        if (!opened) {
            state.SkipWithError("no windows event for the opened window");
            return;
        }
        opens.push_back(*opened);

        QList<AXElement> windows;
        test::DesktopSession::waitUntil([&] { return !(windows = workWindows()).isEmpty(); }, 10);
        std::atomic<qint64> heard{-1};
        QElapsedTimer clock;
        clock.start();
        std::thread closeReader([&] {
            if (client->hears(0, 20))
                heard = clock.nsecsElapsed();
        });
        for (const AXElement& window : windows)
            test::pressCloseButton(window);
        closeReader.join();
        if (heard < 0) {
            state.SkipWithError("no windows event for the closed window");
            return;
        }
        closes.push_back(double(heard) / 1e6);
        state.SetIterationTime(double(heard) / 1e9);
    }
    bench::countTimes(state, "open_", opens);
    bench::countTimes(state, "close_", closes);
}
BENCHMARK(windowToEvent)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

// Twenty windows of Work open; the helper's memory and an in-process tracker's refresh.
void twentyWindows(benchmark::State& state) {
    auto client = test::HelperClient::connect(QStringLiteral("Work"));
    if (!client) {
        state.SkipWithError("no helper");
        return;
    }
    while (workWindows().size() < 20) {
        session->desktop().openWindow(QStringLiteral("Work"));
        const qsizetype before = workWindows().size();
        test::DesktopSession::waitUntil([&] { return workWindows().size() > before; }, 10);
    }
    if (!client->hears(20, 30)) {
        state.SkipWithError(client->describe().toUtf8().constData());
        return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::optional<double> residentMB = residentMegabytes(session->helper().pid());
    if (!residentMB) {
        state.SkipWithError("the helper's resident memory could not be read");
        return;
    }

    // The same tracker in this process (trusted as the helper is).
    auto source = bench::startTracker(QStringLiteral("Work"));
    WatchScope scope;
    scope.profileDirectory = QStringLiteral("Work");
    test::DesktopSession::waitUntil([&] { return source->report(scope).count == 20; }, 20);
    for (auto _ : state)
        source->refresh(QStringLiteral("benchmark"));
    state.counters["helper_rss_MB"] = *residentMB;
    state.counters["tracked_count"] = double(source->report(scope).count);
    source->stop();
}
BENCHMARK(twentyWindows)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);

} // namespace

int main(int argc, char** argv) {
    // Home's window keeps Chromium running while Work's come and go.
    return bench::mainOnDesktop(argc, argv, session,
                                {
                                    {"windowToEvent", "open_median_ms", "<", 40, "ms"},
                                    {"twentyWindows", "time", "<", 50, "ms"},
                                    {"twentyWindows", "helper_rss_MB", "<", 30, "MB"},
                                });
}
